/*
 * Draws the usage calendar in two layers. HeatmapGrid fixes today, the first column's Sunday and
 * the map's maximum once, at construction, then answers geometry, level, label and hit queries and
 * paints from them. HeatmapView holds the data and a clock and builds that grid lazily. Pointer
 * moves pass through grid().hit into setHovered, which repaints and emits hoverChanged only when
 * the hovered day really changes; paint hands the hovered day back to the grid.
 */
#include "shared_views/heatmap_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <QEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include "model/formatting.h"
#include "shared_views/look.h"

namespace brimvale {
namespace {

constexpr double kLegendGap = 6, kSwatch = 9, kSwatchGap = 3;

// C++ % truncates toward zero, so the extra "+ b" keeps the result in [0, b) for negative a:
// floorMod(-3, 7) = ((-3 % 7) + 7) % 7 = 4.
int64_t floorMod(int64_t a, int64_t b) { return ((a % b) + b) % b; }

// 0 = Sunday … 6 = Saturday; 1970-01-01 was a Thursday.
int weekdayIndex(int64_t days) { return static_cast<int>(floorMod(days + 4, 7)); }

// Day-map lookups use this zero-padded form, e.g. "2024-03-05"; an entry keyed any other way never
// colours a square.
std::string keyOf(const CivilDate& d) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year, d.month, d.day);
  return text;
}

QString q(const std::string& s) { return QString::fromStdString(s); }

// Text drawn with its left edge at x and its vertical centre at cy.
void drawTextAt(QPainter& p, double x, double cy, const QString& text) {
  // The rectangle is one line tall and centred on cy, so AlignVCenter puts the text's middle at
  // cy.
  const QFontMetricsF metrics(p.font());
  const double h = metrics.height();
  p.drawText(QRectF(x, cy - h / 2, metrics.horizontalAdvance(text) + 2, h),
             Qt::AlignLeft | Qt::AlignVCenter, text);
}

}  // namespace

HeatmapGrid::HeatmapGrid(DayMap dayMap, HeatmapOptions options, Time now)
    : dayMap_(std::move(dayMap)), options_(options) {
  // Weeks is clamped once here, so every later loop over columns and dayAt's bound see 0 or more.
  options_.weeks = std::max(options_.weeks, 0);
  todayDays_ = daysFromCivil(localDate(now));
  const int64_t sunday = todayDays_ - weekdayIndex(todayDays_);
  // The first column is weeks − 1 whole weeks before this week's Sunday: for a Wednesday (index 3)
  // with 20 weeks, the start is today − 3 − 133 days. Zero weeks still anchors the grid on this
  // week's Sunday.
  gridStartDays_ = sunday - 7 * (std::max(options_.weeks, 1) - 1);
  for (const auto& [key, day] : dayMap_) maximum_ = std::max(maximum_, value(day));
}

HeatmapGrid::HeatmapGrid(const std::vector<DayUsage>& days, HeatmapOptions options, Time now)
    : HeatmapGrid(
          [&days] {
            DayMap map;
            // A later entry with the same date replaces an earlier one.
            for (const DayUsage& d : days) map.insert_or_assign(d.date, d);
            return map;
          }(),
          options, now) {}

QSizeF HeatmapGrid::totalSize(const HeatmapOptions& o) {
  const double p = pitch(o);
  const int weeks = std::max(o.weeks, 0);
  // Defaults give P = 14, so 18 + 14 × 20 − 3 = 295 wide and 14 + 98 − 3 = 109 high; with no weeks
  // and no labels the −3 would go negative, hence the clamp to 0.
  return {std::max(0.0, labelWidth(o) + p * weeks - o.spacing),
          std::max(0.0, labelHeight(o) + p * 7 - o.spacing)};
}

QSizeF HeatmapGrid::preferredSize(const HeatmapOptions& o) {
  QSizeF size = totalSize(o);
  if (o.interactive) {
    // The footer adds 6 + 14 = 20, so the default interactive grid is 129 high.
    size.setHeight(size.height() + kFooterGap + kFooterHeight);
    size.setWidth(std::max(size.width(), labelWidth(o) + legendWidth()));
  }
  return size;
}

