#include "collection/window_pace.h"

#include <gtest/gtest.h>

#include "collection/usage_store.h"

namespace brimvale {
namespace {

using std::chrono::hours;
using std::chrono::minutes;

Time utc(const char* text) { return *parseISO8601(text); }
const Time kNow = utc("2026-03-05T12:00:00Z");

struct PaceCase {
  const char* name;
  LimitWindow window;
  std::deque<WindowReading> readings;
  std::optional<Seconds> length;
  std::optional<WindowPace> expected;
};

LimitWindow fiveHour(double used, Time resetsAt, std::optional<Time> asOf = std::nullopt) {
  return LimitWindow{"5h", "Claude 5 Hour", used, resetsAt, asOf};
}

TEST(WindowPace, Table) {
  const Seconds five = hours(5);
  const Time resetIn2h = kNow + hours(2);  // began three hours ago
  const std::vector<PaceCase> cases = {
      // Half an hour in, a fifth used: the average since it began runs out in two hours.
      {"young window",
       fiveHour(0.2, kNow + minutes(270)),
       {},
       five,
       WindowPace{0.1, 0.2, kNow + hours(2)}},
      // 0.4 an hour ago, 0.7 now: 0.3 an hour, an hour left (the average since
      // the window began, 0.7 in three hours, would say 77 minutes).
      {"steady rate over the last hour",
       fiveHour(0.7, resetIn2h),
       {{kNow - minutes(60), 0.4, resetIn2h}, {kNow - minutes(30), 0.55, resetIn2h}},
       five,
       WindowPace{0.6, 0.7, kNow + hours(1)}},
      {"steady rate that lasts until the reset",
       fiveHour(0.5, resetIn2h),
       {{kNow - minutes(60), 0.4, resetIn2h}},
       five,
       WindowPace{0.6, 0.5, std::nullopt}},
      // 0.4 in two hours of five: the rest exactly at the reset.
      {"reaching the limit just as it resets lasts",
       fiveHour(0.4, kNow + hours(3)),
       {},
       five,
       WindowPace{0.4, 0.4, std::nullopt}},
      {"rate zero",
       fiveHour(0.5, resetIn2h),
       {{kNow - minutes(60), 0.5, resetIn2h}},
       five,
       WindowPace{0.6, 0.5, std::nullopt}},
      {"nothing used yet", fiveHour(0, resetIn2h), {}, five, WindowPace{0.6, 0, std::nullopt}},
      {"already full: reached when read",
       fiveHour(1.0, resetIn2h, kNow - minutes(5)),
       {},
       five,
       WindowPace{0.6, 1.0, kNow - minutes(5)}},
      {"reset passed", fiveHour(0.9, kNow - minutes(1)), {}, five, std::nullopt},
      {"unknown length",
       LimitWindow{"1m", "Other", 0.5, resetIn2h, {}},
       {},
       std::nullopt,
       std::nullopt},
      {"no reset time",
       LimitWindow{"5h", "Claude 5 Hour", 0.5, std::nullopt, {}},
       {},
       five,
       std::nullopt},
      {"stale window", fiveHour(0.5, resetIn2h, kNow - minutes(20)), {}, five, std::nullopt},
      {"reset further away than the window is long",
       fiveHour(0.5, kNow + hours(6)),
       {},
       five,
       std::nullopt},
      // Readings of the previous period and of the last ten minutes say nothing
      // about this one: the average since the window began (0.75 in 3 h).
      {"readings of another period are passed over",
       fiveHour(0.75, resetIn2h),
       {{kNow - minutes(50), 0.95, kNow - minutes(185)}, {kNow - minutes(5), 0.74, resetIn2h}},
       five,
       WindowPace{0.6, 0.75, kNow + hours(1)}},
  };
  for (const PaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto pace = windowPace(c.window, c.length, c.readings, kNow);
    ASSERT_EQ(pace.has_value(), c.expected.has_value());
    if (!pace) continue;
    EXPECT_NEAR(pace->elapsedFraction, c.expected->elapsedFraction, 1e-9);
    EXPECT_DOUBLE_EQ(pace->usedFraction, c.expected->usedFraction);
    ASSERT_EQ(pace->projectedFullAt.has_value(), c.expected->projectedFullAt.has_value());
    if (pace->projectedFullAt) {
      EXPECT_LE(std::chrono::abs(*pace->projectedFullAt - *c.expected->projectedFullAt),
                std::chrono::seconds(1));
    }
  }
}

TEST(WindowPace, Lengths) {
  const LimitWindow week{"7d", "Cursor Monthly", 0.3, utc("2026-03-31T00:00:00Z"), {}};
  EXPECT_EQ(windowLength(LimitWindow{"5h", "", 0, {}, {}}, ProviderKind::claude), hours(5));
  EXPECT_EQ(windowLength(week, ProviderKind::claude), hours(24 * 7));
  // Cursor's "7d" is the billing month: the month before its reset (March 31
  // back to the last day of February) or the period the billing names.
  EXPECT_EQ(windowLength(week, ProviderKind::cursor), hours(24 * 31));
  CursorBilling billing{30, utc("2026-03-10T00:00:00Z"), utc("2026-04-10T00:00:00Z"), kNow};
  EXPECT_EQ(windowLength(week, ProviderKind::cursor, billing), hours(24 * 31));
  billing.periodStart = utc("2026-03-20T00:00:00Z");
  EXPECT_EQ(windowLength(week, ProviderKind::cursor, billing), hours(24 * 21));
  EXPECT_EQ(
      windowLength(LimitWindow{"7d", "", 0, utc("2026-03-30T00:00:00Z"), {}}, ProviderKind::cursor),
      hours(24 * 30));  // from February 28
  EXPECT_EQ(windowLength(LimitWindow{"month", "", 0, {}, {}}, ProviderKind::cursor), std::nullopt);
}

TEST(WindowReadings, KeepsOnePeriodOfTheLastTwoHours) {
  WindowReadings readings;
  const Time reset = kNow + hours(3);
  readings.add("claude/5h", {kNow - hours(3), 0.1, reset}, kNow);  // too old to keep
  readings.add("claude/5h", {kNow - minutes(30), 0.3, reset}, kNow);
  readings.add("claude/5h", {kNow - minutes(30), 0.3, reset}, kNow);  // the same figure again
  readings.add("claude/5h", {kNow, 0.4, reset + std::chrono::seconds(20)}, kNow);
  EXPECT_EQ(readings.of("claude/5h").size(), 2u);
  // A new period starts afresh.
  readings.add("claude/5h", {kNow + hours(4), 0.05, reset + hours(5)}, kNow + hours(4));
  ASSERT_EQ(readings.of("claude/5h").size(), 1u);
  EXPECT_DOUBLE_EQ(readings.of("claude/5h").front().usedFraction, 0.05);
}

}  // namespace
}  // namespace brimvale
