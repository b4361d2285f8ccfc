#pragma once
// Colours and text styles of the desktop widgets, read from a palette so the
// widgets follow the desktop's light or dark scheme.

#include <QColor>
#include <QFont>
#include <QPalette>

class QWidget;

namespace brimvale {

enum class TextStyle {
  caption2,  // the smallest caption: titles of figures, notes
  caption,   // view titles, small values
  callout,   // main figures
};

struct WidgetStyle {
  bool dark = false;
  QColor primary;     // text
  QColor secondary;   // captions
  QColor tertiary;    // least important captions
  QColor quaternary;  // bar tracks
  QColor green;       // bars, gauges and symbols
  QColor card;        // the card behind the content
  QColor cardBorder;

  // Dark when the window colour is darker than the text colour.
  static WidgetStyle from(const QPalette& palette);
  // A palette of the given scheme, for drawing pictures of either.
  static QPalette palette(bool dark);
};

QFont widgetFont(TextStyle style, bool bold = false);
QFont widgetFont(double pixelSize, bool bold);

}  // namespace brimvale
