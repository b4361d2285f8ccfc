/*
 * Tests the aggregation of usage events into a snapshot: per-day rows, today and week totals
 * measured from local midnight, model rows, five-hour session blocks, provider choice and limit
 * windows. Each case builds events with fixed UTC times and runs aggregate or a helper under a
 * time zone set by ScopedTimeZone. That covers daylight-saving days, half-hour offsets and missing
 * local hours. Further tests check that sums saturate instead of wrapping, that sessionBlocks
 * gives the same blocks for any order of events, and that modelsByDay splits model rows at local
 * midnight.
 */
#include "collection/aggregation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>

#include "support/test_env.h"

namespace brimvale {
namespace {

// Dereferences the parse result directly, so each literal passed here must be a valid ISO 8601
// time.
Time utc(const char* text) { return *parseISO8601(text); }

// The provider defaults to empty, so provider detection falls back to the model text.
UsageEvent event(const char* ts, double cost, int64_t tokens = 0, const char* model = "claude-opus-4-8",
                 const char* provider = "") {
  return UsageEvent{utc(ts), model, tokens, cost, provider};
}

TEST(Aggregate, NoEvents) {
  const Time now = utc("2026-03-05T10:00:00Z");
  // The window is offered for all four provider kinds, yet with no events the provider is
  // "generic", which picks none, so the expected snapshot has no limits.
  LimitWindow w{"5h", "Session", 0.5, {}, {}};
  UsageSnapshot s = aggregate({}, now, AggregationLimits{{w}, {w}, {w}, {w}});
  UsageSnapshot expected;
  expected.generatedAt = now;
  // With no blocks the session maxima are present as 0 rather than absent.
  expected.sessionMaxCost = 0;
  expected.sessionMaxTokens = 0;
  expected.provider = "generic";
  EXPECT_EQ(s, expected);
}

// Where an event lands: its day row, today, the week. Each row aggregates one
// event on its own; the week starts at local midnight six days before today.
TEST(Aggregate, CalendarMembershipAroundMidnightAndDaylightSaving) {
  struct Case {
    const char* zone;
    const char* now;
    const char* ts;
    const char* dayKey;
    bool today, week;
  };
  // In Berlin the week of 2026-04-04 starts at local midnight on 2026-03-29, still in CET, which
  // is 2026-03-28T23:00Z. One second earlier the event falls on the 28th and outside the week.
  const Case cases[] = {
      // Berlin, today 2026-04-04: the week starts on the spring-forward day.
      {"Europe/Berlin", "2026-04-04T10:00:00Z", "2026-03-28T23:00:00Z", "2026-03-29", false, true},
      {"Europe/Berlin", "2026-04-04T10:00:00Z", "2026-03-28T22:59:59Z", "2026-03-28", false, false},
      {"Europe/Berlin", "2026-04-04T10:00:00Z", "2026-04-03T21:30:00Z", "2026-04-03", false, true},
      {"Europe/Berlin", "2026-04-04T10:00:00Z", "2026-04-03T21:59:59Z", "2026-04-03", false, true},
      {"Europe/Berlin", "2026-04-04T10:00:00Z", "2026-04-03T22:00:00Z", "2026-04-04", true, true},
      {"Europe/Berlin", "2026-04-04T10:00:00Z", "2026-04-04T21:59:59Z", "2026-04-04", true, true},
      // Berlin, today 2026-10-31: the week starts on the fall-back day.
      {"Europe/Berlin", "2026-10-31T12:00:00Z", "2026-10-24T22:00:00Z", "2026-10-25", false, true},
      {"Europe/Berlin", "2026-10-31T12:00:00Z", "2026-10-24T21:59:59Z", "2026-10-24", false, false},
      {"Europe/Berlin", "2026-10-31T12:00:00Z", "2026-10-30T23:00:00Z", "2026-10-31", true, true},
      {"Europe/Berlin", "2026-10-31T12:00:00Z", "2026-10-30T22:59:59Z", "2026-10-30", false, true},
      // Today is itself the change day (23 and 25 hours long).
      {"Europe/Berlin", "2026-03-29T20:00:00Z", "2026-03-28T23:00:00Z", "2026-03-29", true, true},
      {"Europe/Berlin", "2026-10-25T20:00:00Z", "2026-10-25T22:59:59Z", "2026-10-25", true, true},
      // New York: the week starts on 2026-03-08, when 02:00 EST becomes 03:00 EDT.
      {"America/New_York", "2026-03-14T15:00:00Z", "2026-03-08T05:00:00Z", "2026-03-08", false,
       true},
      {"America/New_York", "2026-03-14T15:00:00Z", "2026-03-08T04:59:59Z", "2026-03-07", false,
       false},
      {"America/New_York", "2026-03-14T15:00:00Z", "2026-03-14T03:30:00Z", "2026-03-13", false,
       true},
      {"America/New_York", "2026-03-14T15:00:00Z", "2026-03-14T04:00:00Z", "2026-03-14", true, true},
      // Santiago has no midnight on 2026-09-06; the day starts at 01:00 (04:00Z).
      {"America/Santiago", "2026-09-12T15:00:00Z", "2026-09-06T04:00:00Z", "2026-09-06", false,
       true},
      {"America/Santiago", "2026-09-12T15:00:00Z", "2026-09-06T03:59:59Z", "2026-09-05", false,
       false},
  };
  // Each case reruns aggregate under its own zone, with a single event of cost 2.5 and 7 tokens.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " now " + c.now + " event " + c.ts);
    test::ScopedTimeZone tz(c.zone);
    UsageSnapshot s = aggregate({event(c.ts, 2.5, 7)}, utc(c.now));
    ASSERT_EQ(s.days.size(), 1u);
    // A day row holds the day key, the cost, the tokens and the event count.
    EXPECT_EQ(s.days[0], (DayUsage{c.dayKey, 2.5, 7, 1}));
    EXPECT_EQ(s.todayCost, c.today ? 2.5 : 0);
    EXPECT_EQ(s.todayTokens, c.today ? 7 : 0);
    EXPECT_EQ(s.weekCost, c.week ? 2.5 : 0);
    EXPECT_EQ(s.weekTokens, c.week ? 7 : 0);
    EXPECT_EQ(s.totalCost, 2.5);
    EXPECT_EQ(s.totalTokens, 7);
    EXPECT_EQ(s.totalMessages, 1);
  }
}

TEST(Aggregate, DayRowsAreSummedAndSortedAndModelsKeepTheirExactText) {
  const Time now = utc("2026-03-05T12:00:00Z");
  // The case variants of the Opus name stay separate model rows even though they share one display
  // name.
  const std::vector<UsageEvent> events = {
      event("2026-03-05T08:00:00Z", 1, 10, "claude-opus-4-8"),
      event("2026-03-01T08:00:00Z", 2, 20, "Claude-Opus-4-8"),
      event("2026-03-05T09:00:00Z", 4, 40, "claude-opus-4-8"),
      event("2026-03-04T23:30:00Z", 8, 80, ""),  // 00:30 on 03-05 in Berlin
      event("2026-02-26T08:00:00Z", 0.5, 5, "gpt-5-codex"),
  };
  UsageSnapshot s = aggregate(events, now);
  const std::vector<DayUsage> days = {
      {"2026-02-26", 0.5, 5, 1}, {"2026-03-01", 2, 20, 1}, {"2026-03-05", 13, 130, 3}};
  EXPECT_EQ(s.days, days);
  // Model rows are ordered by cost, highest first: 8, 5, 2, 0.5.
  const std::vector<ModelUsage> models = {{"", "", 8, 80, 1},
                                          {"claude-opus-4-8", "Opus 4.8", 5, 50, 2},
                                          {"Claude-Opus-4-8", "Opus 4.8", 2, 20, 1},
                                          {"gpt-5-codex", "GPT 5 Codex", 0.5, 5, 1}};
  EXPECT_EQ(s.models, models);
  EXPECT_EQ(s.totalCost, 15.5);
  EXPECT_EQ(s.totalTokens, 155);
  EXPECT_EQ(s.totalMessages, 5);
  EXPECT_EQ(s.todayCost, 13);
  // The week excludes only the 2026-02-26 event: 15.5 - 0.5 = 15.
  EXPECT_EQ(s.weekCost, 15);  // the week starts on 2026-02-27
}

// Five-hour blocks: a block starts at the full local hour of its first event
// and takes events up to five hours after that start.
TEST(Aggregate, SessionBlocks) {
  struct Ev {
    const char* ts;
    double cost;
    int64_t tokens;
  };
  struct Case {
    const char* name;
    const char* zone;
    std::vector<Ev> events;
    const char* now;
    const char* sessionStart;  // nullptr: no active session
    double sessionCost;
    int64_t sessionTokens;
    double maxCost;
    int64_t maxTokens;
  };
  // First case: the 10:59 event opens a block from 10:00 to 15:00, 14:58 falls inside it, and
  // 15:00 is already outside. The earlier block's 1 + 2 = 3 gives the maxima, and the current
  // block holds only the 4.
  const Case cases[] = {
      {"10:59 and 14:58 share a block, 15:00 opens one",
       "UTC",
       {{"2026-01-10T10:59:00Z", 1, 10}, {"2026-01-10T14:58:00Z", 2, 20},
        {"2026-01-10T15:00:00Z", 4, 40}},
       "2026-01-10T15:10:00Z",
       "2026-01-10T15:00:00Z",
       4, 40, 3, 30},
      {"events in any order",
       "UTC",
       {{"2026-01-10T15:00:00Z", 4, 40}, {"2026-01-10T14:58:00Z", 2, 20},
        {"2026-01-10T10:59:00Z", 1, 10}},
       "2026-01-10T15:10:00Z",
       "2026-01-10T15:00:00Z",
       4, 40, 3, 30},
      {"still active at 14:30",
       "UTC",
       {{"2026-01-10T10:05:00Z", 1.5, 15}},
       "2026-01-10T14:30:00Z",
       "2026-01-10T10:00:00Z",
       1.5, 15, 0, 0},
      {"over at 15:00 and becomes an earlier block",
       "UTC",
       {{"2026-01-10T10:05:00Z", 1.5, 15}},
       "2026-01-10T15:00:00Z",
       nullptr,
       0, 0, 1.5, 15},
      {"the maxima may come from different blocks",
       "UTC",
       {{"2026-01-08T10:00:00Z", 5, 10}, {"2026-01-09T10:00:00Z", 1, 100},
        {"2026-01-10T10:00:00Z", 9, 900}},
       "2026-01-10T11:00:00Z",
       "2026-01-10T10:00:00Z",
       9, 900, 5, 100},
      {"without an active session every block is earlier",
       "UTC",
       {{"2026-01-08T10:00:00Z", 5, 10}, {"2026-01-09T10:00:00Z", 1, 100},
        {"2026-01-10T10:00:00Z", 9, 900}},
       "2026-01-11T11:00:00Z",
       nullptr,
       0, 0, 9, 900},
      {"sub-second times truncate to the whole hour",
       "UTC",
       {{"2026-01-10T10:59:59.900Z", 1, 1}},
       "2026-01-10T11:00:00Z",
       "2026-01-10T10:00:00Z",
       1, 1, 0, 0},
      {"an hour ahead of UTC",
       "Europe/Berlin",
       {{"2026-01-10T09:59:00Z", 1, 1}, {"2026-01-10T14:00:00Z", 2, 2}},
       "2026-01-10T14:30:00Z",
       "2026-01-10T14:00:00Z",
       2, 2, 1, 1},
      {"half-hour offset",
       "Asia/Kolkata",
       {{"2026-01-10T04:45:10Z", 1, 1}},
       "2026-01-10T09:29:59Z",
       "2026-01-10T04:30:00Z",
       1, 1, 0, 0},
      // 01:30 CET is 00:30Z; the block from 01:00 CET ends five real hours
      // later at 07:00 CEST, not at a wall-clock 06:00.
      {"across spring forward",
       "Europe/Berlin",
       {{"2026-03-29T00:30:00Z", 1, 1}, {"2026-03-29T04:59:59Z", 2, 2}},
       "2026-03-29T04:50:00Z",
       "2026-03-29T00:00:00Z",
       3, 3, 0, 0},
      {"spring forward, five real hours are up",
       "Europe/Berlin",
       {{"2026-03-29T00:30:00Z", 1, 1}, {"2026-03-29T05:00:00Z", 2, 2}},
       "2026-03-29T05:10:00Z",
       "2026-03-29T05:00:00Z",
       2, 2, 1, 1},
      // 01:10 CEST; 02:40 CET is the second 02:40 of the night.
      {"across fall back",
       "Europe/Berlin",
       {{"2026-10-24T23:10:00Z", 1, 1}, {"2026-10-25T01:40:00Z", 2, 2},
        {"2026-10-25T04:00:00Z", 4, 4}},
       "2026-10-25T04:30:00Z",
       "2026-10-25T04:00:00Z",
       4, 4, 3, 3},
      {"a block opened in the repeated hour",
       "Europe/Berlin",
       {{"2026-10-25T01:45:00Z", 1, 1}},
       "2026-10-25T05:59:00Z",
       "2026-10-25T01:00:00Z",
       1, 1, 0, 0},
      {"the first pass of the repeated hour",
       "Europe/Berlin",
       {{"2026-10-25T00:45:00Z", 1, 1}},
       "2026-10-25T04:59:00Z",
       "2026-10-25T00:00:00Z",
       1, 1, 0, 0},
      // The clock jumps from 02:00 to 02:30: 02:45 has no full hour.
      {"a local hour that does not exist",
       "Australia/Lord_Howe",
       {{"2026-10-03T15:45:00Z", 1, 1}},
       "2026-10-03T20:44:00Z",
       "2026-10-03T15:45:00Z",
       1, 1, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScopedTimeZone tz(c.zone);
    std::vector<UsageEvent> events;
    for (const Ev& e : c.events) events.push_back(event(e.ts, e.cost, e.tokens));
    UsageSnapshot s = aggregate(events, utc(c.now));
    if (c.sessionStart) {
      EXPECT_EQ(s.sessionStart, utc(c.sessionStart));
      // A block always lasts five real hours from its start.
      EXPECT_EQ(s.sessionEnd, utc(c.sessionStart) + std::chrono::hours(5));
    } else {
      EXPECT_FALSE(s.sessionStart);
      EXPECT_FALSE(s.sessionEnd);
    }
    EXPECT_DOUBLE_EQ(s.sessionCost, c.sessionCost);
    EXPECT_EQ(s.sessionTokens, c.sessionTokens);
    // The maxima are always present here, 0 when there is no earlier block.
    ASSERT_TRUE(s.sessionMaxCost && s.sessionMaxTokens);
    EXPECT_DOUBLE_EQ(*s.sessionMaxCost, c.maxCost);
    EXPECT_EQ(*s.sessionMaxTokens, c.maxTokens);
  }
}

TEST(Aggregate, ProviderPicksTheLimitWindows) {
  const LimitWindow claude{"5h", "Claude", 0.1, {}, {}};
  const LimitWindow gpt{"5h", "Codex", 0.2, {}, {}};
  const LimitWindow grok{"7d", "Grok Weekly", 0.3, {}, {}};
  const LimitWindow cursor{"7d", "Cursor Monthly", 0.4, {}, {}};
  // The windows are given in the order claude, gpt, grok, cursor, each distinct so the test can
  // see which one was picked.
  const AggregationLimits all{{claude}, {gpt}, {grok}, {cursor}};
  struct Case {
    const char* model;
    std::optional<ProviderKind> preferred;
    AggregationLimits limits;
    const char* provider;
    std::optional<std::vector<LimitWindow>> expected;
  };
  // The preferred kind overrides detection from the model; gemini and generic have no windows. In
  // the last case the claude list is empty, which yields no limits rather than an empty list.
  const Case cases[] = {
      {"claude-opus-4-8", std::nullopt, all, "claude", {{claude}}},
      {"gpt-5", std::nullopt, all, "gpt", {{gpt}}},
      {"grok-4", std::nullopt, all, "grok", {{grok}}},
      {"composer-1", std::nullopt, all, "cursor", {{cursor}}},
      {"gemini-2.5-pro", std::nullopt, all, "gemini", std::nullopt},
      {"llama", std::nullopt, all, "generic", std::nullopt},
      {"claude-opus-4-8", ProviderKind::gemini, all, "gemini", std::nullopt},
      {"claude-opus-4-8", ProviderKind::cursor, all, "cursor", {{cursor}}},
      {"claude-opus-4-8", std::nullopt, AggregationLimits{{}, {gpt}, {grok}, {cursor}}, "claude",
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    UsageSnapshot s =
        aggregate({event("2026-03-05T10:00:00Z", 1, 1, c.model)}, utc("2026-03-05T11:00:00Z"),
                  c.limits, c.preferred);
    EXPECT_EQ(s.provider, c.provider);
    EXPECT_EQ(s.limits, c.expected);
  }
}

TEST(DominantProvider, MostCostThenMostEvents) {
  auto ev = [](const char* model, double cost, const char* provider = "") {
    return UsageEvent{Time{}, model, 0, cost, provider};
  };
  struct Case {
    const char* name;
    std::vector<UsageEvent> events;
    ProviderKind kind;
  };
  // In "all free: most events", o3 counts as gpt, giving three gpt events against two claude
  // events.
  const Case cases[] = {
      {"no events", {}, ProviderKind::generic},
      {"all free: most events",
       {ev("gpt-5", 0), ev("gpt-5", 0), ev("o3", 0), ev("claude-opus", 0), ev("claude-opus", 0)},
       ProviderKind::gpt},
      {"one cent beats five free events",
       {ev("gpt-5", 0), ev("gpt-5", 0), ev("o3", 0), ev("claude-opus", 0), ev("claude-opus", 0),
        ev("claude-opus", 0.01)},
       ProviderKind::claude},
      {"negative costs count as zero",
       {ev("gpt-5", -5), ev("gpt-5", 2), ev("claude-opus", 1)},
       ProviderKind::gpt},
      {"only negative costs fall back to counts",
       {ev("gpt-5", -5), ev("claude-opus", -1), ev("claude-opus", -1)},
       ProviderKind::claude},
      {"detection uses provider and model",
       {ev("grok-4", 1, "openai"), ev("gpt-5", 0.5, "openai"), ev("gpt-5", 0.4, "openai")},
       ProviderKind::grok},
      {"costs are summed per kind",
       {ev("gemini-2.5-pro", 3), ev("gpt-5", 2), ev("codex-mini", 2)},
       ProviderKind::gpt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dominantProvider(c.events), c.kind);
    // aggregate without a preferred provider uses the same choice.
    UsageSnapshot s = aggregate(c.events, utc("2026-03-05T11:00:00Z"));
    // rawValue gives the kind as the string stored in the snapshot's provider.
    EXPECT_EQ(s.provider, rawValue(c.kind));
  }
}

}  // namespace
}  // namespace brimvale

namespace brimvale {
namespace {

// Counts near the int64 limit and costs near the double limit must hold at
// the limit: a wrapped total would be negative, an infinite cost written null.
TEST(Aggregation, SumsHoldAtTheirLimits) {
  // Three times 2^62 is past INT64_MAX, and three times the largest double would be infinite; both
  // must stop at the limit.
  const int64_t big = int64_t(1) << 62;
  const double huge = std::numeric_limits<double>::max();
  std::vector<UsageEvent> events = {event("2026-03-05T09:00:00Z", huge, big),
                                    event("2026-03-05T09:10:00Z", huge, big),
                                    event("2026-03-05T09:20:00Z", huge, big)};
  // All three events fall in one day, one model and one block, so every total meets the same
  // overflow.
  UsageSnapshot s = aggregate(events, utc("2026-03-05T10:00:00Z"), {});
  EXPECT_EQ(s.totalTokens, INT64_MAX);
  EXPECT_EQ(s.todayTokens, INT64_MAX);
  EXPECT_EQ(s.weekTokens, INT64_MAX);
  EXPECT_EQ(s.sessionTokens, INT64_MAX);
  EXPECT_EQ(s.totalCost, huge);
  EXPECT_EQ(s.sessionCost, huge);
  ASSERT_EQ(s.days.size(), 1u);
  EXPECT_EQ(s.days[0].tokens, INT64_MAX);
  ASSERT_EQ(s.models.size(), 1u);
  EXPECT_EQ(s.models[0].tokens, INT64_MAX);
  EXPECT_EQ(s.models[0].cost, huge);

  // The same saturation at the negative end: two INT64_MIN counts stay at INT64_MIN, and two -max
  // costs stay at -max.
  s = aggregate({event("2026-03-05T09:00:00Z", -huge, INT64_MIN),
                 event("2026-03-05T09:10:00Z", -huge, INT64_MIN)},
                utc("2026-03-05T10:00:00Z"), {});
  EXPECT_EQ(s.totalTokens, INT64_MIN);
  EXPECT_EQ(s.totalCost, -huge);
}

// The block list behind the snapshot's session figures: its last block is the
// current session when one is active, the others give the maxima, and the
// event counts add up.
TEST(SessionBlocks, ListTheBlocksTheSnapshotSummarises) {
  test::ScopedTimeZone zone("Asia/Kolkata");  // a half-hour offset: blocks start at :30 UTC
  // Block 0 runs 04:30Z to 09:30Z and holds cost 3 and tokens 30. Block 1 starts at 09:30Z and,
  // with the late 09:35Z event, holds cost 5 and tokens 10. The event at 01:00Z on the 11th is
  // 06:30 local, so block 2 starts at 00:30Z.
  const std::vector<UsageEvent> events = {
      event("2026-01-10T04:40:00Z", 1, 10), event("2026-01-10T09:20:00Z", 2, 20),  // 10:10, 14:50
      event("2026-01-10T09:31:00Z", 4, 5),                                         // 15:01: new
      event("2026-01-11T01:00:00Z", 0.5, 100), event("2026-01-10T09:35:00Z", 1, 5)};
  const Time now = utc("2026-01-11T02:00:00Z");
  // The list is not in time order; sessionBlocks still has to file the 09:35Z event into block 1.
  const auto blocks = sessionBlocks(events);
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0].start, utc("2026-01-10T04:30:00Z"));
  EXPECT_EQ(blocks[0].end, utc("2026-01-10T09:30:00Z"));
  EXPECT_EQ(blocks[0].messages, 2);
  EXPECT_EQ(blocks[0].last, utc("2026-01-10T09:20:00Z"));
  EXPECT_EQ(blocks[1].start, utc("2026-01-10T09:30:00Z"));
  EXPECT_EQ(blocks[1].tokens, 10);
  EXPECT_EQ(blocks[1].messages, 2);
  EXPECT_FALSE(isCurrentBlock(blocks[1], now));
  EXPECT_TRUE(isCurrentBlock(blocks[2], now));

