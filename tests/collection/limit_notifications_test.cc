/*
 * Drives LimitNotifications with connections' snapshots and a fake notifier, checking which
 * threshold notifications it sends for a five-hour window as readings arrive over time. Each
 * observe call gets the current snapshots, settings and clock. What was already sent per window is
 * kept in a state file, so a new instance on the same path picks it up. Also checks how leniently
 * that state file and the NotificationSettings stored in user defaults are read back.
 */
#include "collection/limit_notifications.h"

#include <gtest/gtest.h>

#include "platform/atomic_file.h"
#include "support/fake_notifier.h"
#include "support/test_env.h"

namespace brimvale {
namespace {

using std::chrono::hours;
using std::chrono::minutes;

// The parse result is dereferenced unchecked, so only valid timestamps may be passed.
Time utc(const char* text) { return *parseISO8601(text); }
const Time kStart = utc("2026-03-05T09:00:00Z");  // 10:00 in Berlin
const Time kReset = utc("2026-03-05T13:30:00Z");  // 14:30 in Berlin

AIConnection claudeCode() {
  AIConnection c = newConnection(SourceKind::claudeCode);
  c.colorHex = "D97757";
  c.name = "Claude Code";
  return c;
}

// One publication: the 5-hour window at `used`, read `age` before `now`.
struct Reading {
  Time now;
  double used;
  std::optional<Time> resetsAt = kReset;
  minutes age = minutes(0);
  bool restartBefore = false;  // a new program start reads the state file
};

// Wraps one reading as a single 5h window keyed by the connection's id, with asOf set age before
// now so that stale readings can be built.
std::map<std::string, UsageSnapshot> snapshotsWith(const AIConnection& c, const Reading& r) {
  UsageSnapshot s;
  s.provider = "claude";
  s.limits = std::vector<LimitWindow>{
      LimitWindow{"5h", "Claude 5 Hour", r.used, r.resetsAt, r.now - r.age}};
  return {{c.id, s}};
}

struct Case {
  const char* name;
  std::vector<Reading> readings;
  std::vector<std::string> summaries;  // every notification sent, in order
};

TEST(LimitNotifications, Table) {
  test::ScopedTimeZone zone("Europe/Berlin");
  // The following period's reset, 18:30 UTC, which shows as 19:30 in Berlin in the next-period
  // case.
  const Time next = kReset + hours(5);
  // With default settings the thresholds are 80, 90 and 100. A reading notifies only for the
  // highest threshold it crosses that was not yet sent this period, so 0.92 after 0.95 and 0.86
  // after 0.85 stay silent, and 0.99 stays below 100. Readings 16 or 20 minutes old are ignored,
  // but one 2 minutes old is not. Without a reset time, the summary has no time suffix.
  const std::vector<Case> cases = {
      {"80, 90 and 100 % give one each",
       {{kStart, 0.5},
        {kStart + minutes(10), 0.81},
        {kStart + minutes(20), 0.9},
        {kStart + minutes(30), 1.0}},
       {"Claude 5 Hour 80 % — 14:30에 초기화", "Claude 5 Hour 90 % — 14:30에 초기화",
        "Claude 5 Hour 100 % — 14:30에 초기화"}},
      {"a repeat reading gives none",
       {{kStart, 0.85},
        {kStart + minutes(1), 0.85},
        {kStart + minutes(2), 0.86, kReset, minutes(2)}},
       {"Claude 5 Hour 80 % — 14:30에 초기화"}},
      {"a jump past two thresholds says the higher one once",
       {{kStart, 0.2}, {kStart + minutes(5), 0.95}, {kStart + minutes(6), 0.92}},
       {"Claude 5 Hour 90 % — 14:30에 초기화"}},
      {"a stale window gives none",
       {{kStart, 0.95, kReset, minutes(20)}, {kStart + minutes(1), 0.97, kReset, minutes(16)}},
       {}},
      {"a restart remembers what was sent",
       {{kStart, 0.92},
        {kStart + minutes(1), 0.92, kReset, minutes(0), true},
        {kStart + minutes(2), 0.99, kReset, minutes(0), true}},
       {"Claude 5 Hour 90 % — 14:30에 초기화"}},
      {"a reset after 90 % says it is available again, once",
       {{kStart, 0.93},
        {kReset + minutes(10), 0.02, next},
        {kReset + minutes(11), 0.03, next, minutes(0), true}},
       {"Claude 5 Hour 90 % — 14:30에 초기화", "Claude 5 Hour 다시 사용 가능"}},
      {"a reset after less than 90 % stays quiet",
       {{kStart, 0.85}, {kReset + minutes(10), 0.02, next}},
       {"Claude 5 Hour 80 % — 14:30에 초기화"}},
      {"the next period warns again, with its own reset time",
       {{kStart, 0.85}, {kReset + minutes(10), 0.81, next}},
       {"Claude 5 Hour 80 % — 14:30에 초기화", "Claude 5 Hour 80 % — 19:30에 초기화"}},
      {"a stale window after the reset says nothing yet",
       {{kStart, 0.95}, {kReset + minutes(30), 0.0, next, minutes(20)}},
       {"Claude 5 Hour 90 % — 14:30에 초기화"}},
      // Without reset times only a drop that nothing but a reset explains counts.
      {"a window without reset times resets when its share drops",
       {{kStart, 0.95, std::nullopt},
        {kStart + hours(1), 0.9, std::nullopt},
        {kStart + hours(2), 0.1, std::nullopt}},
       {"Claude 5 Hour 90 %", "Claude 5 Hour 다시 사용 가능"}},
  };
  const AIConnection c = claudeCode();
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    // A fresh home per case keeps one case's state file from silencing the next.
    test::TempDir home;
    test::FakeNotifier notifier;
    const std::string path = LimitNotifications::statePathFor(home.path());
    // It is held by pointer so that a restart can replace it with a new instance that reads the
    // same state file.
    auto notifications = std::make_unique<LimitNotifications>(notifier, path);
    for (const Reading& r : tc.readings) {
      if (r.restartBefore) notifications = std::make_unique<LimitNotifications>(notifier, path);
      notifications->observe({c}, snapshotsWith(c, r), NotificationSettings{}, r.now);
    }
    std::vector<std::string> summaries;
    for (const Notification& n : notifier.sent) summaries.push_back(n.summary);
    EXPECT_EQ(summaries, tc.summaries);
  }
}

TEST(LimitNotifications, ToolNameSharedWindowsAndSettings) {
  test::ScopedTimeZone zone("Europe/Berlin");
  test::TempDir home;
  test::FakeNotifier notifier;
  LimitNotifications notifications(notifier, LimitNotifications::statePathFor(home.path()));
  AIConnection code = claudeCode();
  AIConnection gjc = newConnection(SourceKind::gjc);
  gjc.colorHex = "112233";
  gjc.name = "gjc";
  Reading r{kStart, 0.84};
  auto snapshots = snapshotsWith(code, r);
  // Both connections carry the same provider and window, and the single notification below shows
  // they share one window state.
  snapshots[gjc.id] = snapshots[code.id];

  NotificationSettings off;
  off.enabled = false;
  // While disabled, nothing is sent and nothing is recorded as sent, so the enabled call below
  // still fires.
  notifications.observe({code, gjc}, snapshots, off, kStart);
  EXPECT_TRUE(notifier.sent.empty());

  // Two connections showing the same Claude window: one notification, with
  // the first one's name and the share used.
  NotificationSettings own;
  // At 0.84 only 50 is crossed, so the summary names 50 rather than 85, and the body rounds the
  // share to 84%.
  own.thresholds = {50, 85};
  notifications.observe({code, gjc}, snapshots, own, kStart);
  ASSERT_EQ(notifier.sent.size(), 1u);
  EXPECT_EQ(notifier.sent[0].summary, "Claude 5 Hour 50 % — 14:30에 초기화");
  EXPECT_EQ(notifier.sent[0].body, "Claude Code · 사용량 84%");
}

TEST(LimitNotifications, UnreadableStateFileIsNone) {
  test::TempDir home;
  test::FakeNotifier notifier;
  const std::string path = LimitNotifications::statePathFor(home.path());
  // Each of these files is rejected whole: a lastReadAt that is not a timestamp string, text that
  // is not JSON, a space-padded object, and a top-level array.
  for (const std::string& bytes :
       {std::string("{\"windows\": {\"claude/5h\": {\"lastReadAt\": 5, \"sent\": [90]}}}"),
        std::string("not json"), std::string(300 * 1024, ' ') + "{}", std::string("[1,2]")}) {
    ASSERT_TRUE(createDirectories(path.substr(0, path.rfind('/'))));
    ASSERT_TRUE(writeFileAtomically(path, bytes));
    LimitNotifications notifications(notifier, path);
    EXPECT_TRUE(notifications.state().empty());
  }
  // A good entry beside a bad one survives, with its thresholds cleaned.
  ASSERT_TRUE(
      writeFileAtomically(path, R"({"windows": {"claude/5h": {"lastReadAt": "2026-03-05T09:00:00Z",
                "sent": [90, "80", 80, 500, 90]}, "gpt/7d": {"sent": [80]}}})"));
  // The gpt/7d entry, which has no lastReadAt, is dropped. claude/5h keeps its numbers sorted and
  // without duplicates, minus the string and 500, so [90, "80", 80, 500, 90] becomes {80, 90}.
  LimitNotifications notifications(notifier, path);
  ASSERT_EQ(notifications.state().size(), 1u);
  EXPECT_EQ(notifications.state().at("claude/5h").sent, (std::vector<int>{80, 90}));
}

