// The pace line under a window's gauge and the notification settings' lines.

#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

#include "collection/notification_settings.h"
#include "platform/atomic_file.h"
#include "platform/user_defaults.h"
#include "support/test_env.h"
#include "views/limit_alert_settings.h"
#include "views/popover_lines.h"
#include "views/popover_view.h"

namespace brimvale {
namespace {

using std::chrono::days;
using std::chrono::hours;
using std::chrono::minutes;

// 14:00 in Berlin, made after main() pinned the zone.
Time afternoon() { return startOfLocalDay(CivilDate{2026, 3, 5}) + hours(14); }

// Each row is a WindowPace: elapsed fraction, a second fraction, and an optional time the limit is
// reached. The time shows as a clock time later today, with a next-day prefix for early tomorrow,
// or as month and day for later dates. No time means the limit holds until the reset; a past time
// means it has already been reached.
TEST(PaceLine, Texts) {
  const Time kNow = afternoon();
  const struct {
    WindowPace pace;
    std::string expected;
  } rows[] = {
      {{0.42, 0.6, kNow + hours(2) + minutes(40)}, "경과 42% · 이 속도면 16:40에 한도 도달"},
      {{0.42, 0.6, kNow + hours(12)}, "경과 42% · 이 속도면 내일 02:00에 한도 도달"},
      {{0.3, 0.6, kNow + days(3)}, "경과 30% · 이 속도면 3월 8일 14:00에 한도 도달"},
      {{0.5, 0.3, std::nullopt}, "경과 50% · 이 속도면 초기화까지 충분해요"},
      {{0.7, 1.0, kNow - minutes(3)}, "경과 70% · 한도 도달"},
  };
  for (const auto& row : rows) EXPECT_EQ(popover::paceLine(row.pace, kNow), row.expected);
  // Paces are keyed by connection id, then by window key. A miss on either key gives no line.
  WindowPaces paces;
  paces["A"]["5h"] = rows[0].pace;
  EXPECT_EQ(popover::paceLine(paces, "A", "5h", kNow), rows[0].expected);
  EXPECT_EQ(popover::paceLine(paces, "A", "7d", kNow), std::nullopt);
  EXPECT_EQ(popover::paceLine(paces, "B", "5h", kNow), std::nullopt);
}

// A label of the card whose title label reads `title`.
std::string lineOf(const QWidget& root, const std::string& title, const char* line) {
  for (const QLabel* label : root.findChildren<QLabel*>("title")) {
    if (label->text().toStdString() != title) continue;
    const QLabel* found = label->parentWidget()->findChild<QLabel*>(line);
    return found ? found->text().toStdString() : "<none>";
  }
  return "<no card>";
}

TEST(PaceLine, ShownUnderTheGaugeOfItsWindow) {
  const Time kNow = afternoon();
  test::TempDir dir;
  UserDefaults defaults(dir / "defaults.json");
  UsageSnapshot s;
  s.generatedAt = kNow;
  s.limits = std::vector<LimitWindow>{{"5h", "5h", 0.81, kNow + hours(2), kNow},
                                      {"7d", "7d", 0.4, kNow + days(3), kNow}};
  PopoverData data{{AIConnection{"A", SourceKind::claudeCode, "C", "D97757", "session", "app"}},
                   {{"A", s}}};
  // The 5h window's card is titled session usage and the 7d window's weekly usage. Each shows the
  // pace stored under its key.
  data.paces["A"]["5h"] = WindowPace{0.6, 0.81, kNow + minutes(50)};
  data.paces["A"]["7d"] = WindowPace{0.57, 0.4, std::nullopt};
  PopoverView::Context context;
  context.defaults = &defaults;
  context.clock = [kNow] { return kNow; };
  PopoverView view("A", data, context);
  EXPECT_EQ(lineOf(view, "세션 사용량", "pace"), "경과 60% · 이 속도면 14:50에 한도 도달");
  EXPECT_EQ(lineOf(view, "주간 사용량", "pace"), "경과 57% · 이 속도면 초기화까지 충분해요");

  // A Cursor month card keeps its local estimate under the pace.
  s.weekCost = 3;
  // For a Cursor connection, the 7d window appears as a monthly limit card. Its note shows
  // weekCost as a local estimate, here $3.00.
  data = PopoverData{{AIConnection{"B", SourceKind::cursor, "Cu", "6B7899", "week", "app"}},
                     {{"B", s}}};
  data.paces["B"]["7d"] = WindowPace{0.5, 0.4, std::nullopt};
  view.setData(data);
  EXPECT_EQ(lineOf(view, "월간 한도", "pace"), "경과 50% · 이 속도면 초기화까지 충분해요");
  EXPECT_EQ(lineOf(view, "월간 한도", "note"), "로컬 추정 $3.00 · Cursor 한도와 별개");
  // Without a pace, no line.
  view.setData(PopoverData{data.connections, data.snapshots});
  EXPECT_EQ(lineOf(view, "월간 한도", "pace"), "<none>");
}

// An open popover keeps its widgets on refresh: the pace line and the wait
// notice change their text in place, and come and go without a rebuild.
TEST(PaceLine, PaceAndWaitLinesChangeInPlace) {
  const Time kNow = afternoon();
  test::TempDir dir;
  UserDefaults defaults(dir / "defaults.json");
  UsageSnapshot s;
  s.generatedAt = kNow;
  // Read 20 minutes ago: old enough for the wait to be said.
  s.limits = std::vector<LimitWindow>{{"5h", "5h", 0.81, kNow + hours(2), kNow - minutes(20)},
                                      {"7d", "7d", 0.4, kNow + days(3), kNow - minutes(20)}};
  PopoverData data{{AIConnection{"A", SourceKind::claudeCode, "C", "D97757", "session", "app"}},
                   {{"A", s}}};
  data.paces["A"]["5h"] = WindowPace{0.6, 0.81, kNow + minutes(50)};
  PopoverView::Context context;
  context.defaults = &defaults;
  context.clock = [kNow] { return kNow; };
  PopoverView view("A", data, context);
  // Looks the label up anew each time. Comparing the result with the first pointer proves setData
  // kept the same widget.
  auto paceLabel = [&] {
    for (QLabel* title : view.findChildren<QLabel*>("title"))
      if (title->text() == "세션 사용량") return title->parentWidget()->findChild<QLabel*>("pace");
    return static_cast<QLabel*>(nullptr);
  };
  QLabel* pace = paceLabel();
  ASSERT_NE(pace, nullptr);
  QLabel* notice = view.findChild<QLabel*>("limitWaitNotice");
  ASSERT_NE(notice, nullptr);
  // The wait notice exists from the start and is only hidden while there is no wait.
  EXPECT_TRUE(notice->isHidden());

  data.paces["A"]["5h"] = WindowPace{0.7, 0.81, std::nullopt};
  // A Claude probe wait ending 9 minutes after now shows the notice with 9 minutes.
  data.probeWaits.claude = ProbeWait{kNow + minutes(9), true};
  view.setData(data);
  EXPECT_EQ(paceLabel(), pace);
  EXPECT_EQ(pace->text().toStdString(), "경과 70% · 이 속도면 초기화까지 충분해요");
  EXPECT_EQ(view.findChild<QLabel*>("limitWaitNotice"), notice);
  EXPECT_FALSE(notice->isHidden());
  EXPECT_EQ(notice->text().toStdString(), "서비스가 잠시 기다려 달라고 해 9분 후 다시 확인해요");

  // The wait is over and the pace gone: the notice hides, the pace line goes.
  data.paces.clear();
  data.probeWaits = {};
  view.setData(data);
  EXPECT_TRUE(notice->isHidden());
  // The pace label is removed, not just hidden, once the pace is gone.
  EXPECT_EQ(paceLabel(), nullptr);
}

TEST(LimitAlertSettings, ThresholdTexts) {
  // Commas or spaces separate the values, and a trailing % is allowed. The result is sorted and
  // duplicates are dropped.
  EXPECT_EQ(parseThresholdText("80, 90, 100"), (std::vector<int>{80, 90, 100}));
  EXPECT_EQ(parseThresholdText(" 95 70,70 "), (std::vector<int>{70, 95}));
  EXPECT_EQ(parseThresholdText("85%, 95%"), (std::vector<int>{85, 95}));
  // The whole text is refused when any part is not a whole number from 1 to 100, and when nothing
  // is left after splitting.
  for (const char* bad : {"", " , ", "abc", "80, 101", "0", "80.5", "-80", "80x", "1000"})
    EXPECT_EQ(parseThresholdText(bad), std::nullopt) << bad;
  EXPECT_EQ(thresholdText({80, 90, 100}), "80, 90, 100");
}

TEST(LimitAlertSettings, SavesWhatTheUserSetsAndPutsBackWhatCannotBeRead) {
  test::TempDir dir;
  const std::string path = dir / "defaults.json";
  UserDefaults defaults(path);
  LimitAlertSettings panel(defaults);
  // A fresh defaults file shows alerts on, with thresholds 80, 90, 100.
  EXPECT_TRUE(panel.enabledSwitch()->isChecked());
  EXPECT_EQ(panel.thresholdField()->text().toStdString(), "80, 90, 100");

  panel.thresholdField()->setText("95, 70");
  // Emitted by hand, as when the user leaves the field. The parsed list is saved, and the field is
  // rewritten in sorted order.
  emit panel.thresholdField()->editingFinished();
  EXPECT_EQ(NotificationSettings::load(UserDefaults(path)).thresholds, (std::vector<int>{70, 95}));
  EXPECT_EQ(panel.thresholdField()->text().toStdString(), "70, 95");

  panel.thresholdField()->setText("lots");
  emit panel.thresholdField()->editingFinished();
  // Text that cannot be read is not saved, and the field returns to the last saved thresholds.
  EXPECT_EQ(panel.thresholdField()->text().toStdString(), "70, 95");

  // Unchecking saves straight away and disables the threshold field; the saved thresholds are
  // kept.
  panel.enabledSwitch()->setChecked(false);
  EXPECT_FALSE(panel.thresholdField()->isEnabled());
  EXPECT_EQ(NotificationSettings::load(UserDefaults(path)),
            (NotificationSettings{false, {70, 95}}));
  // Another start shows what was saved.
  LimitAlertSettings again(defaults);
  EXPECT_FALSE(again.enabledSwitch()->isChecked());
  EXPECT_EQ(again.thresholdField()->text().toStdString(), "70, 95");
}

}  // namespace
}  // namespace brimvale