double HeatmapGrid::legendWidth() {
  const QFontMetricsF metrics(look::font(9));
  // This must stay in step with paintFooter's layout: label, gap, five swatches with four gaps
  // between them, gap, label, plus 1.
  return metrics.horizontalAdvance(QStringLiteral("적음")) + kLegendGap + 5 * kSwatch +
         4 * kSwatchGap + kLegendGap + metrics.horizontalAdvance(QStringLiteral("많음")) + 1;
}

std::optional<CivilDate> HeatmapGrid::dayAt(int column, int row) const {
  if (column < 0 || column >= options_.weeks || row < 0 || row >= 7) return std::nullopt;
  const int64_t days = gridStartDays_ + 7 * static_cast<int64_t>(column) + row;
  // Rows after today in the last column are absent, matching what paint leaves undrawn.
  if (days > todayDays_) return std::nullopt;
  return civilFromDays(days);
}

QPointF HeatmapGrid::cellOrigin(int column, int row) const {
  const double p = pitch(options_);
  return {labelWidth(options_) + p * column, labelHeight(options_) + p * row};
}

double HeatmapGrid::value(const DayUsage& day) const {
  return options_.unit == UnitKind::cost ? day.cost : static_cast<double>(day.tokens);
}

int HeatmapGrid::level(double v, double m) {
  // NaN compares false everywhere, so it lands on level 0 with the first test.
  if (!(v > 0) || !(m > 0)) return 0;
  const double ratio = v / m;
  if (ratio > 0.6) return 4;
  if (ratio > 0.3) return 3;
  if (ratio > 0.12) return 2;
  return 1;
}

int HeatmapGrid::levelOfDay(const CivilDate& date) const {
  const auto it = dayMap_.find(keyOf(date));
  // Days missing from the map are level 0; present ones are measured against the whole map's
  // maximum, not only the visible weeks.
  return it == dayMap_.end() ? 0 : level(value(it->second), maximum_);
}

QColor HeatmapGrid::levelColor(int level, bool dark) {
  static constexpr QRgb kDark[5] = {0x2D333B, 0x0E4429, 0x006D32, 0x26A641, 0x39D353};
  static constexpr QRgb kLight[5] = {0xEBEDF0, 0x9BE9A8, 0x40C463, 0x30A14E, 0x216E39};
  // Out-of-range levels take the nearest end colour rather than reading past the tables.
  const int i = std::clamp(level, 0, 4);
  return QColor::fromRgb(dark ? kDark[i] : kLight[i]);
}

std::vector<HeatmapGrid::MonthLabel> HeatmapGrid::monthLabels() const {
  std::vector<MonthLabel> labels;
  // Starting from 0, which no month has, the first column is always labelled.
  int previous = 0;
  for (int c = 0; c < options_.weeks; ++c) {
    const int month = civilFromDays(gridStartDays_ + 7 * static_cast<int64_t>(c)).month;
    if (month == previous) continue;
    labels.push_back({c, std::to_string(month) + "월"});
    previous = month;
  }
  return labels;
}

std::optional<HeatmapHover> HeatmapGrid::hit(QPointF point) const {
  const double p = pitch(options_);
  // A zero or negative pitch would make the divisions below meaningless, so such a grid hits
  // nothing.
  if (!(p > 0)) return std::nullopt;
  const double cx = (point.x() - labelWidth(options_)) / p;
  const double cy = (point.y() - labelHeight(options_)) / p;
  // Bounding the quotients keeps the conversion to int in range.
  if (!std::isfinite(cx) || !std::isfinite(cy) || std::abs(cx) > 1e6 || std::abs(cy) > 1e6)
    return std::nullopt;
  // Truncated toward zero, as the read-out has always done.
  const auto date = dayAt(static_cast<int>(std::trunc(cx)), static_cast<int>(std::trunc(cy)));
  if (!date) return std::nullopt;
  const std::string key = keyOf(*date);
  const auto it = dayMap_.find(key);
  // A drawn day without data is still reported, with zero figures and its own key as the date.
  DayUsage usage = it != dayMap_.end() ? it->second : DayUsage{key, 0, 0, 0};
  return HeatmapHover{std::move(usage), *date};
}

