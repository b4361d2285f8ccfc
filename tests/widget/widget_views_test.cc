/*
 * Exercises the widget views by building each card offscreen with test::cardFor, then reading its
 * labels with textsOf and shows, or by rendering it to an image. Each test wraps a snapshot from
 * sampleSnapshot, sometimes with one field changed, in a UsageEntry from entryWith. It then checks
 * which child views appear, what text they show, their bar fractions, their heatmap geometry and
 * the size and transparency of the rendered picture. Together the tests cover the no-data
 * fallback, the unit-driven order of figures, model and session bars, heatmap sizing, and
 * rendering at two scales.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "support/test_env.h"
#include "widget/contribution_view.h"
#include "widget/models_view.h"
#include "widget/session_view.h"
#include "widget/summary_view.h"
#include "widget/widget_blocks.h"
#include "widget/widget_bundle.h"
#include "widget/widget_card.h"
#include "widget/widget_test_util.h"

namespace brimvale {
namespace {

// One fixed time so that every entry and sample snapshot shares the same date.
const Time kNow = *parseISO8601("2026-06-10T12:00:00Z");

// Builds an entry dated kNow. A nullopt snapshot gives the no-data case, and a name makes the
// titles end in " · name", as the tests below expect.
UsageEntry entryWith(std::optional<UsageSnapshot> snapshot, UnitKind unit = UnitKind::cost,
                     std::optional<std::string> name = std::nullopt) {
  return UsageEntry{kNow, std::move(snapshot), unit, std::move(name), false};
}

// Every bundled declaration is tried at each of its families, and SCOPED_TRACE labels a failure
// with kind:family. Without a snapshot, each card must show NoDataView and its message and contain
// no BigStat.
TEST(WidgetViews, EveryWidgetAndSizeShowsTheNoDataViewWithoutASnapshot) {
  for (const WidgetDeclaration& w : widgetBundle())
    for (WidgetFamily f : w.families) {
      SCOPED_TRACE(w.kind + ":" + std::string(rawValue(f)));
      auto card = test::cardFor(w.kind, f, entryWith(std::nullopt));
      EXPECT_NE(card->findChild<NoDataView*>(), nullptr);
      EXPECT_TRUE(test::shows(card.get(), NoDataView::kMessage));
      EXPECT_EQ(card->findChildren<BigStat*>().size(), 0);
    }
}

// With no models, the models widget falls back to NoDataView, yet the summary still shows the 42
// messages set by sampleSnapshot and omits the top-model line. Restoring the sample then brings
// that line back, here in the tokens unit.
TEST(WidgetViews, AnEmptyModelListLeavesTheModelsWidgetWithoutDataAndTheSummaryWithoutItsLine) {
  UsageSnapshot s = test::sampleSnapshot(kNow);
  s.models.clear();
  auto models = test::cardFor("models", WidgetFamily::medium, entryWith(s));
  EXPECT_NE(models->findChild<NoDataView*>(), nullptr);

  auto summary = test::cardFor("summary", WidgetFamily::medium, entryWith(s));
  EXPECT_EQ(summary->findChild<NoDataView*>(), nullptr);
  EXPECT_TRUE(test::shows(summary.get(), "42개 메시지"));
  for (const auto& text : test::textsOf(summary.get()))
    EXPECT_EQ(text.find("최다 사용 모델"), std::string::npos) << text;

  s = test::sampleSnapshot(kNow);
  summary = test::cardFor("summary", WidgetFamily::medium, entryWith(s, UnitKind::tokens));
  EXPECT_TRUE(test::shows(summary.get(), "최다 사용 모델: Fable 5 (251.9M)"));
}

// The arguments are title, cost 3.42, tokens 2100000 and unit. The figure in the chosen unit
// follows the title and the other comes last. Tokens format as "2.1M", gaining " tok" only in
// second place, while cost reads "$3.42" either way.
TEST(WidgetViews, BigStatShowsTheUnitsFigureFirstAndTheOtherBelow) {
  const WidgetStyle style = WidgetStyle::from(WidgetStyle::palette(false));
  BigStat tokens("세션", 3.42, 2100000, UnitKind::tokens, style);
  EXPECT_EQ(test::textsOf(&tokens), (std::vector<std::string>{"세션", "2.1M", "$3.42"}));
  BigStat cost("세션", 3.42, 2100000, UnitKind::cost, style);
  EXPECT_EQ(test::textsOf(&cost), (std::vector<std::string>{"세션", "$3.42", "2.1M tok"}));
}

// The small summary holds three BigStats and the medium one holds four. A source name is appended
// after " · ", and without one the title stands bare.
TEST(WidgetViews, SummaryTitlesCarryTheSourceName) {
  const UsageSnapshot s = test::sampleSnapshot(kNow);
  auto small = test::cardFor("summary", WidgetFamily::small, entryWith(s, UnitKind::cost, "Work"));
  EXPECT_TRUE(test::shows(small.get(), "AI 사용량 · Work"));
  EXPECT_EQ(small->findChildren<BigStat*>().size(), 3);
  auto combined = test::cardFor("summary", WidgetFamily::small, entryWith(s));
  EXPECT_TRUE(test::shows(combined.get(), "AI 사용량"));

  auto medium =
      test::cardFor("summary", WidgetFamily::medium, entryWith(s, UnitKind::cost, "Work"));
  EXPECT_TRUE(test::shows(medium.get(), "AI 사용량 요약 · Work"));
  EXPECT_EQ(medium->findChildren<BigStat*>().size(), 4);
}

std::vector<ModelUsage> sixModels() {
  // Highest cost first; the most tokens sit with the last one, outside the
  // four rows shown.
  return {{"a", "A", 50, 100, 1}, {"b", "B", 40, 200, 1}, {"c", "C", 25, 300, 1},
          {"d", "D", 10, 50, 1},  {"e", "E", 5, 10, 1},   {"f", "F", 1, 1000, 1}};
}

// Only four rows are shown, since D appears and E does not, but each fraction divides by the
// largest value among all six. For tokens the maximum is f's 1000, so a gives 100/1000 = 0.1 and d
// gives 50/1000 = 0.05. For cost the maximum is a's 50, so b gives 40/50 = 0.8.
TEST(WidgetViews, ModelsShowFourRowsScaledAgainstTheLargestOfAll) {
  UsageSnapshot s = test::sampleSnapshot(kNow);
  s.models = sixModels();
  struct Case {
    UnitKind unit;
    std::vector<double> fractions;
  } cases[] = {{UnitKind::tokens, {0.1, 0.2, 0.3, 0.05}}, {UnitKind::cost, {1, 0.8, 0.5, 0.2}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(rawValue(c.unit)));
    auto card = test::cardFor("models", WidgetFamily::small, entryWith(s, c.unit));
    const auto bars = card->findChildren<PillBar*>();
    // The ASSERT ends the case before the loop indexes bars[i] if fewer than four bars exist.
    ASSERT_EQ(bars.size(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(bars[i]->fraction(), c.fractions[i]);
    EXPECT_TRUE(test::shows(card.get(), "D"));
    EXPECT_FALSE(test::shows(card.get(), "E"));
  }
}

// With every cost at zero, each bar still wider than 100 px must report a fill of exactly 2 px.
TEST(WidgetViews, ModelBarsAtZeroCostKeepTheirTwoPixelMinimum) {
  UsageSnapshot s = test::sampleSnapshot(kNow);
  for (auto& m : s.models) m.cost = 0;
  auto card = test::cardFor("models", WidgetFamily::medium, entryWith(s));
  const auto bars = card->findChildren<PillBar*>();
  // The medium card shows one bar per model in the sample, and the cast matches the qsizetype that
  // findChildren returns.
  ASSERT_EQ(bars.size(), static_cast<qsizetype>(s.models.size()));
  for (const PillBar* bar : bars) {
    EXPECT_GT(bar->width(), 100);
    EXPECT_DOUBLE_EQ(bar->fillWidth(bar->width()), 2);
  }
}

TEST(WidgetViews, HeatmapCellSizeFollowsTheAreaAndNeverDropsBelowFour) {
  // A width of 338 with 22 weeks yields about 12.045. For a height of 100 the height bound (100 −
  // 14) / 7 − 2.5 ≈ 9.79 is smaller, so it wins. Tiny or zero areas clamp to 4, and the large
  // family uses 21 weeks against medium's 22.
  EXPECT_NEAR(contributionCellSize(338, 150, 22), 12.045, 0.001);
  // The height can be the tighter bound.
  EXPECT_NEAR(contributionCellSize(338, 100, 22), (100 - 14) / 7.0 - 2.5, 1e-9);
  EXPECT_EQ(contributionCellSize(40, 30, 22), 4);
  EXPECT_EQ(contributionCellSize(0, 0, 21), 4);
  EXPECT_EQ(contributionWeeks(WidgetFamily::large), 21);
  EXPECT_EQ(contributionWeeks(WidgetFamily::medium), 22);
}

TEST(WidgetViews, ContributionHeatmapTakesItsCellsFromTheSpaceItIsGiven) {
  const UsageSnapshot s = test::sampleSnapshot(kNow);
  for (WidgetFamily f : {WidgetFamily::medium, WidgetFamily::large}) {
    SCOPED_TRACE(std::string(rawValue(f)));
    auto card = test::cardFor("contribution", f, entryWith(s, UnitKind::tokens));
    const auto* heatmap = card->findChild<ContributionHeatmap*>();
    ASSERT_NE(heatmap, nullptr);
    const QSize area = heatmap->area();
    // The heatmap spans the card width minus padding on both sides, and its options must match a
    // cell size recomputed from that area.
    EXPECT_EQ(area.width(), widgetPixelSize(f).width() - 2 * kWidgetPadding);
    const HeatmapOptions o = heatmap->options();
    EXPECT_EQ(o.weeks, contributionWeeks(f));
    EXPECT_DOUBLE_EQ(o.cellSize, contributionCellSize(area.width(), area.height(), o.weeks));
    EXPECT_GT(o.cellSize, 11);
    EXPECT_EQ(o.spacing, 2.5);
    EXPECT_EQ(o.unit, UnitKind::tokens);
    EXPECT_FALSE(o.interactive);
    // The grid fits the space it was given.
    const QSizeF grid = HeatmapGrid::totalSize(o);
    EXPECT_LE(grid.width(), area.width());
    EXPECT_LE(grid.height(), area.height());
    // Labels may use the padding on the right, nothing more.
    EXPECT_EQ(heatmap->mapTo(card.get(), QPoint(heatmap->width(), 0)).x(),
              widgetPixelSize(f).width());
  }
}

// The entry is dated `made`, well before kNow, so the footer must count from the entry's date. An
// end 135 minutes away gives 2 hours 15 minutes, with a bar fraction of elapsed over total, 60 /
// 195 ≈ 0.308. An end already passed (−1) shows the no-session text and no bar.
TEST(WidgetViews, SessionFooterCountsFromTheEntrysDate) {
  // An entry made long ago: the footer still measures from its date.
  const Time made = *parseISO8601("2025-01-01T08:00:00Z");
  struct Case {
    int endInMinutes;
    const char* footer;
  } cases[] = {{135, "종료까지 2시간 15분"}, {45, "종료까지 45분"}, {-1, "활성 세션 없음"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.footer);
    UsageSnapshot s = test::sampleSnapshot(made);
    s.sessionStart = made - std::chrono::minutes(60);
    s.sessionEnd = made + std::chrono::minutes(c.endInMinutes);
    auto card = test::cardFor("session", WidgetFamily::small,
                              UsageEntry{made, s, UnitKind::cost, std::nullopt, false});
    EXPECT_TRUE(test::shows(card.get(), c.footer));
    const auto bars = card->findChildren<PillBar*>();
    if (c.endInMinutes > 0) {
      ASSERT_EQ(bars.size(), 1);
      EXPECT_NEAR(bars[0]->fraction(), 60.0 / (60 + c.endInMinutes), 1e-9);
    } else {
      EXPECT_EQ(bars.size(), 0);
    }
  }
  // Without a session start there is no session to count down.
  UsageSnapshot s = test::sampleSnapshot(made);
  // Removing only the start also yields the no-session text, even though this entry is dated kNow.
  s.sessionStart.reset();
  auto card = test::cardFor("session", WidgetFamily::small, entryWith(s));
  EXPECT_TRUE(test::shows(card.get(), "활성 세션 없음"));
}

// In the tokens unit the card shows both 2.1M and $3.42, with the source name in its title.
TEST(WidgetViews, SessionShowsItsAmountInTheEntrysUnit) {
  const UsageSnapshot s = test::sampleSnapshot(kNow);
  auto tokens =
      test::cardFor("session", WidgetFamily::small, entryWith(s, UnitKind::tokens, "Work"));
  EXPECT_TRUE(test::shows(tokens.get(), "세션 사용량 · Work"));
  EXPECT_TRUE(test::shows(tokens.get(), "2.1M"));
  EXPECT_TRUE(test::shows(tokens.get(), "$3.42"));
}

// The medium card shows the title with the name and today's 8.4M in tokens, and has no WidgetStat.
// The large card, in cost, has four WidgetStats: the first is the overall $699 and the last is the
// session $3.42.
TEST(WidgetViews, ContributionHeaderAndLargeFigures) {
  const UsageSnapshot s = test::sampleSnapshot(kNow);
  auto medium =
      test::cardFor("contribution", WidgetFamily::medium, entryWith(s, UnitKind::tokens, "Work"));
  EXPECT_TRUE(test::shows(medium.get(), "AI 기여 그래프 · Work"));
  EXPECT_TRUE(test::shows(medium.get(), "오늘 8.4M"));
  EXPECT_EQ(medium->findChildren<WidgetStat*>().size(), 0);

  auto large = test::cardFor("contribution", WidgetFamily::large, entryWith(s));
  const auto stats = large->findChildren<WidgetStat*>();
  ASSERT_EQ(stats.size(), 4);
  EXPECT_EQ(test::textsOf(stats[0]), (std::vector<std::string>{"전체", "$699"}));
  EXPECT_EQ(test::textsOf(stats[3]), (std::vector<std::string>{"세션", "$3.42"}));
}

TEST(WidgetViews, RenderedPicturesHaveTheSizesPixelsTimesTheScale) {
  const UsageEntry entry = entryWith(test::sampleSnapshot(kNow));
  for (const WidgetDeclaration& w : widgetBundle())
    for (WidgetFamily f : w.families)
      for (double dpr : {1.0, 2.0}) {
        SCOPED_TRACE(w.kind + ":" + std::string(rawValue(f)) + " @" + std::to_string(dpr));
        // At scales 1 and 2 the image must be the family's pixel size times dpr. Its corner pixel
        // must be fully transparent and its centre pixel must have alpha above 200.
        const QImage image = renderWidget(w.kind, f, entry, dpr, false);
        EXPECT_EQ(image.size(), widgetPixelSize(f) * dpr);
        // Rounded corners stay transparent; the card is drawn in the middle.
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
        EXPECT_GT(qAlpha(image.pixel(image.width() / 2, image.height() / 2)), 200);
      }
}

}  // namespace
}  // namespace brimvale
