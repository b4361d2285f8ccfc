/*
 * Tests the popover view and its line-formatting helpers under Qt with gtest and gmock. Each view
 * is built through a Fixture that binds a temporary UserDefaults file and a clock fixed at kNow,
 * then shows the view off-screen and lays it out. Tests read the widget tree by object name
 * ("headerTitle", "value", "tokens", cards found through their "title" label) with texts, textOf
 * and cardTitled. They drive it by clicking buttons, calling setData, setUnit and setShowSettings,
 * and recording the signals it emits. Several tests compare widget pointers across setData to
 * prove that existing widgets are updated in place rather than rebuilt.
 */
#include "views/popover_view.h"

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>

#include "model/formatting.h"
#include "platform/user_defaults.h"
#include "shared_views/heatmap_view.h"
#include "support/test_env.h"
#include "views/model_row.h"
#include "views/popover_lines.h"
#include "views/popover_page.h"
#include "views/popover_sections.h"
#include "views/popover_widgets.h"

namespace brimvale {
namespace {

using std::chrono::days;
using std::chrono::hours;
using std::chrono::minutes;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// 14:00 local time on a fixed day. Every relative time in the tests is an offset from this value,
// and the Fixture's clock returns it, so no result depends on the wall clock.
const Time kNow = startOfLocalDay(CivilDate{2026, 3, 5}) + hours(14);

// Only id, source kind and display name vary between tests; the remaining fields are fixed for
// every connection built here.
AIConnection conn(const char* id, SourceKind source, const char* name) {
  return AIConnection{id, source, name, "D97757", "session", "app"};
}

std::string dayKeyBefore(int back) {
  // Goes through a day count so that subtracting crosses month and year boundaries correctly; back
  // = 1 yields the local date before kNow's.
  const CivilDate d = civilFromDays(daysFromCivil(localDate(kNow)) - back);
  char key[16];
  // Zero-padded year-month-day key; the 16-byte buffer holds the ten characters of a four-digit
  // year plus the terminator.
  std::snprintf(key, sizeof key, "%04d-%02d-%02d", d.year, d.month, d.day);
  return key;
}

// The week figures (cost 30, 500,000 tokens) are what the week cards print as "500.0K tok" and
// what the Cursor note prints as "$30.0". The models default to none, so model rows appear only
// when a test passes them.
UsageSnapshot snapshotWith(std::vector<ModelUsage> models = {}) {
  UsageSnapshot s;
  s.generatedAt = kNow;
  s.totalCost = 120;
  s.totalTokens = 2'000'000;
  s.totalMessages = 1234;
  s.weekCost = 30;
  s.weekTokens = 500'000;
  s.sessionCost = 2;
  s.models = std::move(models);
  // Two active days: a busy week long ago sets the best seven days.
  s.days = {{dayKeyBefore(60), 80, 900'000, 40}, {dayKeyBefore(1), 30, 500'000, 20}};
  return s;
}

// The texts a person reads: labels (their accessible name where rich text
// is shown) and button captions.
std::vector<std::string> texts(const QWidget& root) {
  std::vector<std::string> out;
  // findChildren is recursive and ignores visibility, so hidden labels are collected too; tests
  // that care about visibility check isVisible separately.
  for (const QLabel* label : root.findChildren<QLabel*>()) {
    const QString text =
        label->accessibleName().isEmpty() ? label->text() : label->accessibleName();
    if (!text.isEmpty()) out.push_back(text.toStdString());
  }
  // QAbstractButton covers both push and tool buttons, so captions of either kind are included;
  // icon-only buttons with empty text are skipped.
  for (const QAbstractButton* button : root.findChildren<QAbstractButton*>())
    if (!button->text().isEmpty()) out.push_back(button->text().toStdString());
  return out;
}

std::string textOf(const QWidget& root, const char* objectName) {
  const QLabel* label = root.findChild<QLabel*>(objectName);
  if (!label) return "<none>";
  return (label->accessibleName().isEmpty() ? label->text() : label->accessibleName())
      .toStdString();
}

// A throwaway directory per test keeps the unit choice and other defaults from leaking between
// tests.
struct Fixture {
  test::TempDir dir;
  // Declared after dir so that member order constructs dir first; the path expression needs it.
  UserDefaults defaults{dir / "defaults.json"};

