// The popover's line under the cards while a provider is not being asked.

#include <gtest/gtest.h>

#include "views/popover_lines.h"

namespace brimvale {
namespace {

using namespace std::chrono_literals;

// A fixed clock makes each window age and each remaining wait in the cases below exact.
const Time kNow = *parseISO8601("2026-06-10T12:00:00Z");

// The first window's as-of time varies per case, while the second is always one minute old, so
// whether the line appears depends only on the first window's age.
UsageSnapshot withWindows(std::optional<Time> asOf) {
  UsageSnapshot s;
  s.limits = std::vector<LimitWindow>{{"5h", "Claude 5 Hour", 0.4, kNow + 2h, asOf},
                                      {"7d", "Claude 7 Day", 0.6, kNow + 72h, kNow - 1min}};
  return s;
}

TEST(PopoverWaitNotice, OnlyWindowsOlderThanAQuarterHourUnderAWaitGetTheLine) {
  // Nine and a half minutes remain, and the expected line gives 9, so the shown minutes are
  // rounded down.
  const ProbeWait asked{kNow + 9min + 30s, true};
  const ProbeWait failing{kNow + 20min, false};
  struct Case {
    const char* name;
    UsageSnapshot snapshot;
    std::optional<ProbeWait> wait;
    std::string line;
  };
  // A window 16 minutes old gets the line and one exactly 15 minutes old does not, so the age must
  // be strictly greater. A wait ending exactly at kNow counts as over, and a window with no time,
  // or no windows at all, never shows the line.
  const Case cases[] = {
      {"asked to wait", withWindows(kNow - 16min), asked,
       "서비스가 잠시 기다려 달라고 해 9분 후 다시 확인해요"},
      {"no usable answer", withWindows(kNow - 40min), failing,
       "서비스에 연결되지 않아 20분 후 다시 시도해요"},
      {"not waiting", withWindows(kNow - 40min), std::nullopt, ""},
      {"the wait is over", withWindows(kNow - 40min), ProbeWait{kNow, true}, ""},
      {"windows still fresh", withWindows(kNow - 15min), asked, ""},
      {"windows without a time", withWindows(std::nullopt), asked, ""},
      {"no windows", UsageSnapshot{}, asked, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(popover::waitNotice(c.snapshot, c.wait, kNow), c.line) << c.name;
}

}  // namespace
}  // namespace brimvale
