/*
 * Tests for the heatmap's day grid and the hoverable view built on it. Each grid is built from a
 * day map, options and a fixed "now", painted by `paintGrid` into a transparent image, and checked
 * by sampling pixels at `cellOrigin` positions against `levelColor`. Columns are weeks and rows
 * are weekdays from Sunday (row 0) to Saturday (row 6), and the last column ends on the day of
 * "now". The view tests drive hover with mouse events sent straight to the widget, after fixing
 * the view's clock so the grid always ends on the same day.
 */
#include "shared_views/heatmap_view.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <gtest/gtest.h>

#include "gui_support/image_util.h"
#include "shared_views/look.h"
#include "support/test_env.h"

namespace brimvale {
namespace {

using std::chrono::hours;
using std::chrono::minutes;

// Builds a wall-clock time on a local calendar day from its local midnight, so day boundaries
// follow the test machine's time zone.
Time localTime(int y, int m, int d, int hour = 10, int minute = 0) {
  return startOfLocalDay(CivilDate{y, m, d}) + hours(hour) + minutes(minute);
}

QPalette lightPalette() {
  QPalette p;
  p.setColor(QPalette::Window, Qt::white);
  p.setColor(QPalette::WindowText, Qt::black);
  return p;
}

QPalette darkPalette() {
  QPalette p;
  p.setColor(QPalette::Window, QColor(0x1E, 0x1E, 0x1E));
  p.setColor(QPalette::WindowText, Qt::white);
  return p;
}

// Sizes the image to the ceiling of the preferred size plus one pixel, so a fractional width or
// height never clips the last column or row. The transparent fill leaves undrawn cells at alpha 0,
// which `TheLastColumnEndsToday` relies on.
QImage paintGrid(const HeatmapGrid& grid, const QPalette& palette,
                 const std::optional<HeatmapHover>& hovered = std::nullopt) {
  const QSizeF size = HeatmapGrid::preferredSize(grid.options());
  QImage image(static_cast<int>(std::ceil(size.width())) + 1,
               static_cast<int>(std::ceil(size.height())) + 1, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  grid.paint(p, palette, hovered);
  p.end();
  return image;
}

QRgb cellCentre(const QImage& image, const HeatmapGrid& grid, int column, int row) {
  // Samples the cell's middle: its top-left origin plus half the cell size on each axis, away from
  // the spacing between cells.
  const QPointF o = grid.cellOrigin(column, row);
  const double half = grid.options().cellSize / 2;
  return image.pixel(static_cast<int>(o.x() + half), static_cast<int>(o.y() + half));
}

// Converts a colour to a `QRgb` with its alpha, the form `QImage::pixel` returns, so the two can
// be compared directly.
QRgb opaque(const QColor& c) { return c.rgba(); }

DayUsage day(const std::string& key, double cost, int64_t tokens = 0, int64_t messages = 0) {
  return DayUsage{key, cost, tokens, messages};
}

TEST(HeatmapLevel, BoundariesBelongToTheLowerLevel) {
  struct Case {
    double value, maximum;
    int level;
  };
  // The level boundaries sit at 12, 30 and 60 percent of the maximum, and each boundary counts
  // toward the lower level: 12 of 100 is level 1 and 12.1 is level 2. A value of zero or below, a
  // maximum of zero and NaN all give level 0.
  const Case cases[] = {
      {0, 100, 0},    {-5, 100, 0},   {5, 0, 0},      {1, 100, 1},     {12, 100, 1},
      {12.1, 100, 2}, {30, 100, 2},   {30.1, 100, 3}, {60, 100, 3},    {60.1, 100, 4},
      {100, 100, 4},  {std::nan(""), 100, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(HeatmapGrid::level(c.value, c.maximum), c.level) << c.value << " of " << c.maximum;
}

TEST(HeatmapGrid, EmptyMapPaintsEveryVisibleDayAtLevelZeroAndAFullLegend) {
  const HeatmapGrid grid(DayMap{}, {.weeks = 12}, localTime(2025, 3, 5));
  const QImage image = paintGrid(grid, lightPalette());
  for (int c = 0; c < 12; ++c)
    for (int r = 0; r < 7; ++r) {
      // Cells with no day (after today in the last week) are not drawn, so they are skipped here.
      if (!grid.dayAt(c, r)) continue;
      EXPECT_EQ(cellCentre(image, grid, c, r), opaque(HeatmapGrid::levelColor(0, false)))
          << c << "," << r;
    }
  // The legend: "적음", five swatches of the five levels, "많음".
  const double cy = HeatmapGrid::totalSize(grid.options()).height() + 6 + 7;
  double x = HeatmapGrid::kWeekdayLabelWidth + QFontMetricsF(look::font(9)).horizontalAdvance("적음") + 6;
  for (int level = 0; level < 5; ++level, x += 12)
    EXPECT_EQ(image.pixel(static_cast<int>(x + 4.5), static_cast<int>(cy)),
              opaque(HeatmapGrid::levelColor(level, false)))
        << level;
}

TEST(HeatmapGrid, TheLastColumnEndsToday) {
  struct Case {
    Time now;
    int drawnRows;  // squares in the current week
  };
  // With one week, the rows drawn are Sunday up to today: a Wednesday gives 4, a Sunday gives 1
  // and a Saturday gives all 7. The Sunday case uses 00:30 so the day is still read correctly on a
  // night when the clock skips an hour.
  const Case cases[] = {
      {localTime(2025, 3, 5), 4},          // a Wednesday
      {localTime(2025, 3, 30, 0, 30), 1},  // a Sunday, the night the clocks go forward
      {localTime(2025, 3, 29, 23, 59), 7}, // a Saturday
  };
  for (const Case& c : cases) {
    const HeatmapGrid grid(DayMap{}, {.weeks = 1}, c.now);
    const QImage image = paintGrid(grid, lightPalette());
    for (int r = 0; r < 7; ++r) {
      EXPECT_EQ(grid.dayAt(0, r).has_value(), r < c.drawnRows) << r;
      // A drawn cell is fully opaque and an undrawn one keeps the transparent fill.
      EXPECT_EQ(qAlpha(cellCentre(image, grid, 0, r)), r < c.drawnRows ? 255 : 0) << r;
    }
    EXPECT_EQ(grid.dayAt(0, c.drawnRows - 1), localDate(c.now));
    // A single week never crosses into a second month label.
    EXPECT_EQ(grid.monthLabels().size(), 1u);
  }
}

TEST(HeatmapGrid, DaysAreColouredAgainstTheBusiestDayOfTheWholeMap) {
  // 2025-03-05 is a Wednesday; the busiest day lies a year before the view.
  DayMap map{{"2024-03-01", day("2024-03-01", 100)},
             {"2025-03-03", day("2025-03-03", 30)},
             {"2025-03-04", day("2025-03-04", 30.1)},
             {"2025-03-05", day("2025-03-05", 60)}};
  const HeatmapGrid grid(map, {.weeks = 2}, localTime(2025, 3, 5));
  // The maximum covers every day in the map, including one far outside the two visible weeks.
  EXPECT_EQ(grid.maximum(), 100);
  for (const auto& [palette, dark] : {std::pair{lightPalette(), false}, {darkPalette(), true}}) {
    const QImage image = paintGrid(grid, palette);
    // Column 1 is the current week, starting Sunday 2 March. Monday's 30 of 100 sits on the
    // boundary and stays at level 2, Tuesday's 30.1 moves to 3, Wednesday's 60 stays at 3, and the
    // Sunday without data is level 0.
    EXPECT_EQ(cellCentre(image, grid, 1, 1), opaque(HeatmapGrid::levelColor(2, dark)));  // Monday
    EXPECT_EQ(cellCentre(image, grid, 1, 2), opaque(HeatmapGrid::levelColor(3, dark)));
    EXPECT_EQ(cellCentre(image, grid, 1, 3), opaque(HeatmapGrid::levelColor(3, dark)));
    EXPECT_EQ(cellCentre(image, grid, 1, 0), opaque(HeatmapGrid::levelColor(0, dark)));
  }
  // The same level has a different colour on the dark palette, so the loop above tests two
  // distinct colour sets.
  EXPECT_NE(HeatmapGrid::levelColor(2, true), HeatmapGrid::levelColor(2, false));
}

TEST(HeatmapGrid, TokensUnitIgnoresCost) {
  DayMap map{{"2025-03-04", day("2025-03-04", 12.0, 0)},
             {"2025-03-05", day("2025-03-05", 0.5, 1000)}};
  const Time now = localTime(2025, 3, 5);
  const HeatmapGrid byTokens(map, {.weeks = 1, .unit = UnitKind::tokens}, now);
  const HeatmapGrid byCost(map, {.weeks = 1, .unit = UnitKind::cost}, now);
  const QImage tokens = paintGrid(byTokens, lightPalette());
  const QImage cost = paintGrid(byCost, lightPalette());
  // By tokens, Tuesday has 0 tokens (level 0) and Wednesday's 1000 is the maximum (level 4). By
  // cost, Tuesday's 12.0 is the maximum (level 4) and Wednesday's 0.5 is about 4 percent of it,
  // which is level 1.
  EXPECT_EQ(cellCentre(tokens, byTokens, 0, 2), opaque(HeatmapGrid::levelColor(0, false)));
  EXPECT_EQ(cellCentre(tokens, byTokens, 0, 3), opaque(HeatmapGrid::levelColor(4, false)));
  EXPECT_EQ(cellCentre(cost, byCost, 0, 2), opaque(HeatmapGrid::levelColor(4, false)));
  EXPECT_EQ(cellCentre(cost, byCost, 0, 3), opaque(HeatmapGrid::levelColor(1, false)));
}

TEST(HeatmapGrid, MonthLabelsStandWhereAMonthBegins) {
  // Six columns from Sunday 23 February 2025: 2월 over the first, 3월 over the
  // column of 2 March, nothing over the four after it.
  const HeatmapGrid grid(DayMap{}, {.weeks = 6}, localTime(2025, 3, 31));
  // Monday 31 March minus five more weeks, taken back to that week's Sunday, gives 23 February.
  ASSERT_EQ(grid.gridStart(), (CivilDate{2025, 2, 23}));
  const auto labels = grid.monthLabels();
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_EQ(labels[0].column, 0);
  EXPECT_EQ(labels[0].text, "2월");
  EXPECT_EQ(labels[1].column, 1);
  EXPECT_EQ(labels[1].text, "3월");

  // Ink in the label row: "3월" over column 1 and nothing after it. "2월" is
  // wider than one column, so the label of the month that is ending makes way.
  auto labelInk = [](const QImage& image, double from, double to) {
    double ink = 0;
    for (int y = 0; y < 12; ++y)
      for (int x = static_cast<int>(from); x < std::min<int>(to, image.width()); ++x)
        ink += qAlpha(image.pixel(x, y));
    return ink;
  };
  const QImage image = paintGrid(grid, lightPalette());
  const double column1 = grid.cellOrigin(1, 0).x();
  // The label's measured width plus 2 pixels of slack for antialiasing.
  const double labelEnd = column1 + QFontMetricsF(look::font(9)).horizontalAdvance("3월") + 2;
  EXPECT_EQ(labelInk(image, 0, column1 - 1), 0);
  EXPECT_GT(labelInk(image, column1, labelEnd), 0);
  EXPECT_EQ(labelInk(image, labelEnd, image.width()), 0);

  // With room for it, "2월" stands over the first column.
  const HeatmapGrid wide(DayMap{}, {.weeks = 6, .cellSize = 24}, localTime(2025, 3, 31));
  const QImage wideImage = paintGrid(wide, lightPalette());
  // A 24-pixel cell makes column 0 wide enough for the ending month's label, so it is drawn this
  // time.
  EXPECT_GT(labelInk(wideImage, wide.cellOrigin(0, 0).x(), wide.cellOrigin(1, 0).x() - 1), 0);
  EXPECT_EQ(labelInk(wideImage, wide.cellOrigin(2, 0).x(), wideImage.width()), 0);

  // Without labels the grid moves up and left.
  const HeatmapGrid bare(DayMap{}, {.weeks = 6, .showMonthLabels = false, .showWeekdayLabels = false},
                         localTime(2025, 3, 31));
  // With both label strips off, the first cell sits at the origin. The size is a pitch of 14 per
  // column or row, less one trailing spacing of 3.
  EXPECT_EQ(bare.cellOrigin(0, 0), QPointF(0, 0));
  EXPECT_EQ(HeatmapGrid::totalSize(bare.options()), QSizeF(14 * 6 - 3, 14 * 7 - 3));
}

TEST(HeatmapGrid, PrettyDayIsKoreanWhateverTheLocale) {
  // Sets an English default locale to show the day names and month names do not follow it. The
  // default is restored at the end so later tests see the system locale again.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  EXPECT_EQ(HeatmapGrid::prettyDay("2025-03-05"), "3월 5일 (수)");
  EXPECT_EQ(HeatmapGrid::prettyDay("2024-12-29"), "12월 29일 (일)");
  // Text that does not parse as a day is returned as it came.
  EXPECT_EQ(HeatmapGrid::prettyDay("not a day"), "not a day");
  EXPECT_EQ(HeatmapGrid::readout(day("2025-03-08", 12.34, 8400, 7)),
            "3월 8일 (토)  ·  $12.3  ·  8.4K tok  ·  7회");
  QLocale::setDefault(QLocale::system());
}

void moveTo(QWidget& w, QPointF point) {
  // A plain move with no buttons held. `sendEvent` delivers it synchronously, so `hovered()` can
  // be checked right after the call.
  QMouseEvent move(QEvent::MouseMove, point, w.mapToGlobal(point), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(&w, &move);
}

TEST(HeatmapView, HoverShowsPastDaysAndClearsOnFutureDaysAndLeaving) {
  const Time now = localTime(2025, 3, 5);  // Wednesday
  HeatmapView view({{"2025-03-03", day("2025-03-03", 2.5, 1200, 3)}}, {.weeks = 2});
  // The clock is fixed before the first layout so the grid ends on Wednesday 5 March however long
  // the test runs.
  view.setClock([now] { return now; });
  view.resize(view.sizeHint());
  const HeatmapGrid& grid = view.grid();
  // Five pixels into a cell is inside it at the default cell size.
  auto centre = [&](int c, int r) { return grid.cellOrigin(c, r) + QPointF(5, 5); };

  moveTo(view, centre(1, 1));  // Monday with data
  ASSERT_TRUE(view.hovered());
  EXPECT_EQ(view.hovered()->usage, day("2025-03-03", 2.5, 1200, 3));

  moveTo(view, centre(0, 4));  // a past Thursday without data: zero figures
  ASSERT_TRUE(view.hovered());
  // A past day without data still hovers, with a zero usage carrying that day's key.
  EXPECT_EQ(view.hovered()->usage, day("2025-02-27", 0, 0, 0));
  EXPECT_EQ(HeatmapGrid::readout(view.hovered()->usage), "2월 27일 (목)  ·  $0.00  ·  0 tok  ·  0회");

  // The hovered square is drawn faded; the footer shows the read-out.
  QImage image(view.size(), QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  view.setPalette(lightPalette());
  view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  // The hovered cell is drawn at about 178 of 255 alpha, about 70 percent, while other drawn cells
  // are opaque.
  EXPECT_NEAR(qAlpha(cellCentre(image, grid, 0, 4)), 178, 1);

  // Friday of the current week is after "now", so it has no cell and clears the hover.
  moveTo(view, centre(1, 5));  // Friday of this week: not yet drawn
  EXPECT_FALSE(view.hovered());
  moveTo(view, centre(0, 4));
  ASSERT_TRUE(view.hovered());
  // Leaving the widget clears the hover even though the last move was over a valid day.
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&view, &leave);
  EXPECT_FALSE(view.hovered());

  moveTo(view, QPointF(view.width() + 40, 5));  // beyond the last column
  EXPECT_FALSE(view.hovered());
}

TEST(HeatmapView, SizesItselfFromTheOptions) {
  HeatmapView popover(DayMap{}, {.weeks = 24, .cellSize = 10.5, .spacing = 3});
  // 18 + 13.5 × 24 − 3 by 14 + 13.5 × 7 − 3, plus the 20-pixel footer.
  EXPECT_EQ(popover.sizeHint(), QSize(339, 106 + 20));
  HeatmapView widget(DayMap{}, {.weeks = 10, .cellSize = 8.5, .spacing = 2.5, .interactive = false});
  // A non-interactive view gets no 20-pixel footer.
  EXPECT_EQ(widget.sizeHint(), QSize(126, 89));
}

}  // namespace
}  // namespace brimvale
