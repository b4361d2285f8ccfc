#pragma once
// The usage calendar: one column per week (Sunday first), one row per weekday,
// one rounded square per day coloured in five levels against the busiest day
// of the whole map, month labels above, three weekday labels to the left, and
// below either a legend or the figures of the day under the pointer.
//
// Two pieces:
//  - HeatmapGrid, the painting core. Plain data in (a day map, the options and
//    the current time), geometry, levels and one paint pass out. It needs no
//    widget, so the desktop-widget host and picture programs paint it straight
//    into a QImage:
//        HeatmapGrid grid(snapshot.dayMap(), {.weeks = 24, .interactive = false}, now);
//        grid.paint(painter, palette);
//  - HeatmapView, a QWidget around it that tracks the pointer for the hover
//    read-out and takes "now" from an injected clock. It sizes itself at
//    HeatmapGrid::preferredSize (fixed size policy), so a caller may put it in
//    a horizontal QScrollArea for long histories.
//
// Calendar arithmetic uses the local calendar of the process's time zone
// (TZ). Sizes are device-independent pixels.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QColor>
#include <QPalette>
#include <QPointF>
#include <QSizeF>
#include <QWidget>

#include "model/kinds.h"
#include "model/time_util.h"
#include "model/usage_snapshot.h"

class QPainter;

namespace brimvale {

using DayMap = std::map<std::string, DayUsage>;

struct HeatmapOptions {
  int weeks = 20;         // week columns; negative counts as 0
  double cellSize = 11;   // edge of a day square
  double spacing = 3;     // gap between squares, both ways
  UnitKind unit = UnitKind::cost;  // cost colours by cost, any other unit by tokens
  bool interactive = true;         // hover read-out and the footer line
  bool showMonthLabels = true;
  bool showWeekdayLabels = true;
};

// The day under the pointer: its figures (zeros for a day without data) and
// its local calendar date.
struct HeatmapHover {
  DayUsage usage;
  CivilDate date;
  bool operator==(const HeatmapHover&) const = default;
};

class HeatmapGrid {
 public:
  // Geometry constants.
  static constexpr double kWeekdayLabelWidth = 18;  // L when weekday labels show
  static constexpr double kMonthLabelHeight = 14;   // T when month labels show
  static constexpr double kFooterGap = 6;
  static constexpr double kFooterHeight = 14;
  static constexpr double kCornerRadius = 2.5;

  HeatmapGrid(DayMap dayMap, HeatmapOptions options, Time now);
  HeatmapGrid(const std::vector<DayUsage>& days, HeatmapOptions options, Time now);

  const HeatmapOptions& options() const { return options_; }
  const DayMap& dayMap() const { return dayMap_; }

  // L, T and the pitch P = cellSize + spacing.
  static double labelWidth(const HeatmapOptions& o) { return o.showWeekdayLabels ? kWeekdayLabelWidth : 0; }
  static double labelHeight(const HeatmapOptions& o) { return o.showMonthLabels ? kMonthLabelHeight : 0; }
  static double pitch(const HeatmapOptions& o) { return o.cellSize + o.spacing; }
  // The grid with its labels: L + P × weeks − spacing by T + P × 7 − spacing.
  static QSizeF totalSize(const HeatmapOptions& o);
  // totalSize plus, when interactive, the footer line 6 below the grid; at
  // least as wide as the legend, so a one-week grid does not cut it off.
  static QSizeF preferredSize(const HeatmapOptions& o);
  // Width of the legend ("적음", five swatches, "많음").
  static double legendWidth();

  // Today's local date, the Sunday of the first column, and the day of a
  // column (0 = left) and row (0 = Sunday); absent outside the grid and for
  // days after today, which are not drawn.
  CivilDate today() const { return civilFromDays(todayDays_); }
  CivilDate gridStart() const { return civilFromDays(gridStartDays_); }
  std::optional<CivilDate> dayAt(int column, int row) const;
  // Top-left corner of a square.
  QPointF cellOrigin(int column, int row) const;

  // The largest value over the whole map (visible or not); 0 when empty.
  double maximum() const { return maximum_; }
  double value(const DayUsage& day) const;
  // 0 for no use, else 1..4 by the share of the maximum (boundaries belong to
  // the lower level: 0.12, 0.3, 0.6).
  static int level(double value, double maximum);
  int levelOfDay(const CivilDate& date) const;
  static QColor levelColor(int level, bool dark);

  // Month labels: (column, "3월") where the month of a column's Sunday differs
  // from the previous labelled column's.
  struct MonthLabel {
    int column;
    std::string text;
  };
  std::vector<MonthLabel> monthLabels() const;

  // The day under a point of the view's own coordinates, if it is drawn.
  std::optional<HeatmapHover> hit(QPointF point) const;

  // "3월 5일 (수)" of a day key, in Korean whatever the locale; the key itself
  // when it does not parse.
  static std::string prettyDay(std::string_view key);
  // The hover line: pretty day, cost, tokens and messages.
  static std::string readout(const DayUsage& day);

  // One pass: squares, labels and (when interactive) the footer line, in the
  // palette's scheme; the hovered day's square is drawn at 70 % opacity.
  void paint(QPainter& painter, const QPalette& palette,
             const std::optional<HeatmapHover>& hovered = std::nullopt) const;

 private:
  void paintFooter(QPainter& p, const QPalette& palette, bool dark,
                   const std::optional<HeatmapHover>& hovered) const;

  DayMap dayMap_;
  HeatmapOptions options_;
  int64_t todayDays_ = 0;      // days since 1970-01-01 of today
  int64_t gridStartDays_ = 0;  // of the first column's Sunday
  double maximum_ = 0;
};

class HeatmapView : public QWidget {
  Q_OBJECT
 public:
  explicit HeatmapView(QWidget* parent = nullptr);
  HeatmapView(DayMap dayMap, HeatmapOptions options, QWidget* parent = nullptr);

  // Today comes from this clock (default: the system clock), read whenever
  // the view paints or handles the pointer.
  void setClock(std::function<Time()> clock);
  // New data keeps the hover state.
  void setData(DayMap dayMap, HeatmapOptions options);
  void setDayMap(DayMap dayMap);

  const HeatmapOptions& options() const { return options_; }
  const std::optional<HeatmapHover>& hovered() const { return hovered_; }
  // Puts a hover state back, e.g. after the view moved to a rebuilt parent
  // (moving sends it a leave event although the pointer stayed).
  void restoreHover(std::optional<HeatmapHover> hovered) { setHovered(std::move(hovered)); }
  // The grid as it would paint now.
  const HeatmapGrid& grid() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 signals:
  void hoverChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void setHovered(std::optional<HeatmapHover> hovered);

  DayMap dayMap_;
  HeatmapOptions options_;
  std::function<Time()> clock_;
  mutable std::optional<HeatmapGrid> grid_;  // rebuilt on new data or a new day
  std::optional<HeatmapHover> hovered_;
};

}  // namespace brimvale
