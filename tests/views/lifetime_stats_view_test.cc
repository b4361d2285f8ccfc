/*
 * Tests LifetimeStatsView, the widget for one connection's or all connections' whole usage
 * history. It shows a title and subtitle, six stat tiles, a subscriptions box, per-model bars and
 * a heatmap calendar with a footer. Each view is built from LifetimeStatsData, an optional
 * connection id and a combined flag, with a fixed clock so day counts and today's figures stay the
 * same. Tests find parts by object name ("title", "subtitle", "subscriptions", "models", "note",
 * "calendarFooter") or by widget type. setData redraws an existing view; the tests use it to check
 * fallbacks and that the heatmap widget is kept.
 */
#include "views/lifetime_stats_view.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>

#include "gui_support/wait.h"
#include "model/time_util.h"

namespace brimvale {
namespace {

using std::chrono::hours;

// Fixed now: 15:00 local time on 10 March 2026, returned by fixedClock.
const Time kNow = startOfLocalDay(CivilDate{2026, 3, 10}) + hours(15);

AIConnection connection(std::string id, SourceKind source, std::string name = "") {
  AIConnection c;
  c.id = std::move(id);
  c.source = source;
  // An empty name falls back to defaultName(source), which is what titles such as the Gemini one
  // show.
  c.name = name.empty() ? std::string(defaultName(source)) : std::move(name);
  c.colorHex = "34C759";
  c.metricKey = "total";
  c.iconKey = "auto";
  c.planKey = plansFor(source).front().key;  // the user says which plan they are on
  return c;
}

// A snapshot whose history runs from `first` over `dayCount` calendar days,
// with use on the first and the last of them.
UsageSnapshot history(CivilDate first, int dayCount, double totalCost = 12.5) {
  UsageSnapshot s;
  s.totalCost = totalCost;
  s.totalTokens = 2'400'000;
  s.totalMessages = 42;
  s.todayTokens = 1500;
  s.todayCost = 0.75;
  // Each of the two day entries gets half the cost and tokens. With two used days, the
  // per-used-day averages are therefore half the totals: for cost 3.0 the average tile reads
  // $1.50, and tokens read 1.2M.
  const int64_t start = daysFromCivil(first);
  s.days.push_back({dayKey(startOfLocalDay(civilFromDays(start))), totalCost / 2, 1'200'000, 21});
  // The second entry is dayCount − 1 days after the first, so history({2026, 1, 1}, 61) runs from
  // 1 January to 2 March inclusive, which is 61 days.
  s.days.push_back(
      {dayKey(startOfLocalDay(civilFromDays(start + dayCount - 1))), totalCost / 2, 1'200'000, 21});
  s.models.push_back({"claude-opus-4-8", "Opus 4.8", totalCost, 2'400'000, 42});
  return s;
}

LifetimeStatsView::Context fixedClock() {
  // Only the clock is set; the other Context fields keep their defaults.
  return {.clock = [] { return kNow; }};
}

// Collects the non-empty text of every QLabel under root at any depth.
std::vector<std::string> labelTexts(const QWidget* root) {
  std::vector<std::string> out;
  for (const QLabel* l : root->findChildren<QLabel*>())
    if (!l->text().isEmpty()) out.push_back(l->text().toStdString());
  return out;
}

bool hasLabel(const QWidget* root, const std::string& text) {
  const auto texts = labelTexts(root);
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

std::vector<std::pair<std::string, std::string>> tiles(const QWidget* view) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const LifetimeStat* t : view->findChildren<LifetimeStat*>())
    out.emplace_back(t->title(), t->value());
  return out;
}

// A failed lookup yields "<missing>" in the assertion message instead of dereferencing null.
std::string labelText(const QWidget* view, const char* name) {
  const auto* l = view->findChild<QLabel*>(name);
  return l ? l->text().toStdString() : "<missing>";
}

TEST(LifetimeStatsView, WithoutConnectionsEverySectionShowsItsEmptyState) {
  LifetimeStatsView view(std::nullopt, false, {}, fixedClock());
  EXPECT_EQ(labelText(&view, "title"), "전체 통계");
  EXPECT_EQ(labelText(&view, "subtitle"), "아직 기록된 사용량이 없어요.");
  const auto shown = tiles(&view);
  ASSERT_EQ(shown.size(), 6u);
  // With no snapshot, every tile shows a dash, and the subscriptions box is left out entirely.
  for (const auto& [title, value] : shown) EXPECT_EQ(value, "—") << title;
  EXPECT_EQ(view.findChild<QWidget*>("subscriptions"), nullptr);
  EXPECT_TRUE(hasLabel(view.findChild<QWidget*>("models"), "데이터 없음"));
  ASSERT_NE(view.heatmap(), nullptr);
  // Without history the calendar falls back to 24 weeks; a long history gives more.
  EXPECT_EQ(view.heatmap()->options().weeks, 24);
  EXPECT_TRUE(view.heatmap()->grid().dayMap().empty());
}

TEST(LifetimeStatsView, ShowsTheNamedConnectionElseTheFirst) {
  LifetimeStatsData data;
  data.connections = {connection("A", SourceKind::codex, "Work Codex"),
                      connection("B", SourceKind::gemini)};
  data.snapshots["A"] = history({2026, 3, 1}, 5, 3.0);
  data.snapshots["B"] = history({2026, 1, 1}, 61, 12.5);

  LifetimeStatsView named("B", false, data, fixedClock());
  EXPECT_EQ(labelText(&named, "title"), "Gemini CLI 전체 통계");
  EXPECT_EQ(labelText(&named, "subtitle"), "기록 2026. 1. 1 – 2026. 3. 2 · 61일 · 사용일 2일");

  // An id that matches no connection falls back to the first one, A. Its tiles come from A's
  // snapshot: cost 3.0 over two used days gives the $1.50 average.
  LifetimeStatsView unknown("gone", false, data, fixedClock());
  EXPECT_EQ(labelText(&unknown, "title"), "Work Codex 전체 통계");
  EXPECT_EQ(tiles(&unknown),
            (std::vector<std::pair<std::string, std::string>>{{"총 토큰", "2.4M"},
                                                              {"API 추정 비용", "$3.00"},
                                                              {"메시지", "42개"},
                                                              {"사용일 평균 토큰", "1.2M"},
                                                              {"사용일 평균 비용", "$1.50"},
                                                              {"오늘", "1.5K · $0.75"}}));
  // The first plan listed for codex is the one named in this box.
  EXPECT_TRUE(hasLabel(unknown.findChild<QWidget*>("subscriptions"), "ChatGPT Pro"));
}

TEST(LifetimeStatsView, TheSubscriptionNoteCountsMonthsOfTheHistoryAtLeastOne) {
  struct Case {
    int days;
    std::string note;
  };
  // 61 / 30.44 is just over 2: $20 × 2.004 = $40.08; ten days count as one month.
  const Case cases[] = {
      {61, "같은 기간 구독료 약 $40.1 ($20.0/월 × 2.0개월). API 추정 $12.5와는 별개입니다."},
      {10, "같은 기간 구독료 약 $20.0 ($20.0/월 × 1.0개월). API 추정 $12.5와는 별개입니다."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.days);
    LifetimeStatsData data;
    data.connections = {connection("G", SourceKind::gemini)};
    data.snapshots["G"] = history({2026, 1, 1}, c.days);
    LifetimeStatsView view("G", false, data, fixedClock());
    const QWidget* box = view.findChild<QWidget*>("subscriptions");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(labelText(box, "note"), c.note);
    EXPECT_TRUE(hasLabel(box, "Google AI Pro"));
    EXPECT_TRUE(hasLabel(box, "$20.0 /월"));
    // With a single subscription there is no total row.
    EXPECT_FALSE(hasLabel(box, "합계"));
  }
}

TEST(LifetimeStatsView, NoNoteWithoutAHistory) {
  LifetimeStatsData data;
  data.connections = {connection("G", SourceKind::gemini)};
  LifetimeStatsView view("G", false, data, fixedClock());
  const QWidget* box = view.findChild<QWidget*>("subscriptions");
  // The box needs only a plan; the note also needs a history to count months from.
  ASSERT_NE(box, nullptr);  // the subscription itself is still listed
  EXPECT_TRUE(hasLabel(box, "Google AI Pro"));
  EXPECT_EQ(box->findChild<QLabel*>("note"), nullptr);
}

// Without a plan named, nothing is said about subscriptions.
TEST(LifetimeStatsView, AConnectionWithoutAPlanShowsNoSubscriptionAndNoNote) {
  LifetimeStatsData data;
  data.connections = {connection("G", SourceKind::gemini), connection("X", SourceKind::codex)};
  // A cleared key and an unknown key both count as no plan, so neither the single view nor the
  // combined view shows a box, and subscriptionNote is empty.
  data.connections[0].planKey.clear();
  data.connections[1].planKey = "unknownPlan";  // unreadable: none
  data.snapshots["G"] = history({2026, 1, 1}, 61);
  data.combined = history({2026, 1, 1}, 61);
  for (bool combined : {false, true}) {
    LifetimeStatsView view("G", combined, data, fixedClock());
    EXPECT_EQ(view.findChild<QWidget*>("subscriptions"), nullptr) << combined;
    EXPECT_FALSE(view.subscriptionNote()) << combined;
  }
  // With one valid plan, the combined view lists only that connection's subscription.
  data.connections[1].planKey = "chatgptPro";
  LifetimeStatsView both(std::nullopt, true, data, fixedClock());
  const QWidget* box = both.findChild<QWidget*>("subscriptions");
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(hasLabel(box, "ChatGPT Pro"));
  EXPECT_FALSE(hasLabel(box, "Google AI Pro"));
}

// claudeCode and gjc share one subscription, which the combined view lists once. With the 61-day
// history the note reads $200 × 2.004 ≈ $401.
TEST(LifetimeStatsView, CombinedCountsEachSubscriptionGroupOnce) {
  LifetimeStatsData data;
  data.connections = {connection("C", SourceKind::claudeCode), connection("J", SourceKind::gjc)};
  data.snapshots["C"] = history({2026, 3, 1}, 2, 1.0);
  data.combined = history({2026, 1, 1}, 61, 30.0);

  LifetimeStatsView two(std::nullopt, true, data, fixedClock());
  EXPECT_EQ(labelText(&two, "title"), "연결한 AI 합산 통계");
  EXPECT_EQ(two.connection(), nullptr);
  // Tile 1 is the API cost estimate, taken from data.combined rather than from connection C's
  // $1.00.
  EXPECT_EQ(tiles(&two)[1].second, "$30.0");  // the combined snapshot, not a connection's
  const QWidget* box = two.findChild<QWidget*>("subscriptions");
  ASSERT_NE(box, nullptr);
  const auto texts = labelTexts(box);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Claude Max"), 1);
  EXPECT_TRUE(hasLabel(box, "$200 /월"));
  EXPECT_FALSE(hasLabel(box, "합계"));
  EXPECT_EQ(labelText(box, "note"),
            "같은 기간 구독료 약 $401 ($200/월 × 2.0개월). API 추정 $30.0와는 별개입니다.");

  // A codex connection adds a second subscription group. The total row then appears with $400 a
  // month, which leaves $200 for the added plan after Claude Max's $200.
  data.connections.push_back(connection("X", SourceKind::codex));
  two.setData(data);
  // Looked up again, because setData may replace the box.
  box = two.findChild<QWidget*>("subscriptions");
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(hasLabel(box, "ChatGPT Pro"));
  EXPECT_TRUE(hasLabel(box, "합계"));
  EXPECT_TRUE(hasLabel(box, "$400 /월"));
}

// Bar fill follows tokens, not cost: 1000, 500 and 0 tokens give the full width, half of it, and
// the 3-pixel minimum for the empty model.
TEST(LifetimeStatsView, ModelBarsAreProportionalButNeverThinnerThanThreePixels) {
  LifetimeStatsData data;
  data.connections = {connection("A", SourceKind::claudeCode)};
  UsageSnapshot s = history({2026, 3, 1}, 3);
  s.models = {{"claude-opus-4-8", "Opus 4.8", 3.0, 1000, 5},
              {"claude-sonnet-4-5", "Sonnet 4.5", 1.0, 500, 3},
              {"claude-haiku-4-5", "Haiku 4.5", 0.0, 0, 1}};
  data.snapshots["A"] = s;
  LifetimeStatsView view("A", false, data, fixedClock());
  // Showing the view and processing events gives the bars real layout widths.
  view.resize(560, 640);
  view.show();
  QApplication::processEvents();

  const auto bars = view.findChildren<UsageBar*>();
  ASSERT_EQ(bars.size(), 3u);
  const double full = bars[0]->width();
  ASSERT_GT(full, 300);
  EXPECT_DOUBLE_EQ(bars[0]->fillWidth(), full);
  EXPECT_DOUBLE_EQ(bars[1]->fillWidth(), full / 2);
  EXPECT_DOUBLE_EQ(bars[2]->fillWidth(), 3);
  EXPECT_TRUE(hasLabel(&view, "1.0K tok · $3.00 · 5회"));
  EXPECT_TRUE(hasLabel(&view, "0 tok · $0.00 · 1회"));
}

TEST(LifetimeStatsView, OnlyModelsPricedByTheCatchAllRowAreMarked) {
  LifetimeStatsData data;
  data.connections = {connection("A", SourceKind::claudeCode)};
  UsageSnapshot s = history({2026, 3, 1}, 3);
  s.models = {{"claude-opus-4-8", "Opus 4.8", 3.0, 1000, 5},
              {"kimi-k2", "Kimi K2", 1.0, 500, 3, true}};
  data.snapshots["A"] = s;
  LifetimeStatsView view("A", false, data, fixedClock());
  view.resize(560, 640);
  view.show();
  QApplication::processEvents();
  const auto marks = view.findChildren<QLabel*>("guessedPrice");
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0]->text().toStdString(), "기본 단가");
  // On the guessed model's own line, right of its name.
  const QLabel* name = nullptr;
  for (const QLabel* l : view.findChildren<QLabel*>())
    if (l->text() == QStringLiteral("Kimi K2")) name = l;
  ASSERT_TRUE(name);
  // Both centres are mapped into view coordinates. The mark must sit on the same row, within 4
  // pixels, and to the right of the name.
  const QPoint mark = marks[0]->mapTo(&view, marks[0]->rect().center());
  const QPoint named = name->mapTo(&view, name->rect().center());
  EXPECT_LT(std::abs(mark.y() - named.y()), 4);
  EXPECT_GT(mark.x(), named.x());

  s.models[1].guessedPrice = false;
  data.snapshots["A"] = s;
  LifetimeStatsView plain("A", false, data, fixedClock());
  EXPECT_TRUE(plain.findChildren<QLabel*>("guessedPrice").empty());
}

