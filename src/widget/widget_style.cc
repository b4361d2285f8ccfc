#include "widget/widget_style.h"

#include <QGuiApplication>

#include "shared_views/look.h"

namespace brimvale {

WidgetStyle WidgetStyle::from(const QPalette& palette) {
  WidgetStyle s;
  s.dark = look::isDark(palette);
  s.primary = look::primary(palette);
  s.secondary = look::secondary(palette);
  s.tertiary = look::tertiary(palette);
  s.quaternary = look::quaternary(palette);
  s.green = s.dark ? QColor(0x30, 0xD1, 0x58) : QColor(0x28, 0xB4, 0x46);
  // Opaque: readable over any wallpaper, and without a compositing manager
  // (where X shows a translucent window's colours darkened) still the same
  // colour. The window around it is translucent for the rounded corners.
  // White in the light scheme, so the heatmap's empty days (#EBEDF0) show.
  s.card = s.dark ? QColor(0x1E, 0x1E, 0x20) : QColor(0xFF, 0xFF, 0xFF);
  s.cardBorder = look::withAlpha(s.primary, s.dark ? 0.14 : 0.1);
  return s;
}

QPalette WidgetStyle::palette(bool dark) {
  QPalette p = qGuiApp ? QGuiApplication::palette() : QPalette();
  const QColor window = dark ? QColor(0x1E, 0x1E, 0x20) : QColor(0xFF, 0xFF, 0xFF);
  const QColor text = dark ? QColor(0xF2, 0xF2, 0xF7) : QColor(0x1D, 0x1D, 0x1F);
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    p.setColor(group, QPalette::Window, window);
    p.setColor(group, QPalette::Base, window);
    p.setColor(group, QPalette::WindowText, text);
    p.setColor(group, QPalette::Text, text);
    p.setColor(group, QPalette::ButtonText, text);
    p.setColor(group, QPalette::Button, window);
  }
  return p;
}

QFont widgetFont(double pixelSize, bool bold) { return look::font(pixelSize, bold); }

QFont widgetFont(TextStyle style, bool bold) {
  switch (style) {
    case TextStyle::caption2:
      return look::font(look::kCaption2, bold);
    case TextStyle::caption:
      return look::font(look::kCaption, bold);
    case TextStyle::callout:
      return look::font(look::kCallout, bold);
  }
  return look::font(look::kCaption, bold);
}

}  // namespace brimvale
