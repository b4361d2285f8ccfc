/*
 * Paints each Symbol with QPainter lines, arcs and paths whose coordinates are fractions of the
 * box's shorter side s, so the same numbers serve every size. paintSymbol saves and restores the
 * painter, so the caller's pen, brush, transform and composition mode are left as they were.
 * symbolIcon paints one glyph into a 1× image and a 2× image and combines them into a QIcon.
 */
#include "views/symbols.h"

#include <cmath>

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace brimvale {
namespace {

QPen strokePen(const QColor& c, double width) {
  QPen pen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  return pen;
}

// Builds a four-point star from quadratic curves between tips at distance r above, right, below
// and left of the centre. The control points sit at 0.22 r on the diagonals and pull the sides
// inwards; for example, with r = 10 the controls are at (±2.2, ±2.2) from the centre.
QPainterPath star(QPointF centre, double r) {
  const double d = 0.22 * r;
  QPainterPath path(QPointF(centre.x(), centre.y() - r));
  path.quadTo(centre + QPointF(d, -d), centre + QPointF(r, 0));
  path.quadTo(centre + QPointF(d, d), centre + QPointF(0, r));
  path.quadTo(centre + QPointF(-d, d), centre + QPointF(-r, 0));
  path.quadTo(centre + QPointF(-d, -d), centre + QPointF(0, -r));
  path.closeSubpath();
  return path;
}

// Draws sixteen straight segments, each covering π/8 (22.5°), alternating between the outer and
// inner radius, which gives 8 teeth. The filled style cuts the hole out of the shape; the outline
// style strokes the gear and the hole separately.
void paintGear(QPainter& p, double s, bool filled, const QColor& c) {
  const QPointF centre(s / 2, s / 2);
  QPainterPath gear;
  const int teeth = 8;
  const double outer = 0.47 * s, inner = 0.36 * s;
  for (int i = 0; i < teeth * 2; ++i) {
    const double a0 = (i - 0.5) * M_PI / teeth, a1 = (i + 0.5) * M_PI / teeth;
    const double r = i % 2 == 0 ? outer : inner;
    const QPointF p0 = centre + QPointF(r * std::cos(a0), r * std::sin(a0));
    const QPointF p1 = centre + QPointF(r * std::cos(a1), r * std::sin(a1));
    if (i == 0) gear.moveTo(p0); else gear.lineTo(p0);
    gear.lineTo(p1);
  }
  gear.closeSubpath();
  QPainterPath hole;
  hole.addEllipse(centre, 0.15 * s, 0.15 * s);
  if (filled) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(gear.subtracted(hole));
  } else {
    p.setPen(strokePen(c, 0.085 * s));
    p.setBrush(Qt::NoBrush);
    p.drawPath(gear);
    p.drawPath(hole);
  }
}

}  // namespace

void paintSymbol(QPainter& p, Symbol symbol, const QRectF& box, const QColor& c) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  p.translate(box.topLeft());
  // Uses the shorter side so the glyph fits; in a box that is not square it sits at the top left,
  // not in the centre.
  const double s = std::min(box.width(), box.height());
  const double w = 0.09 * s;
  switch (symbol) {
    case Symbol::chart: {
      p.setPen(strokePen(c, w));
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(QRectF(0.18 * s, 0.08 * s, 0.64 * s, 0.84 * s), 0.1 * s, 0.1 * s);
      p.setPen(strokePen(c, 0.1 * s));
      p.drawLine(QPointF(0.32 * s, 0.32 * s), QPointF(0.66 * s, 0.32 * s));
      p.drawLine(QPointF(0.32 * s, 0.5 * s), QPointF(0.52 * s, 0.5 * s));
      p.drawLine(QPointF(0.32 * s, 0.68 * s), QPointF(0.6 * s, 0.68 * s));
      break;
    }
    case Symbol::gear: paintGear(p, s, false, c); break;
    case Symbol::gearFill: paintGear(p, s, true, c); break;
    case Symbol::refresh: {
      p.setPen(strokePen(c, w));
      p.setBrush(Qt::NoBrush);
      const QRectF circle(0.15 * s, 0.15 * s, 0.7 * s, 0.7 * s);
      // Qt angles are in sixteenths of a degree. The arc starts at 60° and sweeps 300° clockwise
      // (negative span), leaving a 60° gap.
      p.drawArc(circle, 60 * 16, -300 * 16);
      // Arrowhead at the arc's start (60°), pointing along the clockwise sweep.
      const QPointF tip(0.5 * s + 0.35 * s * std::cos(M_PI / 3), 0.5 * s - 0.35 * s * std::sin(M_PI / 3));
      QPainterPath head;
      head.moveTo(tip + QPointF(-0.22 * s, -0.04 * s));
      head.lineTo(tip + QPointF(0.03 * s, 0.02 * s));
      head.lineTo(tip + QPointF(-0.05 * s, 0.24 * s));
      p.drawPath(head);
      break;
    }
    case Symbol::power: {
      p.setPen(strokePen(c, w));
      p.setBrush(Qt::NoBrush);
      // Open at the top: from upper left, counter-clockwise round to upper right.
      p.drawArc(QRectF(0.14 * s, 0.18 * s, 0.72 * s, 0.72 * s), 120 * 16, 300 * 16);
      p.drawLine(QPointF(0.5 * s, 0.08 * s), QPointF(0.5 * s, 0.48 * s));
      break;
    }
    case Symbol::sparkles: {
      p.setPen(Qt::NoPen);
      p.setBrush(c);
      p.drawPath(star(QPointF(0.42 * s, 0.56 * s), 0.4 * s));
      p.drawPath(star(QPointF(0.8 * s, 0.2 * s), 0.18 * s));
      break;
    }
    case Symbol::warning: {
      QPainterPath triangle;
      triangle.moveTo(0.5 * s, 0.08 * s);
      triangle.lineTo(0.95 * s, 0.88 * s);
      triangle.lineTo(0.05 * s, 0.88 * s);
      triangle.closeSubpath();
      p.setPen(strokePen(c, 0.06 * s));
      p.setBrush(c);
      p.drawPath(triangle);
      // Clear mode erases the pixels under the line and the dot, cutting the exclamation mark out
      // of the filled triangle as transparency; the pen's colour does not matter.
      p.setCompositionMode(QPainter::CompositionMode_Clear);
      p.setPen(strokePen(Qt::black, 0.1 * s));
      p.drawLine(QPointF(0.5 * s, 0.36 * s), QPointF(0.5 * s, 0.6 * s));
      p.drawPoint(QPointF(0.5 * s, 0.75 * s));
      break;
    }
  }
  p.restore();
}

// For each ratio, the image is size × ratio pixels and carries that ratio, so the painter draws in
// size-pixel logical coordinates. For example, with size 16 the icon holds a 16 × 16 and a 32 × 32
// pixmap.
QIcon symbolIcon(Symbol symbol, const QColor& color, int size) {
  QIcon icon;
  for (int dpr : {1, 2}) {
    QImage image(size * dpr, size * dpr, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(dpr);
    QPainter p(&image);
    paintSymbol(p, symbol, QRectF(0, 0, size, size), color);
    // Ends the painter so that painting is finished before the image is copied into a pixmap.
    p.end();
    icon.addPixmap(QPixmap::fromImage(image));
  }
  return icon;
}

}  // namespace brimvale