TEST(LifetimeStatsView, RedrawsFromNewDataAndFallsBackWhenItsConnectionGoes) {
  LifetimeStatsData data;
  data.connections = {connection("A", SourceKind::codex), connection("B", SourceKind::gemini)};
  data.snapshots["B"] = history({2026, 3, 1}, 3, 4.0);
  LifetimeStatsView view("B", false, data, fixedClock());
  const HeatmapView* calendar = view.heatmap();
  EXPECT_EQ(labelText(&view, "title"), "Gemini CLI 전체 통계");
  EXPECT_EQ(tiles(&view)[1].second, "$4.00");

  // setData with a changed total updates the tile but keeps the same heatmap widget.
  data.snapshots["B"].totalCost = 5.0;
  view.setData(data);
  EXPECT_EQ(tiles(&view)[1].second, "$5.00");
  EXPECT_EQ(view.heatmap(), calendar);  // kept, so the hover read-out survives

  // B is removed, so the view falls back to A. A has no snapshot, which gives dashes.
  data.connections.erase(data.connections.begin() + 1);
  view.setData(data);
  EXPECT_EQ(labelText(&view, "title"), "Codex CLI 전체 통계");
  EXPECT_EQ(tiles(&view)[1].second, "—");

  view.setData({});
  EXPECT_EQ(labelText(&view, "title"), "전체 통계");
  // Still exactly six tiles after several redraws, so each redraw removes the old tiles.
  EXPECT_EQ(view.findChildren<LifetimeStat*>().size(), 6u);  // the old tiles are gone
}