std::string HeatmapGrid::prettyDay(std::string_view key) {
  const auto start = parseDayKey(key);
  if (!start) return std::string(key);
  static const char* const kWeekdays[7] = {"일", "월", "화", "수", "목", "금", "토"};
  // The key is parsed to a moment and turned back into a local date, so the weekday comes from the
  // same calendar as the grid.
  const CivilDate d = localDate(*start);
  return std::to_string(d.month) + "월 " + std::to_string(d.day) + "일 (" +
         kWeekdays[weekdayIndex(daysFromCivil(d))] + ")";
}

std::string HeatmapGrid::readout(const DayUsage& day) {
  return prettyDay(day.date) + "  ·  " + fmtCost(day.cost) + "  ·  " + fmtTokens(day.tokens) +
         " tok  ·  " + std::to_string(day.messages) + "회";
}

void HeatmapGrid::paint(QPainter& p, const QPalette& palette,
                        const std::optional<HeatmapHover>& hovered) const {
  const bool dark = look::isDark(palette);
  const double l = labelWidth(options_), t = labelHeight(options_), pt = pitch(options_);
  const double cell = options_.cellSize;
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(Qt::NoPen);

  QColor palette5[5];
  for (int i = 0; i < 5; ++i) palette5[i] = levelColor(i, dark);
  for (int c = 0; c < options_.weeks; ++c) {
    for (int r = 0; r < 7; ++r) {
      const int64_t days = gridStartDays_ + 7 * static_cast<int64_t>(c) + r;
      // Within a column days only grow, so the first day after today ends that column.
      if (days > todayDays_) break;
      const CivilDate date = civilFromDays(days);
      QColor colour = palette5[levelOfDay(date)];
      // The hovered square is matched by date and drawn lighter, at 70 % alpha.
      if (hovered && hovered->date == date) colour.setAlphaF(0.7f);
      p.setBrush(colour);
      p.drawRoundedRect(QRectF(l + pt * c, t + pt * r, cell, cell), kCornerRadius, kCornerRadius);
    }
  }

  const QColor secondary = look::secondary(palette);
  p.setPen(secondary);
  if (options_.showMonthLabels) {
    p.setFont(look::font(9));
    // A label over one of the last columns is pulled left rather than cut off
    // at the grid's right edge; a label that the next one would overlap (the
    // first column's month ending a week later) is left out.
    const double right = std::max(totalSize(options_).width(), preferredSize(options_).width());
    const QFontMetricsF metrics(p.font());
    const std::vector<MonthLabel> labels = monthLabels();
    for (size_t i = 0; i < labels.size(); ++i) {
      const QString text = q(labels[i].text);
      // The lower bound of 0 keeps a label wider than the whole grid from starting left of the
      // view.
      const double x = std::max(0.0, std::min(l + pt * labels[i].column,
                                              right - metrics.horizontalAdvance(text) - 1));
      if (i + 1 < labels.size() &&
          x + metrics.horizontalAdvance(text) + 2 > l + pt * labels[i + 1].column)
        continue;
      drawTextAt(p, x, 5, text);
    }
  }
  if (options_.showWeekdayLabels) {
    p.setFont(look::font(8));
    static const char* const kRows[3] = {"월", "수", "금"};
    for (int i = 0; i < 3; ++i) {
      // Rows 1, 3 and 5 are Monday, Wednesday and Friday, matching the three labels.
      const int row = 1 + 2 * i;
      drawTextAt(p, 0, t + pt * row + cell / 2, QString::fromUtf8(kRows[i]));
    }
  }
  if (options_.interactive) paintFooter(p, palette, dark, hovered);
  p.restore();
}

