#include "widget/widget_style.h"

#include <QGuiApplication>

namespace brimvale {

namespace {

QColor withAlpha(QColor c, double alpha) {
  c.setAlphaF(static_cast<float>(alpha));
  return c;
}

}  // namespace

WidgetStyle WidgetStyle::from(const QPalette& palette) {
  WidgetStyle s;
  const QColor text = palette.color(QPalette::WindowText);
  s.dark = palette.color(QPalette::Window).lightnessF() < text.lightnessF();
  s.primary = text;
  // Stronger than the usual label shades: the card is translucent and must
  // stay readable over any wallpaper.
  s.secondary = withAlpha(text, s.dark ? 0.62 : 0.6);
  s.tertiary = withAlpha(text, s.dark ? 0.45 : 0.42);
  s.quaternary = withAlpha(text, s.dark ? 0.2 : 0.12);
  s.green = s.dark ? QColor(0x30, 0xD1, 0x58) : QColor(0x28, 0xB4, 0x46);
  s.card = s.dark ? QColor(0x1E, 0x1E, 0x20, 232) : QColor(0xF6, 0xF6, 0xF8, 236);
  s.cardBorder = withAlpha(text, s.dark ? 0.14 : 0.1);
  return s;
}

QPalette WidgetStyle::palette(bool dark) {
  QPalette p = qGuiApp ? QGuiApplication::palette() : QPalette();
  const QColor window = dark ? QColor(0x1E, 0x1E, 0x20) : QColor(0xF6, 0xF6, 0xF8);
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

QFont widgetFont(double pixelSize, bool bold) {
  QFont f = qGuiApp ? QGuiApplication::font() : QFont();
  f.setPixelSize(static_cast<int>(pixelSize + 0.5));
  f.setBold(bold);
  return f;
}

QFont widgetFont(TextStyle style, bool bold) {
  switch (style) {
    case TextStyle::caption2:
      return widgetFont(10, bold);
    case TextStyle::caption:
      return widgetFont(11, bold);
    case TextStyle::callout:
      return widgetFont(13, bold);
  }
  return widgetFont(11, bold);
}

}  // namespace brimvale