TEST(LifetimeStatsView, TheWholeHistoryCalendarScrollsSidewaysFromTheNewestWeek) {
  LifetimeStatsData data;
  data.connections = {connection("A", SourceKind::claudeCode)};
  // About 300 days before now, so historyWeeks gives far more than 24 weeks and the calendar must
  // scroll.
  data.snapshots["A"] = history({2025, 3, 1}, 300);
  LifetimeStatsView view("A", false, data, fixedClock());
  view.resize(560, 640);
  view.show();

  const HeatmapOptions& o = view.heatmap()->options();
  EXPECT_EQ(o.weeks, data.snapshots["A"].historyWeeks(kNow));
  EXPECT_GT(o.weeks, 24);
  EXPECT_DOUBLE_EQ(o.cellSize, 8.5);
  EXPECT_DOUBLE_EQ(o.spacing, 2.5);
  EXPECT_EQ(o.unit, UnitKind::tokens);
  EXPECT_TRUE(o.interactive && o.showMonthLabels && o.showWeekdayLabels);

  QScrollArea* scroller = view.heatmapScroller();
  // Both scroll bars are hidden, but the horizontal range still exists. The wait below ends once
  // layout has given it a range and the view has scrolled to its end, the newest week.
  EXPECT_EQ(scroller->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(scroller->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  QScrollBar* bar = scroller->horizontalScrollBar();
  ASSERT_TRUE(test::processEventsUntil(
      [&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }));
  // The grid is not cut; its footer line stays in view below the scrolled grid.
  EXPECT_GE(scroller->height(), HeatmapGrid::totalSize(o).height());
  // The footer sits outside the scroll area, at or below its bottom edge, so scrolling never hides
  // it.
  QWidget* footer = view.findChild<QWidget*>("calendarFooter");
  ASSERT_NE(footer, nullptr);
  EXPECT_FALSE(scroller->isAncestorOf(footer));
  EXPECT_GE(footer->mapTo(&view, QPoint()).y(),
            scroller->mapTo(&view, QPoint(0, scroller->height())).y());
  // The footer grab contains this level's colour only while the legend is drawn.
  const QColor busiest = HeatmapGrid::levelColor(4, false);
  auto footerShows = [&](const QColor& c) {
    const QImage image = footer->grab().toImage();
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (image.pixelColor(x, y).rgb() == c.rgb()) return true;
    return false;
  };
  EXPECT_TRUE(footerShows(busiest));  // the legend

  // Pointing at a day of the newest (scrolled-to) week replaces the legend
  // by that day's figures.
  const QPointF today = view.heatmap()->grid().cellOrigin(o.weeks - 1, 0) + QPointF(2, 2);
  QMouseEvent move(QEvent::MouseMove, today, view.heatmap()->mapToGlobal(today), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(view.heatmap(), &move);
  ASSERT_TRUE(view.heatmap()->hovered().has_value());
  // The hover read-out has replaced the legend, so the colour is gone from the footer.
  EXPECT_FALSE(footerShows(busiest));
}

TEST(LifetimeStatsView, ASwitchToTheDarkSchemeRecoloursTheTexts) {
  LifetimeStatsView view(std::nullopt, false, {}, fixedClock());
  QPalette light;
  light.setColor(QPalette::Window, Qt::white);
  light.setColor(QPalette::WindowText, Qt::black);
  view.setPalette(light);
  // The title label takes its text colour from the view's palette. Setting a new palette on the
  // view recolours it with no other step.
  EXPECT_EQ(view.findChild<QLabel*>("title")->palette().color(QPalette::WindowText),
            QColor(Qt::black));

  QPalette dark;
  dark.setColor(QPalette::Window, QColor(0x26, 0x26, 0x28));
  dark.setColor(QPalette::WindowText, QColor(0xEE, 0xEE, 0xEE));
  view.setPalette(dark);
  EXPECT_EQ(view.findChild<QLabel*>("title")->palette().color(QPalette::WindowText),
            QColor(0xEE, 0xEE, 0xEE));
}

// The value font starts at 20 px and shrinks as the tile narrows, but never below 14 px (70% of
// 20). The text itself is never shortened; value() still returns it whole.
TEST(LifetimeStat, ALongValueShrinksToSeventyPercentAtMostThenIsCut) {
  LifetimeStat tile("오늘", "1.23B · $12.3k");
  tile.resize(400, 60);
  tile.show();
  EXPECT_EQ(tile.valuePixelSize(), 20);
  tile.resize(130, 60);
  EXPECT_LT(tile.valuePixelSize(), 20);
  EXPECT_GE(tile.valuePixelSize(), 14);
  tile.resize(40, 60);
  EXPECT_EQ(tile.valuePixelSize(), 14);
  EXPECT_EQ(tile.value(), "1.23B · $12.3k");
}

}  // namespace
}  // namespace brimvale
