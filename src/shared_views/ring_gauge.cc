/*
 * Draws a RingGauge in three layers: a faint full-circle track, then an arc running clockwise from
 * twelve o'clock whose length is the clamped fraction, then an optional bold percentage in the
 * centre. The colour is the tint, or else the palette's window text, and switches to the palette's
 * red once the fraction exceeds 1. The arc stops at a full ring, while the label keeps the
 * unclamped value. With no QGuiApplication, colours fall back to black or a default palette and
 * the label is not shrunk to fit. render hands paint to renderSquare at a device pixel ratio.
 */
#include "shared_views/ring_gauge.h"

#include <algorithm>
#include <cmath>

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPen>

#include "model/formatting.h"
#include "shared_views/look.h"
#include "shared_views/square_image.h"

namespace brimvale {

// A tint set on the gauge wins; otherwise the application palette's window text is used, and black
// when no QGuiApplication exists yet.
QColor RingGauge::effectiveTint() const {
  if (tint) return *tint;
  if (qGuiApp) return QGuiApplication::palette().color(QPalette::WindowText);
  return QColor(Qt::black);
}

// A NaN fraction compares false, so it never counts as over the limit; exactly 1.0 is not over
// either.
bool RingGauge::overLimit() const { return fraction && *fraction > 1.0; }

QColor RingGauge::arcColor() const {
  if (!overLimit()) return effectiveTint();
  return look::red(qGuiApp ? QGuiApplication::palette() : QPalette());
}

// For size 80 and lineWidth 8, largest is lround(22.4) = 22 and room is 0.8 × 64 = 51.2. A label
// measuring 64 pixels at size 22 shrinks to floor(22 × 51.2 / 64) = 17, which assumes the text
// width scales linearly with the pixel size.
int RingGauge::labelPixelSize() const {
  const int largest = std::max(1, static_cast<int>(std::lround(0.28 * size)));
  if (!qGuiApp) return largest;
  // The text stays clear of the ring: its width within 80 % of the hole.
  const double room = 0.8 * (size - 2 * lineWidth);
  QFont font = QGuiApplication::font();
  font.setBold(true);
  font.setPixelSize(largest);
  const double width = QFontMetricsF(font).horizontalAdvance(QString::fromStdString(labelText()));
  // A zero or negative measured width would divide by zero below, so it keeps the largest size.
  if (width <= room || width <= 0) return largest;
  return std::max(1, static_cast<int>(std::floor(largest * room / width)));
}

std::optional<double> RingGauge::arcFraction() const {
  if (!fraction) return std::nullopt;
  // std::max with a NaN first argument returns the NaN, so NaN is caught here and drawn as the
  // minimum dot instead.
  if (std::isnan(*fraction)) return 0.004;
  return std::min(std::max(*fraction, 0.004), 1.0);
}

std::string RingGauge::labelText() const {
  if (!fraction || std::isnan(*fraction)) return "—";
  return fmtPercent(*fraction);
}

void RingGauge::paint(QPainter& p) const {
  const double s = size;
  if (!(s > 0)) return;
  const QColor c = effectiveTint();
  const double inset = lineWidth / 2;
  // A pen is centred on its path, so insetting the circle by half the line width keeps the whole
  // stroke inside the size × size square.
  const QRectF circle(inset, inset, s - lineWidth, s - lineWidth);

  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setBrush(Qt::NoBrush);

  QColor faded = c;
  faded.setAlphaF(c.alphaF() * 0.22f);
  QPen track(faded);
  track.setWidthF(lineWidth);
  track.setCapStyle(Qt::FlatCap);
  p.setPen(track);
  p.drawEllipse(circle);

  // Drawn after the track so it covers it; the round caps make the minimum 0.004 share still show
  // as a dot.
  if (auto q = arcFraction()) {
    QPen arc(arcColor());
    arc.setWidthF(lineWidth);
    arc.setCapStyle(Qt::RoundCap);
    p.setPen(arc);
    // Qt's angles run counter-clockwise from three o'clock: start at the top
    // and sweep a negative span to go clockwise.
    QPainterPath path;
    // A fresh path's current point is the origin, and arcTo alone would draw a line from there to
    // the arc's start. For q = 0.25, the sweep is −90°, ending at three o'clock.
    path.arcMoveTo(circle, 90);
    path.arcTo(circle, 90, -360.0 * *q);
    p.drawPath(path);
  }

  if (showLabel) {
    QFont font = QGuiApplication::font();
    font.setBold(true);
    font.setPixelSize(labelPixelSize());
    p.setFont(font);
    // The label uses arcColor, so it turns red together with the arc once the fraction passes 1.
    p.setPen(arcColor());
    p.drawText(QRectF(0, 0, s, s), Qt::AlignCenter, QString::fromStdString(labelText()));
  }
  p.restore();
}

QImage RingGauge::render(double dpr) const {
  return renderSquare(size, dpr, [this](QPainter& p) { paint(p); });
}

}  // namespace brimvale
