/*
 * Supplies the shared building blocks the widget views are made from. The text helpers choose
 * which of cost and tokens comes first by the unit. WidgetText is a QLabel that paints its own
 * elided line, and the stat blocks stack WidgetTexts in a column. SymbolView and PillBar paint
 * shapes scaled from their own size, and ProviderMarkView hands painting to ProviderIcon. Colours
 * are copied from the WidgetStyle at construction and are not refreshed afterwards.
 */
#include "widget/widget_blocks.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "model/formatting.h"
#include "shared_views/bare_layout.h"
#include "shared_views/provider_icon.h"

namespace brimvale {

std::string amountText(double cost, int64_t tokens, UnitKind unit) {
  // The tokens unit shows fmtTokens; any other unit shows fmtCost.
  return unit == UnitKind::tokens ? fmtTokens(tokens) : fmtCost(cost);
}

std::string secondaryValue(double cost, int64_t tokens, UnitKind unit) {
  // This is the mirror of amountText: it gives whichever figure amountText left out. Only here do
  // tokens get the " tok" suffix.
  return unit == UnitKind::tokens ? fmtCost(cost) : fmtTokens(tokens) + " tok";
}

std::string titleWithSource(const std::string& title, const UsageEntry& entry) {
  // An absent sourceName, as in the combined view, leaves the title unchanged.
  return entry.sourceName ? title + " · " + *entry.sourceName : title;
}

void spreadSnapshotFigures(
    QHBoxLayout* row, const UsageSnapshot& s,
    const std::function<QWidget*(const char* title, double cost, int64_t tokens)>& makeStat,
    Qt::Alignment alignment) {
  // The order is fixed: 전체, 주간, 오늘, 세션, from left to right.
  const struct {
    const char* title;
    double cost;
    int64_t tokens;
  } figures[] = {{"전체", s.totalCost, s.totalTokens},
                 {"주간", s.weekCost, s.weekTokens},
                 {"오늘", s.todayCost, s.todayTokens},
                 {"세션", s.sessionCost, s.sessionTokens}};
  bool first = true;
  for (const auto& f : figures) {
    // Stretches go only between figures, so the outer two sit flush with the row's ends and the
    // three gaps share the spare width equally.
    if (!first) row->addStretch(1);
    first = false;
    // Stretch factor 0 keeps each figure at its natural width. The alignment only positions a
    // figure within its cell.
    row->addWidget(makeStat(f.title, f.cost, f.tokens), 0, alignment);
  }
}

// WidgetText ---------------------------------------------------------------

WidgetText::WidgetText(const std::string& text, const QFont& font, const QColor& color,
                       QWidget* parent)
    : QLabel(QString::fromStdString(text), parent) {
  setFont(font);
  QPalette p = palette();
  p.setColor(QPalette::WindowText, color);
  setPalette(p);
  // Plain text format keeps model or source names containing markup from being interpreted as rich
  // text.
  setTextFormat(Qt::PlainText);
  // A fixed vertical policy stops a line from growing taller when the layout has spare height.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// The minimum width is the smaller of the full text width and three ellipsis advances. For
// example, if "…" is 10 px wide, a 200 px text may shrink to 30 px, while a 20 px text keeps 20
// px.
QSize WidgetText::minimumSizeHint() const {
  // May shrink to a few characters; the rest is cut with an ellipsis.
  return {std::min(sizeHint().width(), fontMetrics().horizontalAdvance(QStringLiteral("…")) * 3),
          sizeHint().height()};
}

// This replaces QLabel's own painting entirely, so only font, pen colour, alignment and the shown
// string matter.
void WidgetText::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setFont(font());
  p.setPen(palette().color(QPalette::WindowText));
  const QRect r = contentsRect();
  const QString shown =
      text().contains('\n') ? text() : fontMetrics().elidedText(text(), Qt::ElideRight, r.width());
  p.drawText(r, static_cast<int>(alignment()), shown);
}

// Stats --------------------------------------------------------------------

WidgetStat::WidgetStat(const std::string& title, const std::string& value, const WidgetStyle& style,
                       QWidget* parent)
    : QWidget(parent) {
  // A 1-pixel gap separates the caption from the value.
  auto* layout = bareColumn(this, 1);
  layout->addWidget(new WidgetText(title, widgetFont(TextStyle::caption2), style.secondary));
  layout->addWidget(new WidgetText(value, widgetFont(TextStyle::caption, true), style.primary));
}

// Three lines, each formatted from the unit: the caption, the unit's main figure in bold callout,
// and the other figure in the tertiary colour.
BigStat::BigStat(const std::string& title, double cost, int64_t tokens, UnitKind unit,
                 const WidgetStyle& style, QWidget* parent)
    : QWidget(parent) {
  auto* layout = bareColumn(this, 1);
  layout->addWidget(new WidgetText(title, widgetFont(TextStyle::caption2), style.secondary));
  layout->addWidget(new WidgetText(amountText(cost, tokens, unit),
                                   widgetFont(TextStyle::callout, true), style.primary));
  layout->addWidget(new WidgetText(secondaryValue(cost, tokens, unit),
                                   widgetFont(TextStyle::caption2), style.tertiary));
}

NoDataView::NoDataView(const WidgetStyle& style, QWidget* parent) : QWidget(parent) {
  auto* layout = bareColumn(this, 6);
  // Stretches above and below centre the symbol and message vertically, and AlignHCenter centres
  // them across.
  layout->addStretch(1);
  layout->addWidget(
      new SymbolView(SymbolView::Symbol::noDataChart, 20, style.secondary, Qt::transparent), 0,
      Qt::AlignHCenter);
  auto* text = new WidgetText(kMessage, widgetFont(TextStyle::caption2), style.secondary);
  text->setAlignment(Qt::AlignCenter);
  layout->addWidget(text, 0, Qt::AlignHCenter);
  layout->addStretch(1);
}

// Symbols ------------------------------------------------------------------

SymbolView::SymbolView(Symbol symbol, int size, const QColor& color, const QColor& cutout,
                       QWidget* parent)
    : QWidget(parent), symbol_(symbol), color_(color), cutout_(cutout) {
  // The view is a fixed square, so painting can scale every shape by one side.
  setFixedSize(size, size);
}

void SymbolView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  // Every shape is a fraction of s, the shorter side, which equals the size passed in because the
  // view is square.
  const double s = std::min(width(), height());
  p.setPen(Qt::NoPen);
  p.setBrush(color_);
  switch (symbol_) {
    case Symbol::noDataChart: {
      // Three bars of a chart with an exclamation mark beside them.
      const double w = 0.16 * s, base = 0.9 * s;
      // The bars share the baseline 0.9 s and have heights of 0.35, 0.6 and 0.45 of s. At size 20,
      // for example, the middle bar runs from y 6 to 18.
      p.drawRoundedRect(QRectF(0.06 * s, base - 0.35 * s, w, 0.35 * s), w / 3, w / 3);
      p.drawRoundedRect(QRectF(0.28 * s, base - 0.6 * s, w, 0.6 * s), w / 3, w / 3);
      p.drawRoundedRect(QRectF(0.5 * s, base - 0.45 * s, w, 0.45 * s), w / 3, w / 3);
      // The exclamation stem spans 0.1 to 0.65 of s. The dot below it spans 0.74 to 0.88, leaving
      // a small gap.
      p.drawRoundedRect(QRectF(0.76 * s, 0.1 * s, 0.13 * s, 0.55 * s), 0.06 * s, 0.06 * s);
      p.drawEllipse(QRectF(0.755 * s, 0.74 * s, 0.14 * s, 0.14 * s));
      break;
    }
    case Symbol::cpu: {
      // A chip with three pins on each side.
      const double pin = 0.09 * s;
      for (int i = 0; i < 3; ++i) {
        // The pins start at 0.27, 0.46 and 0.65 of s, and the same offsets serve all four sides.
        // The chip body, drawn afterwards, covers their inner ends.
        const double at = 0.27 * s + i * 0.19 * s;
        p.drawRect(QRectF(at, 0.04 * s, pin, 0.14 * s));
        p.drawRect(QRectF(at, 0.82 * s, pin, 0.14 * s));
        p.drawRect(QRectF(0.04 * s, at, 0.14 * s, pin));
        p.drawRect(QRectF(0.82 * s, at, 0.14 * s, pin));
      }
      QPainterPath chip;
      chip.addRoundedRect(QRectF(0.16 * s, 0.16 * s, 0.68 * s, 0.68 * s), 0.1 * s, 0.1 * s);
      QPainterPath core;
      core.addRect(QRectF(0.36 * s, 0.36 * s, 0.28 * s, 0.28 * s));
      // Subtracting the core leaves a real hole, so whatever lies behind the view shows through
      // the centre.
      p.drawPath(chip.subtracted(core));
      break;
    }
    case Symbol::clock: {
      // A filled dial with its hands cut out.
      QPainterPath dial;
      dial.addEllipse(QRectF(0.04 * s, 0.04 * s, 0.92 * s, 0.92 * s));
      QPainterPath hands;
      hands.addRect(QRectF(0.455 * s, 0.2 * s, 0.09 * s, 0.34 * s));
      hands.addRect(QRectF(0.455 * s, 0.455 * s, 0.3 * s, 0.09 * s));
      // The hands are cut from the dial as holes rather than painted over, so they show the
      // background behind the widget.
      p.drawPath(dial.subtracted(hands));
      break;
    }
  }
}