  std::unique_ptr<PopoverView> make(std::optional<std::string> id, PopoverData data) {
    auto view = std::make_unique<PopoverView>(std::move(id), std::move(data),
                                              PopoverView::Context{&defaults, [] { return kNow; }});
    // Lets show() run layout and visibility as for a real window without putting one on screen.
    view->setAttribute(Qt::WA_DontShowOnScreen);
    view->show();
    // Resizing after show gives widgets the final sizes that width-based checks such as bar fill
    // widths depend on; processEvents then flushes the posted layout events before the test reads
    // anything.
    view->resize(view->sizeHint());
    QApplication::processEvents();
    return view;
  }
};

// The summary card whose title label reads `title`.
const QWidget* cardTitled(const QWidget& root, const std::string& title) {
  // Exact-text match on labels named "title"; the card is taken to be the title label's direct
  // parent. Returns nullptr when no title matches.
  for (const QLabel* label : root.findChildren<QLabel*>("title"))
    if (label->text().toStdString() == title) return label->parentWidget();
  return nullptr;
}

TEST(PopoverView, PlaceholderShowsTheFirstConnectionAndAsksForStatisticsWithoutIdentifier) {
  Fixture f;
  auto view = f.make(std::nullopt, {{conn("A", SourceKind::claudeCode, "Claude Code"),
                                     conn("B", SourceKind::codex, "Codex")}});
  // Without an identifier, the header names the first connection in the list.
  EXPECT_EQ(textOf(*view, "headerTitle"), "Brimvale · Claude Code");
  std::vector<LifetimeStatsRequest> requests;
  QObject::connect(view.get(), &PopoverView::openLifetimeStats,
                   [&](const LifetimeStatsRequest& r) { requests.push_back(r); });
  view->findChild<QToolButton*>("statsButton")->click();
  view->findChild<QAbstractButton*>("openStatsButton")->click();
  ASSERT_EQ(requests.size(), 2u);
  // Both the header stats button and the in-page stats button emit the same request, carrying no
  // connection id.
  for (const auto& r : requests) EXPECT_EQ(r, (LifetimeStatsRequest{std::nullopt, false}));

  // An identifier that names a connection is passed on; one that names none
  // falls back to the first connection but is still passed as it came.
  auto second = f.make("B", view->data());
  EXPECT_EQ(textOf(*second, "headerTitle"), "Brimvale · Codex");
  std::vector<LifetimeStatsRequest> fromB;
  QObject::connect(second.get(), &PopoverView::openLifetimeStats,
                   [&](const LifetimeStatsRequest& r) { fromB.push_back(r); });
  second->findChild<QToolButton*>("statsButton")->click();
  ASSERT_EQ(fromB.size(), 1u);
  EXPECT_EQ(fromB[0].connectionID, "B");
  // "ZZ" names no connection, so the header falls back to the first one, A.
  auto gone = f.make("ZZ", view->data());
  EXPECT_EQ(textOf(*gone, "headerTitle"), "Brimvale · Claude Code");
}

TEST(PopoverView, WithoutConnectionsItIntroducesTheApp) {
  Fixture f;
  auto view = f.make(std::nullopt, {});
  const auto t = texts(*view);
  EXPECT_THAT(t, Contains("Brimvale"));
  EXPECT_THAT(t, Contains("내 AI가 노동착취를 얼마나 당했는지 확인할 수 있는 앱"));
  EXPECT_THAT(t,
              Contains("아래에서 사용량을 집계할 AI를 연결하세요. 연결한 AI마다 트레이에 아이콘이 "
                       "하나씩 생깁니다."));
  // With no connections the summary, stats and settings controls are not created at all, while
  // refresh and quit stay available.
  EXPECT_EQ(view->findChild<QWidget*>("summaryCards"), nullptr);
  EXPECT_EQ(view->findChild<QWidget*>("statsButton"), nullptr);
  EXPECT_EQ(view->findChild<QWidget*>("settingsButton"), nullptr);
  EXPECT_NE(view->findChild<QWidget*>("refreshButton"), nullptr);
  EXPECT_NE(view->findChild<QWidget*>("quitButton"), nullptr);
  EXPECT_THAT(t, Contains("위젯: 설정의 '위젯 설정'에서 '위젯 추가…'를 누르면 데스크탑에 Brimvale "
                          "위젯이 놓입니다."));
}

TEST(PopoverView, MissingSnapshotShowsDashesAndAnEmptyCalendar) {
  Fixture f;
  auto view = f.make("A", {{conn("A", SourceKind::claudeCode, "Claude Code")}});
  const auto values = view->findChildren<QLabel*>("value");
  // Four summary cards each show a dash for their value when the connection has no snapshot.
  ASSERT_EQ(values.size(), 4);
  for (const QLabel* v : values) EXPECT_EQ(v->text().toStdString(), "—");
  for (const QLabel* line : view->findChildren<QLabel*>("tokens"))
    EXPECT_EQ(line->accessibleName().toStdString(), "— tok");  // no sub-line
  // No ring gauges are drawn without data, yet the calendar below still exists at full width with
  // no days.
  EXPECT_TRUE(view->findChildren<RingGaugeView*>().isEmpty());
  EXPECT_THAT(texts(*view), Contains("데이터 없음"));
  const auto* heatmap = view->findChild<HeatmapView*>();
  ASSERT_NE(heatmap, nullptr);
  EXPECT_EQ(heatmap->options().weeks, 24);
  EXPECT_TRUE(heatmap->grid().dayMap().empty());
  // Exact comparisons because the cell geometry is fixed constants, not computed.
  EXPECT_EQ(heatmap->options().cellSize, 10.5);
  EXPECT_EQ(heatmap->options().spacing, 3);
}

TEST(PopoverLines, StaleSuffixAndResetText) {
  struct Case {
    std::optional<Time> asOf;
    std::optional<Time> resetsAt;
    std::string line;
  };
  // The as-of ages straddle the staleness cutoff: 20 minutes adds the "기준" suffix, 10 minutes does
  // not, and exactly 15 minutes (900 s) does not either, so only an age above 900 s counts as
  // stale. A reset already past, or absent, reads as soon.
  const Case cases[] = {
      {kNow - minutes(20), kNow + hours(2) + minutes(5),
       "5시간 한도 · 2시간 5분 후 초기화 · 20분 전 기준"},
      {kNow - minutes(10), kNow + hours(2) + minutes(5), "5시간 한도 · 2시간 5분 후 초기화"},
      {kNow - minutes(15), kNow + minutes(30), "5시간 한도 · 30분 후 초기화"},  // exactly 900 s
      {std::nullopt, kNow - minutes(1), "5시간 한도 · 곧 초기화"},
      {kNow - hours(3), std::nullopt, "5시간 한도 · 곧 초기화 · 3시간 전 기준"},
  };
  for (const Case& c : cases) {
    UsageSnapshot s = snapshotWith();
    // Only the first window drives the session line; its last two fields are the reset and as-of
    // times taken from the case.
    s.limits = std::vector<LimitWindow>{{"5h", "5h", 0.4, c.resetsAt, c.asOf}};
    EXPECT_EQ(popover::sessionLine(s, kNow), c.line);
  }
  // Without limit windows the line comes from sessionEnd: 45 minutes ahead gives the remaining
  // time, one minute past gives the no-active-session text.
  UsageSnapshot s = snapshotWith();
  s.sessionEnd = kNow + minutes(45);
  EXPECT_EQ(popover::sessionLine(s, kNow), "종료까지 45분");
  s.sessionEnd = kNow - minutes(1);
  EXPECT_EQ(popover::sessionLine(s, kNow), "활성 세션 없음");
  // Message count followed by the first and last day keys of the history, here 60 days and 1 day
  // back, each passed through fmtDayKey.
  EXPECT_EQ(popover::lifetimeLine(s),
            "1234개 메시지 · " + fmtDayKey(dayKeyBefore(60)) + "–" + fmtDayKey(dayKeyBefore(1)));
}

TEST(PopoverView, StaleWindowShowsInTheSessionCardAndAPastResetSaysSoon) {
  Fixture f;
  UsageSnapshot s = snapshotWith();
  // The 7d window's reset lies an hour in the past and its data is 10 minutes old, so the week
  // card expects the soon text with no stale suffix.
  s.limits = std::vector<LimitWindow>{{"5h", "5h", 0.4, kNow + hours(1), kNow - minutes(20)},
                                      {"7d", "7d", 0.7, kNow - hours(1), kNow - minutes(10)}};
  auto view = f.make("A", {{conn("A", SourceKind::claudeCode, "C")}, {{"A", s}}});
  const QWidget* session = cardTitled(*view, "세션 사용량");
  const QWidget* week = cardTitled(*view, "주간 사용량");
  ASSERT_TRUE(session && week);
  // "0 tok" because snapshotWith sets no session tokens; the window text follows the token count
  // after a separator.
  EXPECT_EQ(textOf(*session, "tokens"), "0 tok · 5시간 한도 · 1시간 0분 후 초기화 · 20분 전 기준");
  EXPECT_EQ(textOf(*week, "tokens"), "500.0K tok · 7일 한도 · 곧 초기화");
  // Ring fractions are the windows' own fractions, 0.4 and 0.7, copied unchanged.
  EXPECT_EQ(session->findChild<RingGaugeView*>()->gauge().fraction, 0.4);
  EXPECT_EQ(week->findChild<RingGaugeView*>()->gauge().fraction, 0.7);
}

TEST(PopoverView, CodexWithoutWindowsComparesTheWeekWithTheBestWeek) {
  Fixture f;
  UsageSnapshot s = snapshotWith();
  // Guards the premise: the current week must be below the best week, so the ring fraction checked
  // below is a real ratio under 1.
  ASSERT_GT(s.maxWeekCost(), s.weekCost);
  auto view = f.make("X", {{conn("X", SourceKind::codex, "Codex")}, {{"X", s}}});
  const QWidget* week = cardTitled(*view, "주간 사용량");
  ASSERT_NE(week, nullptr);
  EXPECT_EQ(textOf(*week, "tokens"), "500.0K tok · 최근 7일 · 역대 최고 대비");
  const auto* ring = week->findChild<RingGaugeView*>();
  ASSERT_NE(ring, nullptr);
  // Without limit windows a Codex ring compares the current week's cost with maxWeekCost.
  EXPECT_DOUBLE_EQ(*ring->gauge().fraction, s.weekCost / s.maxWeekCost());
  EXPECT_EQ(ring->gauge().size, 34);
  EXPECT_EQ(ring->gauge().lineWidth, 3.5);
  EXPECT_TRUE(ring->gauge().showLabel);
}

TEST(PopoverView, CursorMonthCardHasARingOnlyWithItsWindow) {
  Fixture f;
  UsageSnapshot s = snapshotWith();
  s.provider = "cursor";
  auto without = f.make("K", {{conn("K", SourceKind::cursor, "Cursor")}, {{"K", s}}});
  const QWidget* month = cardTitled(*without, "월간 한도");
  ASSERT_NE(month, nullptr);
  // Without a window the month card shows a dash and no ring, and its token line carries the login
  // hint in place of a reset time.
  EXPECT_EQ(textOf(*month, "value"), "—");
  EXPECT_EQ(month->findChild<RingGaugeView*>(), nullptr);
  EXPECT_EQ(textOf(*month, "tokens"), "500.0K tok · Cursor에 로그인돼 있으면 갱신돼요");
  // The note shows the local estimate from weekCost, $30.0, apart from any Cursor limit.
  EXPECT_EQ(textOf(*month, "note"), "로컬 추정 $30.0 · Cursor 한도와 별개");
  EXPECT_NE(cardTitled(*without, "세션 사용량"), nullptr);

  // The window's id is "7d" but its label names a monthly limit; the month card still picks it up
  // and shows 58% with a reset 12 days away.
  s.limits = std::vector<LimitWindow>{{"7d", "Cursor Monthly", 0.58, kNow + days(12), kNow}};
  auto with = f.make("K", {{conn("K", SourceKind::cursor, "Cursor")}, {{"K", s}}});
  month = cardTitled(*with, "월간 한도");
  ASSERT_NE(month, nullptr);
  EXPECT_EQ(textOf(*month, "value"), "58%");
  ASSERT_NE(month->findChild<RingGaugeView*>(), nullptr);
  EXPECT_EQ(month->findChild<RingGaugeView*>()->gauge().fraction, 0.58);
  // An exact 12-day offset prints as "12일 0시간": the hours field is kept even when zero.
  EXPECT_EQ(textOf(*month, "tokens"), "500.0K tok · 12일 0시간 후 초기화");
  // The session card of a Cursor connection falls back on the monthly window.
  const QWidget* session = cardTitled(*with, "세션 사용량");
  ASSERT_NE(session, nullptr);
  ASSERT_NE(session->findChild<RingGaugeView*>(), nullptr);
  EXPECT_EQ(session->findChild<RingGaugeView*>()->gauge().fraction, 0.58);
}

TEST(PopoverView, GrokProductBarsAreClampedAndNeverVanish) {
  Fixture f;
  UsageSnapshot s = snapshotWith();
  s.weekCost = 0;  // no local estimate line
  s.limits = std::vector<LimitWindow>{{"7d", "Grok Weekly", 0.37, std::nullopt, std::nullopt}};
  GrokBilling billing;
  billing.products = {
      {"GrokBuild", 0.0}, {"GrokChat", 37.0}, {"GrokImagine", 150.0}, {"Other", std::nullopt}};
  auto view = f.make("G", {{conn("G", SourceKind::grok, "Grok")}, {{"G", s}}, billing});
  const auto* card = view->findChild<QWidget*>("productCard");
  ASSERT_NE(card, nullptr);
  const auto t = texts(*card);
  for (const char* text :
       {"제품별 주간 사용", "Build", "Chat", "Imagine", "Other", "0%", "37%", "150%", "—"})
    EXPECT_THAT(t, Contains(text)) << text;
  const auto bars = card->findChildren<CapsuleBar*>("productBar");
  ASSERT_EQ(bars.size(), 4);
  // Ensures the bar is wide enough that the 3-pixel minimum fill can be told apart from a real
  // fraction.
  ASSERT_GT(bars[0]->width(), 20);
  // A 0% product and an unknown one both still show a 3-pixel fill; 150% fills exactly the full
  // width.
  EXPECT_EQ(bars[0]->fillWidth(), 3);
  EXPECT_NEAR(bars[1]->fillWidth(), bars[1]->width() * 0.37, 1e-9);
  EXPECT_EQ(bars[2]->fillWidth(), bars[2]->width());
  EXPECT_EQ(bars[3]->fillWidth(), 3);

  const QWidget* week = cardTitled(*view, "주간 한도");
  ASSERT_NE(week, nullptr);
  EXPECT_EQ(textOf(*week, "value"), "37%");
  // The Grok window has no reset time, so it reads as soon.
  EXPECT_EQ(textOf(*week, "tokens"), "500.0K tok · 곧 초기화");
  EXPECT_EQ(textOf(*week, "note"), "<none>");

  // No billing and no snapshot: the card explains that the CLI token is missing and shows a dash.
  auto noToken = f.make("G", {{conn("G", SourceKind::grok, "Grok")}, {}});
  EXPECT_THAT(texts(*noToken),
              Contains("grok CLI 토큰이 없어요 — grok을 한 번 실행하면 갱신돼요."));
  EXPECT_EQ(textOf(*cardTitled(*noToken, "주간 한도"), "value"), "—");
}

TEST(PopoverView, TheTokensUnitSwitchesModelBarsAndTheCalendar) {
  Fixture f;
  // Costs 10, 5, 0 against tokens 100, 1000, 0, so cost and tokens rank the first two models in
  // opposite order.
  UsageSnapshot s =
      snapshotWith({{"a", "A", 10, 100, 1}, {"b", "B", 5, 1000, 2}, {"c", "C", 0, 0, 3}});
  auto view = f.make("A", {{conn("A", SourceKind::claudeCode, "C")}, {{"A", s}}});
  auto bars = [&] {
    std::vector<double> out;
    for (const ModelRowView* row :
         view->findChild<QWidget*>("modelCard")->findChildren<ModelRowView*>())
      out.push_back(row->row().fraction);
    return out;
  };
  EXPECT_EQ(view->unit(), UnitKind::percent);
  // Default percent unit: bars are scaled by cost against the largest cost, so 10/10, 5/10 and
  // 0/10; the calendar shows cost.
  EXPECT_EQ(bars(), (std::vector<double>{1.0, 0.5, 0.0}));
  EXPECT_EQ(view->findChild<HeatmapView*>()->options().unit, UnitKind::cost);
  EXPECT_THAT(texts(*view), Contains("일일 비용 기준"));

  view->setUnit(UnitKind::tokens);
  // Tokens unit: 100/1000, 1000/1000 and 0, with the calendar switched to tokens as well.
  EXPECT_EQ(bars(), (std::vector<double>{0.1, 1.0, 0.0}));
  EXPECT_EQ(view->findChild<HeatmapView*>()->options().unit, UnitKind::tokens);
  EXPECT_THAT(texts(*view), Contains("일일 토큰 기준"));
  // Kept in the user defaults for the next popover and other readers.
  EXPECT_EQ(UserDefaults(f.defaults.path()).string("menuBarUnit", ""), "tokens");
  auto next = f.make("A", view->data());
  EXPECT_EQ(next->unit(), UnitKind::tokens);

  // The smallest bar still shows 3 pixels.
  const auto rows = next->findChild<QWidget*>("modelCard")->findChildren<ModelRowView*>();
  ASSERT_EQ(rows.size(), 3);
  // A zero model still gets a 3-pixel bar, while the largest fills its whole row.
  EXPECT_EQ(rows.back()->barFillWidth(), 3);
  EXPECT_EQ(rows[1]->barFillWidth(), rows[1]->width());
  EXPECT_EQ(rows[0]->accessibleName().toStdString(), "A a $10.0 · 100 tok · 1회");
}

TEST(PopoverView, ALongHistoryShowsTwentyFourWeeksAndAShortOneFewer) {
  Fixture f;
  UsageSnapshot s = snapshotWith();
  // One day two years back makes the history long enough that the calendar caps at 24 weeks. The
  // maximum stays 80, the busy day's cost, because the old day's 5 is smaller.
  s.days.insert(s.days.begin(), DayUsage{dayKeyBefore(730), 5, 10, 1});
  auto view = f.make("A", {{conn("A", SourceKind::claudeCode, "C")}, {{"A", s}}});
  EXPECT_EQ(view->findChild<HeatmapView*>()->options().weeks, 24);
  EXPECT_EQ(view->findChild<HeatmapView*>()->grid().maximum(), 80);

  s.days = {{dayKeyBefore(3), 5, 10, 1}};
  view->setData({{conn("A", SourceKind::claudeCode, "C")}, {{"A", s}}});
  // With a single day three days back, the calendar shrinks to what historyWeeks reports, which is
  // fewer than 24.
  EXPECT_EQ(view->findChild<HeatmapView*>()->options().weeks, s.historyWeeks(kNow));
  EXPECT_LT(s.historyWeeks(kNow), 24);
}

TEST(PopoverView, UpdateBannerFollowsThePhase) {
  Fixture f;
  const Release release{"v2.0.1", {2, 0, 1}, "https://example.invalid/x.tar.gz"};
  struct Case {
    Phase phase;
    std::vector<std::string> texts;  // empty: no banner
  };
  // An empty text list means no banner is expected: idle, checking and up-to-date all hide it.
  const Case cases[] = {
      {phase::Idle{}, {}},
      {phase::Checking{}, {}},
      {phase::UpToDate{}, {}},
      {phase::Available{release}, {"새 버전 v2.0.1 사용 가능", "현재 v1.9.0", "업데이트"}},
      {phase::Downloading{release, 0.5}, {"v2.0.1 다운로드 중…"}},
      {phase::Installing{release}, {"v2.0.1 설치 중 — 곧 재시작됩니다"}},
      {phase::Failed{"업데이트 실패: 디스크가 가득 찼습니다"},
       {"업데이트 실패: 디스크가 가득 찼습니다", "재시도"}},
  };
  for (const Case& c : cases) {
    PopoverData data{{conn("A", SourceKind::claudeCode, "C")}};
    data.updatePhase = c.phase;
    data.currentVersionText = "1.9.0";
    auto view = f.make("A", data);
    const QWidget* banner = view->findChild<QWidget*>("updateBanner");
    // The phase index is streamed so that a failing case identifies which phase broke.
    EXPECT_EQ(banner != nullptr, !c.texts.empty()) << c.phase.index();
    if (!banner) continue;
    for (const std::string& text : c.texts) EXPECT_THAT(texts(*banner), Contains(text));
  }

  PopoverData data{{conn("A", SourceKind::claudeCode, "C")}};
  data.updatePhase = phase::Available{release};
  auto view = f.make("A", data);
  std::vector<Release> installs;
  QObject::connect(view.get(), &PopoverView::installRequested,
                   [&](const Release& r) { installs.push_back(r); });
  // The install button emits the release from the Available phase unchanged.
  view->findChild<QAbstractButton*>("installButton")->click();
  EXPECT_EQ(installs, std::vector<Release>{release});

  data.updatePhase = phase::Failed{"x"};
  // Switching the same view to Failed through setData makes the retry button emit checkRequested
  // exactly once.
  view->setData(data);
  int checks = 0;
  QObject::connect(view.get(), &PopoverView::checkRequested, [&] { ++checks; });
  view->findChild<QAbstractButton*>("retryButton")->click();
  EXPECT_EQ(checks, 1);
}

TEST(PopoverView, HeaderButtonsAndFooter) {
  Fixture f;
  PopoverData data{{conn("A", SourceKind::claudeCode, "C")}};
  data.lastError = "gjc: database is locked";
  // Seven seconds past 14:00: the label must show the "00" minutes and must not include the "07"
  // seconds.
  data.lastRefresh = kNow + std::chrono::seconds(7);
  auto view = f.make("A", data);
  EXPECT_THAT(texts(*view), Contains("gjc: database is locked"));
  // Hours and minutes only.
  const std::string time = textOf(*view, "lastRefresh");
  EXPECT_THAT(time, HasSubstr("00"));
  EXPECT_THAT(time, Not(HasSubstr("07")));

  int refresh = 0, quit = 0, settings = 0;
  QObject::connect(view.get(), &PopoverView::refreshRequested, [&] { ++refresh; });
  QObject::connect(view.get(), &PopoverView::quitRequested, [&] { ++quit; });
  QObject::connect(view.get(), &PopoverView::showSettingsChanged, [&](bool) { ++settings; });
  view->findChild<QToolButton*>("refreshButton")->click();
  view->findChild<QToolButton*>("quitButton")->click();
  EXPECT_EQ(refresh, 1);
  EXPECT_EQ(quit, 1);
  EXPECT_FALSE(view->showSettings());
  view->findChild<QToolButton*>("settingsButton")->click();
  EXPECT_TRUE(view->showSettings());
  view->findChild<QToolButton*>("settingsButton")->click();  // a fresh button after the rebuild
  EXPECT_FALSE(view->showSettings());
  // Two toggles each emit showSettingsChanged once, whatever their value.
  EXPECT_EQ(settings, 2);
  const auto tooltips = [&] {
    std::vector<std::string> out;
    for (const QToolButton* b : view->findChildren<QToolButton*>())
      out.push_back(b->toolTip().toStdString());
    return out;
  }();
  // Tool buttons, in tree order, are stats, settings, refresh and quit, identified by tooltip
  // because they carry no text.
  EXPECT_EQ(tooltips, (std::vector<std::string>{"전체 통계", "설정", "새로고침", "종료"}));

  data.lastError.reset();
  view->setData(data);
  // Clearing lastError and republishing removes the error text from the tree entirely.
  EXPECT_THAT(texts(*view), Not(Contains("gjc: database is locked")));
}

TEST(PopoverView, IsAsWideAsThePopoverAndNoHigherThanItsLimit) {
  Fixture f;
  std::vector<ModelUsage> models;
  // Thirty models with long identifiers make the content far taller than the popover allows.
  for (int i = 0; i < 30; ++i)
    models.push_back({"model-with-a-rather-long-identifier-" + std::to_string(i),
                      "Model " + std::to_string(i), 100.0 - i, 1000 * (30 - i), i});
  auto tall =
      f.make("A", {{conn("A", SourceKind::claudeCode, "C")}, {{"A", snapshotWith(models)}}});
  // The hint is clamped to 384 wide and 680 high however long the model list grows.
  EXPECT_EQ(tall->sizeHint(), QSize(384, 680));
  // The first-launch popover (introduction and the six offers) fits unscrolled.
  auto small = f.make(std::nullopt, {});
  EXPECT_EQ(small->sizeHint().width(), 384);
  // The width is fixed even for the first-launch popover; its height stays below kMaxHeight.
  EXPECT_LT(small->sizeHint().height(), PopoverView::kMaxHeight);
}

TEST(PopoverView, NewDataKeepsTheCalendarHover) {
  Fixture f;
  PopoverData data{{conn("A", SourceKind::claudeCode, "C")}, {{"A", snapshotWith()}}};
  auto view = f.make("A", data);
  HeatmapView* heatmap = view->findChild<HeatmapView*>();
  // A point 4 px inside the cell in the last week's column, row 1, so the move lands on a day
  // cell.
  const QPointF point = heatmap->grid().cellOrigin(heatmap->options().weeks - 1, 1) + QPointF(4, 4);
  QMouseEvent move(QEvent::MouseMove, point, heatmap->mapToGlobal(point), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(heatmap, &move);
  ASSERT_TRUE(heatmap->hovered());
  data.snapshots["A"].totalCost = 999;
  view->setData(data);
  // Republishing keeps the same HeatmapView instance, which is why its hover state survives new
  // data.
  EXPECT_EQ(view->findChild<HeatmapView*>(), heatmap);
  EXPECT_TRUE(heatmap->hovered());
}

// The gear opens the settings as a page of their own, at its top, with a way
// back; a second press (or "뒤로") returns to the figures.
TEST(PopoverView, TheGearOpensTheSettingsAsAPageAtItsTopAndASecondPressReturns) {
  Fixture f;
  auto view = f.make("A", {{conn("A", SourceKind::claudeCode, "C")}, {{"A", snapshotWith()}}});
  auto* stack = view->findChild<QStackedWidget*>();
  ASSERT_NE(stack, nullptr);
  EXPECT_EQ(stack->currentWidget(), view->figuresPage());
  // The settings card is not created until the page is opened.
  EXPECT_EQ(view->findChild<QWidget*>("settingsCard"), nullptr);

  view->findChild<QToolButton*>("settingsButton")->click();
  QApplication::processEvents();
  ASSERT_TRUE(view->showSettings());
  PopoverPage* page = view->currentPage();
  ASSERT_NE(page, view->figuresPage());
  EXPECT_EQ(stack->currentWidget(), page);
  EXPECT_FALSE(view->figuresPage()->isVisible());
  QWidget* card = page->findChild<QWidget*>("settingsCard");
  ASSERT_NE(card, nullptr);
  EXPECT_TRUE(card->isVisible());
  // A newly opened settings page starts scrolled to the top.
  EXPECT_EQ(page->verticalScrollBar()->value(), 0);
  auto* back = page->findChild<QAbstractButton*>("backButton");
  ASSERT_NE(back, nullptr);
  EXPECT_THAT(back->text().toStdString(), HasSubstr("뒤로"));

  // Scrolled down, back with "뒤로", and opened again: at the top once more.
  view->resize(view->sizeHint());
  QApplication::processEvents();
  ASSERT_GT(page->verticalScrollBar()->maximum(), 0);
  page->verticalScrollBar()->setValue(page->verticalScrollBar()->maximum());
  back->click();
  QApplication::processEvents();
  EXPECT_FALSE(view->showSettings());
  EXPECT_EQ(stack->currentWidget(), view->figuresPage());
  // Going back removes the settings card again, so reopening builds a fresh page whose scroll is
  // back at 0.
  EXPECT_EQ(view->findChild<QWidget*>("settingsCard"), nullptr);
  view->findChild<QToolButton*>("settingsButton")->click();
  QApplication::processEvents();
  EXPECT_EQ(view->currentPage()->verticalScrollBar()->value(), 0);
  view->findChild<QToolButton*>("settingsButton")->click();
  EXPECT_FALSE(view->showSettings());
  EXPECT_EQ(stack->currentWidget(), view->figuresPage());
}

// A publication changes the figures of the widgets that are there: the same
// cards, rows and calendar, the figures page's scroll position kept; rows
// come and go only with the set of models.
TEST(PopoverView, APublicationUpdatesTheSameWidgetsAndKeepsTheScrollPosition) {
  Fixture f;
  std::vector<ModelUsage> models;
  // Twelve rows make the figures page tall enough to scroll past 100.
  for (int i = 0; i < 12; ++i)
    models.push_back({"m" + std::to_string(i), "M" + std::to_string(i), 10.0 - i, 1000, 1});
  PopoverData data{{conn("A", SourceKind::claudeCode, "C")}, {{"A", snapshotWith(models)}}};
  auto view = f.make("A", data);
  view->resize(view->sizeHint());
  QApplication::processEvents();
  QScrollBar* bar = view->figuresPage()->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 100);
  bar->setValue(100);
  const QWidget* total = cardTitled(*view, "전체 사용량");
  const QLabel* value = total->findChild<QLabel*>("value");
  const auto rows = view->findChild<QWidget*>("modelCard")->findChildren<ModelRowView*>();
  const HeatmapView* heatmap = view->findChild<HeatmapView*>();

  data.snapshots["A"].totalCost = 999;
  data.snapshots["A"].models[0].cost = 50;
  data.lastRefresh = kNow;
  view->setData(data);
  QApplication::processEvents();
  EXPECT_EQ(cardTitled(*view, "전체 사용량"), total);
  // The value label, not just its card, is the same object and now reads "$999".
  EXPECT_EQ(value->text().toStdString(), "$999");
  // Same rows in the same order, with their row data replaced: the first model's cost becomes 50.
  EXPECT_EQ(view->findChild<QWidget*>("modelCard")->findChildren<ModelRowView*>(), rows);
  EXPECT_EQ(rows[0]->row().model.cost, 50);
  EXPECT_EQ(view->findChild<HeatmapView*>(), heatmap);
  // The figures page keeps the position it was scrolled to before the publication.
  EXPECT_EQ(bar->value(), 100);

  // Two models fewer: the rows that stay are the same ones.
  data.snapshots["A"].models.resize(10);
  view->setData(data);
  QApplication::processEvents();
  const auto fewer = view->findChild<QWidget*>("modelCard")->findChildren<ModelRowView*>();
  ASSERT_EQ(fewer.size(), 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(fewer[i], rows[i]);
}

// What went wrong with the user's files is said under the header, on every
// page, until it is over; a damaged settings file replaces the introduction.
TEST(PopoverView, FailedWritesAndAKeptAsideSettingsFileAreSaidUnderTheHeader) {
  Fixture f;
  PopoverData data{{conn("A", SourceKind::claudeCode, "C")}};
  // Built directly, not through make, to pass a home directory; paths under it are shown with "~",
  // other paths in full.
  auto view = std::make_unique<PopoverView>(
      "A", data,
      PopoverView::Context{
          .defaults = &f.defaults, .clock = [] { return kNow; }, .home = "/home/ann"});
  view->show();
  QApplication::processEvents();
  // The failure line exists from the start, hidden until a failure is published.
  EXPECT_EQ(view->findChild<QWidget*>("writeFailure")->isVisible(), false);
  struct Case {
    WriteProblems::Kind kind;
    std::string folder;
    std::string line;
  };
  const Case cases[] = {
      {WriteProblems::Kind::settings, "/home/ann/.config/Brimvale",
       "설정을 저장하지 못했습니다: ~/.config/Brimvale"},
      {WriteProblems::Kind::photo, "/home/ann/.local/share/Brimvale/icons",
       "사진을 저장하지 못했습니다: ~/.local/share/Brimvale/icons"},
      {WriteProblems::Kind::exchange, "/srv/x", "위젯 데이터를 저장하지 못했습니다: /srv/x"},
  };
  for (const Case& c : cases) {
    data.writeFailure = WriteProblems::Failure{c.kind, c.folder};
    view->setData(data);
    QApplication::processEvents();
    const QWidget* line = view->findChild<QWidget*>("writeFailure");
    ASSERT_TRUE(line->isVisible());
    EXPECT_THAT(texts(*line), Contains(c.line));
    view->setShowSettings(true);
    // The line sits under the header rather than on a page, so it stays visible when the settings
    // page is shown.
    EXPECT_TRUE(line->isVisible()) << "on the settings page too";
    view->setShowSettings(false);
  }
  data.writeFailure.reset();
  view->setData(data);
  // isVisibleTo checks that the line is hidden relative to the view itself.
  EXPECT_FALSE(view->findChild<QWidget*>("writeFailure")->isVisibleTo(view.get()));

  PopoverData damaged;
  damaged.settingsKeptAside = "/home/ann/.config/Brimvale/defaults.json.unreadable";
  // A kept-aside settings file with no connections: the banner names only the file name, not the
  // full path.
  auto first = f.make(std::nullopt, damaged);
  const QWidget* banner = first->findChild<QWidget*>("keptAsideBanner");
  ASSERT_TRUE(banner && banner->isVisible());
  EXPECT_THAT(texts(*banner),
              Contains("설정 파일을 읽지 못해 따로 보관했습니다: defaults.json.unreadable. 설정은 "
                       "처음 상태로 시작합니다 — AI를 다시 연결하세요."));
  // The banner takes the introduction's place, while the connect card is still offered.
  EXPECT_FALSE(first->findChild<QWidget*>("introduction")->isVisible());
  EXPECT_TRUE(first->findChild<QWidget*>("connectCard")->isVisible());
}

}  // namespace
}  // namespace brimvale
