#pragma once
// The semantic colours and type sizes every view draws with, read from the
// application palette so that light and dark desktop themes both work. The
// colour scheme is dark when the window colour is darker than the text
// colour (Qt 6.4 has no colour-scheme query); views re-read it on
// QEvent::PaletteChange.

#include <QColor>
#include <QFont>
#include <QPalette>

#include "model/color.h"
#include "shared_views/qt_color.h"

namespace brimvale::look {

inline bool isDark(const QPalette& palette) {
  return palette.color(QPalette::Window).lightnessF() <
         palette.color(QPalette::WindowText).lightnessF();
}

inline QColor withAlpha(QColor c, double alpha) {
  c.setAlphaF(static_cast<float>(c.alphaF() * alpha));
  return c;
}

// Text levels: the label colour faded, like the platform's secondary,
// tertiary and quaternary label colours.
inline QColor primary(const QPalette& p) { return p.color(QPalette::WindowText); }
inline QColor secondary(const QPalette& p) { return withAlpha(primary(p), 0.62); }
inline QColor tertiary(const QPalette& p) { return withAlpha(primary(p), 0.42); }
inline QColor quaternary(const QPalette& p) { return withAlpha(primary(p), isDark(p) ? 0.22 : 0.16); }

inline QColor accent() { return toQColor(kAccentColor); }
inline QColor red(const QPalette& p) { return isDark(p) ? QColor(0xFF, 0x45, 0x3A) : QColor(0xD7, 0x00, 0x15); }
inline QColor orange(const QPalette& p) { return isDark(p) ? QColor(0xFF, 0x9F, 0x0A) : QColor(0xC9, 0x34, 0x00); }

// Type sizes in device-independent pixels.
inline constexpr double kHeadline = 13;
inline constexpr double kSubheadline = 11;
inline constexpr double kCallout = 12;
inline constexpr double kCaption = 11;
inline constexpr double kCaption2 = 10;
inline constexpr double kTitle3 = 15;

// The application font at a pixel size, optionally bold.
inline QFont font(double pixelSize, bool bold = false) {
  QFont f;
  f.setPixelSize(static_cast<int>(pixelSize + 0.5));
  f.setBold(bold);
  return f;
}

}  // namespace brimvale::look