  const UsageSnapshot s = aggregate(events, now);
  EXPECT_EQ(s.sessionStart, blocks[2].start);
  EXPECT_EQ(s.sessionTokens, blocks[2].tokens);
  EXPECT_EQ(s.sessionMaxTokens, 30);  // block 0
  EXPECT_EQ(s.sessionMaxCost, 5);     // block 1
  // The end is exclusive: at start + 5 hours the block is no longer current.
  EXPECT_FALSE(isCurrentBlock(blocks[2], blocks[2].start + std::chrono::hours(5)));
}

// Events arrive file by file, each file in time order, or in no order at all;
// the blocks are always those of the events taken in time order.
TEST(SessionBlocks, AnyOrderOfTheEventsGivesTheSameBlocks) {
  test::ScopedTimeZone zone("Europe/Berlin");
  // A fixed seed makes the cuts and shuffles the same on every run.
  std::mt19937 rng(7);
  const Time base = utc("2026-03-20T00:00:00Z");
  for (const size_t runs : {1u, 3u, 40u, 2000u}) {
    SCOPED_TRACE(std::to_string(runs) + " runs");
    std::vector<UsageEvent> events;
    // Event i falls at a random second within the i-th ten-minute slot, so the times are distinct
    // and ascending.
    for (int i = 0; i < 4000; ++i)  // distinct times, about a month
      events.push_back(UsageEvent{base + std::chrono::seconds(i * 600 + rng() % 600), "m",
                                  static_cast<int64_t>(rng() % 1000), (rng() % 100) / 8.0, ""});
    // Copied before any cutting, this is the reference list in time order.
    std::vector<UsageEvent> sorted = events;
    // Cut the time-ordered list into runs and shuffle the runs.
    std::vector<std::vector<UsageEvent>> pieces(runs);
    // Each event goes to a random piece, so every piece keeps time order within itself, as one
    // file's events do.
    for (size_t i = 0; i < events.size(); ++i) pieces[rng() % runs].push_back(events[i]);
    std::shuffle(pieces.begin(), pieces.end(), rng);
    std::vector<UsageEvent> arrived;
    for (const auto& piece : pieces) arrived.insert(arrived.end(), piece.begin(), piece.end());
    // With 2000 runs the events are also shuffled outright, which covers arrival in no order at
    // all.
    if (runs == 2000u) std::shuffle(arrived.begin(), arrived.end(), rng);
    const auto blocks = sessionBlocks(arrived);
    // More than ten blocks keeps the equality check from passing trivially.
    EXPECT_GT(blocks.size(), 10u);
    EXPECT_EQ(blocks, sessionBlocks(sorted));
  }
}

// Berlin is UTC+1 in March, so 23:00Z on the 4th is already the 5th.
TEST(ModelsByDay, SplitsTheModelRowsAtLocalMidnight) {
  test::ScopedTimeZone zone("Europe/Berlin");
  const std::vector<UsageEvent> events = {
      event("2026-03-04T22:59:00Z", 1, 10, "gpt-5"),            // 23:59 on the 4th
      event("2026-03-04T23:00:00Z", 2, 20, "gpt-5"),            // 00:00 on the 5th
      event("2026-03-05T08:00:00Z", 3, 30, "claude-opus-4-8"),  // the 5th
      event("2026-03-05T09:00:00Z", 0.5, 5, "gpt-5")};
  // The result maps each local day key to its model rows.
  const auto days = modelsByDay(events);
  ASSERT_EQ(days.size(), 2u);
  ASSERT_EQ(days.at("2026-03-04").size(), 1u);
  EXPECT_EQ(days.at("2026-03-04")[0], (ModelUsage{"gpt-5", "GPT 5", 1, 10, 1}));
  const auto& fifth = days.at("2026-03-05");
  ASSERT_EQ(fifth.size(), 2u);
  // Within a day the rows are ordered by cost: claude's 3 before gpt's 2 + 0.5 = 2.5 from two
  // events.
  EXPECT_EQ(fifth[0], (ModelUsage{"claude-opus-4-8", "Opus 4.8", 3, 30, 1}));
  EXPECT_EQ(fifth[1], (ModelUsage{"gpt-5", "GPT 5", 2.5, 25, 2}));
}

}  // namespace
}  // namespace brimvale
