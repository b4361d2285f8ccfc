#pragma once
// The small command and status glyphs of the views, painted by us so every
// desktop theme shows the same ones.

#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

namespace brimvale {

enum class Symbol {
  chart,     // a document with bars: lifetime statistics
  gear,      // settings
  gearFill,  // settings, while shown
  refresh,   // a circular arrow
  power,     // quit
  sparkles,  // a new version
  warning,   // a triangle with an exclamation mark
};

// Draws the glyph into a square box in one colour.
void paintSymbol(QPainter& painter, Symbol symbol, const QRectF& box, const QColor& color);
// The glyph as an icon of size × size device-independent pixels, sharp at
// device pixel ratio 2.
QIcon symbolIcon(Symbol symbol, const QColor& color, int size = 16);

}  // namespace brimvale
