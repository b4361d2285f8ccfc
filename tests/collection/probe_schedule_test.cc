// The pace of the providers' requests: the timer's 60 s, the 15 s floor of a
// manual refresh, Retry-After and its cap, the doubling wait after failures
// and its reset, and figures that go once their window has reset.

#include "collection/probe_schedule.h"

#include <gtest/gtest.h>

namespace brimvale {
namespace {

using namespace std::chrono_literals;
using Kind = ProbeOutcome::Kind;

const Time kStart = *parseISO8601("2026-06-10T12:00:00Z");

ProbeOutcome outcome(Kind kind, std::optional<std::chrono::seconds> retryAfter = std::nullopt) {
  return ProbeOutcome{kind, retryAfter};
}

// The earliest whole second after `from` at which trigger may ask.
std::chrono::seconds nextAsk(const ProbeSchedule& s, RefreshTrigger trigger, Time from) {
  for (auto t = 0s; t <= 3h; t += 1s)
    if (s.mayAsk(trigger, from + t)) return t;
  return -1s;
}

TEST(ProbeSchedule, RecordsNeverAskTheTimerKeepsItsPaceAndAManualRefreshItsFloor) {
  ProbeSchedule s;
  EXPECT_FALSE(s.mayAsk(RefreshTrigger::records, kStart));
  EXPECT_TRUE(s.mayAsk(RefreshTrigger::manual, kStart));  // the start asks at once
  EXPECT_TRUE(s.mayAsk(RefreshTrigger::timer, kStart));
  s.asked(kStart, outcome(Kind::ok), kStart + 1s);

  EXPECT_EQ(nextAsk(s, RefreshTrigger::manual, kStart), 15s);
  // A tick of the 60 s timer may come a little early; the one before it never asks.
  EXPECT_FALSE(s.mayAsk(RefreshTrigger::timer, kStart + 30s));
  EXPECT_FALSE(s.mayAsk(RefreshTrigger::timer, kStart + 56s));
  EXPECT_TRUE(s.mayAsk(RefreshTrigger::timer, kStart + 57s));
  EXPECT_TRUE(s.mayAsk(RefreshTrigger::timer, kStart + 60s));
  for (auto t = 0s; t < 3h; t += 7s) EXPECT_FALSE(s.mayAsk(RefreshTrigger::records, kStart + t));
  EXPECT_FALSE(s.wait(kStart + 2s));

  // A clock set back does not hold the requests back until it catches up.
  EXPECT_TRUE(s.mayAsk(RefreshTrigger::timer, kStart - 2h));
}

TEST(ProbeSchedule, RetryAfterIsHonouredInSecondsUpToHalfAnHour) {
  struct Case {
    Kind kind;
    std::chrono::seconds retryAfter;
    std::chrono::seconds waited;
  };
  for (const Case& c :
       {Case{Kind::rateLimited, 600s, 600s}, Case{Kind::rateLimited, 90s, 90s},
        Case{Kind::unavailable, 300s, 300s}, Case{Kind::rateLimited, 86400s, 1800s},  // capped
        Case{Kind::rateLimited, 0s, 0s}}) {  // then the pace
    SCOPED_TRACE(c.retryAfter.count());
    ProbeSchedule s;
    s.asked(kStart, outcome(c.kind, c.retryAfter), kStart);
    EXPECT_EQ(nextAsk(s, RefreshTrigger::timer, kStart), std::max(c.waited, 57s));
    EXPECT_EQ(nextAsk(s, RefreshTrigger::manual, kStart), std::max(c.waited, 15s));
    if (c.retryAfter > 0s) {
      ASSERT_TRUE(s.wait(kStart + 1s));
      EXPECT_TRUE(s.wait(kStart + 1s)->askedByProvider);
      EXPECT_EQ(s.wait(kStart + 1s)->until, kStart + c.waited);
    }
  }
}

TEST(ProbeSchedule, FailuresWithoutRetryAfterDoubleTheWaitUpToHalfAnHourAndAnAnswerResetsIt) {
  ProbeSchedule s;
  Time t = kStart;
  std::vector<std::chrono::seconds> waits;
  const Kind failures[] = {Kind::unreachable, Kind::unavailable, Kind::malformed,
                           Kind::rateLimited, Kind::unreachable, Kind::unreachable,
                           Kind::unreachable};
  for (Kind kind : failures) {
    s.asked(t, outcome(kind), t);
    const auto wait = nextAsk(s, RefreshTrigger::manual, t);
    waits.push_back(wait);
    t += wait;
  }
  EXPECT_EQ(waits, (std::vector<std::chrono::seconds>{60s, 120s, 240s, 480s, 960s, 1800s, 1800s}));
  ASSERT_TRUE(s.wait(t - 1s));
  EXPECT_FALSE(s.wait(t - 1s)->askedByProvider);  // not reached: nobody asked us to wait

  s.asked(t, outcome(Kind::ok), t);
  EXPECT_FALSE(s.wait(t));
  EXPECT_EQ(nextAsk(s, RefreshTrigger::manual, t), 15s);
  t += 15s;
  s.asked(t, outcome(Kind::unreachable), t);
  EXPECT_EQ(nextAsk(s, RefreshTrigger::manual, t), 60s);  // from the start again
}

TEST(ProbeSchedule, RefusedCredentialsAndNoCredentialsKeepOnlyThePace) {
  for (Kind kind : {Kind::refused, Kind::notAsked}) {
    ProbeSchedule s;
    s.asked(kStart, outcome(Kind::unreachable), kStart);
    s.asked(kStart + 60s, outcome(kind), kStart + 60s);
    EXPECT_FALSE(s.wait(kStart + 61s));
    EXPECT_EQ(nextAsk(s, RefreshTrigger::timer, kStart + 60s), 57s);
  }
}

TEST(ProbeSchedule, WindowsAndBillingGoOnceTheirWindowHasReset) {
  const std::vector<LimitWindow> windows{LimitWindow{"5h", "a", 0.5, kStart + 10min, kStart},
                                         LimitWindow{"7d", "b", 0.2, kStart + 3h, kStart},
                                         LimitWindow{"7d", "c", 0.1, std::nullopt, kStart}};
  auto ids = [](const std::vector<LimitWindow>& list) {
    std::string text;
    for (const auto& w : list) text += w.label;
    return text;
  };
  EXPECT_EQ(ids(unexpiredWindows(windows, kStart + 9min)), "abc");
  EXPECT_EQ(ids(unexpiredWindows(windows, kStart + 10min)), "bc");
  EXPECT_EQ(ids(unexpiredWindows(windows, kStart + 4h)), "c");

  GrokBilling grok{40, kStart - 24h, kStart + 1h, {}, kStart};
  EXPECT_TRUE(unexpiredBilling(std::optional(grok), kStart + 59min));
  EXPECT_FALSE(unexpiredBilling(std::optional(grok), kStart + 1h));
  grok.periodEnd.reset();
  EXPECT_TRUE(unexpiredBilling(std::optional(grok), kStart + 1000h));
}

}  // namespace
}  // namespace brimvale