TEST(NotificationSettings, LenientWithDefaults) {
  test::TempDir home;
  const std::string path = home / "defaults.json";
  struct Row {
    const char* json;
    NotificationSettings expected;
  };
  // Each setting falls back to its default on its own. A non-boolean switch leaves notifications
  // on, while a threshold list with a fraction, a zero, no entries or a non-array is replaced
  // whole by the default. Whole-valued numbers like 75.0 are accepted, and kept lists are sorted
  // without duplicates.
  const std::vector<Row> rows = {
      {"{}", {}},
      {R"({"limitNotifications": false, "limitThresholds": [95, 50, 95]})", {false, {50, 95}}},
      {R"({"limitNotifications": "no", "limitThresholds": [75.0]})", {true, {75}}},
      {R"({"limitThresholds": [80, 90.5]})", {}},
      {R"({"limitThresholds": [0, 90]})", {}},
      {R"({"limitThresholds": []})", {}},
      {R"({"limitThresholds": "80,90"})", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.json);
    ASSERT_TRUE(writeFileAtomically(path, row.json));
    EXPECT_EQ(NotificationSettings::load(UserDefaults(path)), row.expected);
  }
  UserDefaults defaults(path);
  // Saving, then loading through a new UserDefaults on the same file, round-trips both fields.
  ASSERT_TRUE((NotificationSettings{false, {60, 100}}.save(defaults)));
  EXPECT_EQ(NotificationSettings::load(UserDefaults(path)),
            (NotificationSettings{false, {60, 100}}));
}

}  // namespace
}  // namespace brimvale