void HeatmapGrid::paintFooter(QPainter& p, const QPalette& palette, bool dark,
                              const std::optional<HeatmapHover>& hovered) const {
  const double x0 = labelWidth(options_);
  // The footer's centre line sits the footer gap plus half the footer height below the grid,
  // inside the space preferredSize adds.
  const double cy = totalSize(options_).height() + kFooterGap + kFooterHeight / 2;
  p.setPen(look::secondary(palette));
  if (hovered) {
    p.setFont(look::font(10));
    // Elided rather than cut off where the grid is narrower than the line.
    const double room = preferredSize(options_).width() - x0;
    drawTextAt(p, x0, cy,
               QFontMetricsF(p.font()).elidedText(q(readout(hovered->usage)), Qt::ElideRight, room));
    return;
  }
  p.setFont(look::font(9));
  const QFontMetricsF metrics(p.font());
  const QString less = QStringLiteral("적음"), more = QStringLiteral("많음");
  double x = x0;
  drawTextAt(p, x, cy, less);
  x += metrics.horizontalAdvance(less) + kLegendGap;
  // Swatches are drawn without an outline; the pen is restored before the closing label.
  p.setPen(Qt::NoPen);
  for (int i = 0; i < 5; ++i) {
    p.setBrush(levelColor(i, dark));
    p.drawRoundedRect(QRectF(x, cy - kSwatch / 2, kSwatch, kSwatch), 2, 2);
    // The last swatch is followed by the label gap instead of the swatch gap, as legendWidth
    // assumes.
    x += kSwatch + (i < 4 ? kSwatchGap : kLegendGap);
  }
  p.setPen(look::secondary(palette));
  drawTextAt(p, x, cy, more);
}

// ---------------------------------------------------------------------------

HeatmapView::HeatmapView(QWidget* parent) : HeatmapView(DayMap{}, HeatmapOptions{}, parent) {}

HeatmapView::HeatmapView(DayMap dayMap, HeatmapOptions options, QWidget* parent)
    : QWidget(parent), dayMap_(std::move(dayMap)), options_(options), clock_(&Clock::now) {
  // Tracking only when interactive means move events arrive without a pressed button exactly when
  // there is a read-out to show.
  setMouseTracking(options_.interactive);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void HeatmapView::setClock(std::function<Time()> clock) {
  // An empty function falls back to the system clock; dropping the grid makes the next paint read
  // the new clock.
  clock_ = clock ? std::move(clock) : std::function<Time()>(&Clock::now);
  grid_.reset();
  update();
}

void HeatmapView::setData(DayMap dayMap, HeatmapOptions options) {
  // Only fields that change the size count; a new unit recolours the squares without a relayout.
  const bool resized = options.weeks != options_.weeks || options.cellSize != options_.cellSize ||
                       options.spacing != options_.spacing ||
                       options.interactive != options_.interactive ||
                       options.showMonthLabels != options_.showMonthLabels ||
                       options.showWeekdayLabels != options_.showWeekdayLabels;
  dayMap_ = std::move(dayMap);
  options_ = options;
  grid_.reset();
  setMouseTracking(options_.interactive);
  // A non-interactive view has no read-out, so any hover is cleared; otherwise the hover is kept
  // as it is.
  if (!options_.interactive) setHovered(std::nullopt);
  if (resized) updateGeometry();
  update();
}

void HeatmapView::setDayMap(DayMap dayMap) { setData(std::move(dayMap), options_); }

const HeatmapGrid& HeatmapView::grid() const {
  const Time now = clock_();
  // A view left open across midnight rebuilds on its next paint or pointer move, because the
  // cached grid's today no longer matches the clock's local day.
  if (!grid_ || daysFromCivil(localDate(now)) != daysFromCivil(grid_->today()))
    grid_.emplace(dayMap_, options_, now);
  return *grid_;
}

QSize HeatmapView::sizeHint() const {
  const QSizeF s = HeatmapGrid::preferredSize(options_);
  // Rounding up keeps a fractional width or height from clipping the last pixel of a square or
  // label.
  return {static_cast<int>(std::ceil(s.width())), static_cast<int>(std::ceil(s.height()))};
}

void HeatmapView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  grid().paint(p, palette(), hovered_);
}

void HeatmapView::mouseMoveEvent(QMouseEvent* event) {
  if (!options_.interactive) return;
  // The event position is in the widget's own coordinates, which hit expects.
  setHovered(grid().hit(event->position()));
}

void HeatmapView::leaveEvent(QEvent*) { setHovered(std::nullopt); }

void HeatmapView::changeEvent(QEvent* event) {
  // The square colours depend on whether the palette is dark, so a palette change needs a repaint.
  if (event->type() == QEvent::PaletteChange) update();
  QWidget::changeEvent(event);
}

void HeatmapView::setHovered(std::optional<HeatmapHover> hovered) {
  // An unchanged state neither repaints nor emits, so repeated moves within one square stay quiet.
  if (hovered == hovered_) return;
  hovered_ = std::move(hovered);
  update();
  emit hoverChanged();
}

}  // namespace brimvale
