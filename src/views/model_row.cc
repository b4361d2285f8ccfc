/*
 * Paints one row of a model list as a single widget and produces its figures text. ModelRow holds
 * the data and builds a ModelRowView from a copy of itself. The view keeps that copy and mirrors
 * name, identifier and figures into its accessible name whenever the row is set. It draws
 * everything in paintEvent from the same font metrics that sizeHint uses, so the reported height
 * matches the drawn text line plus the bar.
 */
#include "views/model_row.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QPainter>

#include "model/formatting.h"
#include "shared_views/look.h"
#include "views/popover_lines.h"

namespace brimvale {

namespace {
constexpr double kGap = 6;      // between the texts of the first line
constexpr double kLineGap = 3;  // between the texts and the bar
constexpr double kBarHeight = 5;

QString q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

std::string ModelRow::figuresText() const {
  return fmtCost(model.cost) + " · " + fmtTokens(model.tokens) + " tok · " +
         std::to_string(model.messages) + "회";
}

QWidget* ModelRow::build(QWidget* parent) const { return new ModelRowView(*this, parent); }

ModelRowView::ModelRowView(ModelRow row, QWidget* parent) : QWidget(parent), row_(std::move(row)) {
  // The row stretches to any width, but its height stays the one sizeHint computes.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // What a screen reader (or a test) reads: name, identifier, figures.
  setAccessibleName(q(row_.model.name + " " + row_.model.id + " " + row_.figuresText()));
}

void ModelRowView::setRow(ModelRow row) {
  row_ = std::move(row);
  setAccessibleName(q(row_.model.name + " " + row_.model.id + " " + row_.figuresText()));
  // Schedules a repaint, since the widget draws only in paintEvent.
  update();
}

double ModelRowView::barFillWidth() const { return popover::barWidth(width(), row_.fraction); }

QSize ModelRowView::sizeHint() const {
  const QFontMetricsF name(look::font(look::kCaption, true));
  const QFontMetricsF small(look::font(look::kCaption2));
  const double line = std::max(name.height(), small.height());
  // Height is the taller font's height plus the gap and the bar, rounded up: text heights 15.2 and
  // 13 give ceil(15.2 + 3 + 5) = 24. The width of 200 is only a starting suggestion.
  return {200, static_cast<int>(std::ceil(line + kLineGap + kBarHeight))};
}

QSize ModelRowView::minimumSizeHint() const { return {60, sizeHint().height()}; }

void ModelRowView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  const QPalette& pal = palette();
  const QFont nameFont = look::font(look::kCaption, true), smallFont = look::font(look::kCaption2);
  const QFontMetricsF nameMetrics(nameFont), smallMetrics(smallFont);
  const double w = width();
  const double line = std::max(nameMetrics.height(), smallMetrics.height());

  // The figures keep their width; the name gives way only when the row is
  // too short for both, the identifier first.
  const QString figures = q(row_.figuresText());
  const double figuresWidth = smallMetrics.horizontalAdvance(figures);
  // The name gets what the figures and one gap leave, never below zero: at width 200 with figures
  // 90 wide, the name may take 104.
  const double nameRoom = std::max(0.0, w - figuresWidth - kGap);
  const QString name = nameMetrics.elidedText(q(row_.model.name), Qt::ElideRight, nameRoom);
  const double nameWidth = nameMetrics.horizontalAdvance(name);
  // Whatever the name did not use, minus a gap on each side of the identifier: a 60-wide name in
  // that row leaves 200 − 60 − 90 − 12 = 38.
  const double idRoom = w - nameWidth - figuresWidth - 2 * kGap;

  const QRectF lineRect(0, 0, w, line);
  p.setFont(nameFont);
  p.setPen(look::primary(pal));
  p.drawText(QRectF(0, 0, nameWidth + 1, line), Qt::AlignLeft | Qt::AlignVCenter, name);
  p.setFont(smallFont);
  // The identifier is skipped entirely unless its space exceeds two ellipsis widths, so a row
  // never shows a lone ellipsis.
  if (idRoom > smallMetrics.horizontalAdvance(QStringLiteral("…")) * 2) {
    p.setPen(look::tertiary(pal));
    p.drawText(QRectF(nameWidth + kGap, 0, idRoom, line), Qt::AlignLeft | Qt::AlignVCenter,
               smallMetrics.elidedText(q(row_.model.id), Qt::ElideRight, idRoom));
  }
  p.setPen(look::secondary(pal));
  // Aligned right across the whole line, so the figures end at the right edge however much the
  // name took.
  p.drawText(lineRect, Qt::AlignRight | Qt::AlignVCenter, figures);

  const double y = line + kLineGap, r = kBarHeight / 2;
  p.setPen(Qt::NoPen);
  p.setBrush(look::quaternary(pal));
  // A radius of half the bar height rounds both ends; the track spans the full width and the
  // accent fill is drawn over it.
  p.drawRoundedRect(QRectF(0, y, w, kBarHeight), r, r);
  p.setBrush(look::accent());
  // Clamped to the widget width so the fill never runs past the track.
  p.drawRoundedRect(QRectF(0, y, std::min(barFillWidth(), w), kBarHeight), r, r);
}

}  // namespace brimvale