ProviderMarkView::ProviderMarkView(ProviderKind kind, int size, QWidget* parent)
    : QWidget(parent), kind_(kind) {
  setFixedSize(size, size);
}

void ProviderMarkView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The mark is sized by the widget's width, which equals its height because of setFixedSize.
  ProviderIcon{kind_, static_cast<double>(width()), std::nullopt}.paint(p);
}

// Bars ---------------------------------------------------------------------

PillBar::PillBar(double fraction, double minimumFill, int height, const WidgetStyle& style,
                 QWidget* parent)
    : QWidget(parent),
      fraction_(std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0),
      minimumFill_(minimumFill),
      track_(style.quaternary),
      fill_(style.green) {
  setFixedHeight(height);
  // The bar's height is fixed and its width expands, so the fill is recomputed from whatever width
  // the layout grants.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

double PillBar::fillWidth(double width) const {
  // The fill is at least minimumFill wide and never wider than the bar. At width 100 with fraction
  // 0.02 and minimumFill 6, the fill is max(6, 2) = 6. With fraction 1 and minimumFill 120, it is
  // capped at 100.
  return std::min(width, std::max(minimumFill_, fraction_ * width));
}

void PillBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(Qt::NoPen);
  // A radius of half the height gives fully round ends.
  const double h = height(), r = h / 2;
  p.setBrush(track_);
  p.drawRoundedRect(QRectF(0, 0, width(), h), r, r);
  const double fill = fillWidth(width());
  // A zero fill, from fraction 0 with minimumFill 0, leaves only the track drawn.
  if (fill <= 0) return;
  p.setBrush(fill_);
  // The x radius is capped at fill/2, so a fill narrower than the bar's height still rounds
  // without its corners overlapping.
  p.drawRoundedRect(QRectF(0, 0, fill, h), std::min(r, fill / 2), r);
}

}  // namespace brimvale
