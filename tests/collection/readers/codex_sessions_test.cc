/*
 * Tests Codex session reading. parseCodexRollout turns one rollout file into usage events plus the
 * newest usable rate-limit windows. codexWindows turns a rate_limits object into LimitWindows.
 * loadCodexSessions walks .codex/sessions, gathers every file's events and keeps the newest
 * limits, dropping windows that have already reset, optionally through a CodexSessionsCache. The
 * helpers build turn_context and token_count lines as raw JSON text, so individual members can be
 * left out or given odd types.
 */
#include "collection/readers/codex_sessions.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "collection/cost_estimation.h"
#include "support/test_env.h"

namespace brimvale {
namespace {

Time utc(const char* text) { return *parseISO8601(text); }

// A turn_context line sets the model that the token records after it are filed under.
std::string turnContext(const std::string& model) {
  return "{\"timestamp\":\"2025-06-01T09:00:00.000Z\",\"type\":\"turn_context\",\"payload\":{\"cwd\":\"/w\","
         "\"model\":\"" + model + "\",\"effort\":\"medium\"}}\n";
}

// total is spliced in as raw JSON text, so a case can give "7.5" or a quoted string; an empty
// total leaves the member out.
std::string usage(int64_t input, int64_t cached, int64_t output, const std::string& total = "") {
  return "{\"input_tokens\":" + std::to_string(input) + ",\"cached_input_tokens\":" + std::to_string(cached) +
         ",\"output_tokens\":" + std::to_string(output) + (total.empty() ? "" : ",\"total_tokens\":" + total) + "}";
}

// An empty lastUsage writes "info": null; rate limits, when given, are likewise raw JSON text.
std::string tokenCount(const std::string& ts, const std::string& lastUsage, const std::string& rateLimits = "") {
  std::string info = lastUsage.empty() ? "null" : "{\"total_token_usage\":{},\"last_token_usage\":" + lastUsage + "}";
  return "{\"timestamp\":\"" + ts + "\",\"type\":\"event_msg\",\"payload\":{\"type\":\"token_count\",\"info\":" +
         info + (rateLimits.empty() ? "" : ",\"rate_limits\":" + rateLimits) + "}}\n";
}

// The primary window lasts 300 minutes and the secondary 10080. The reset parts are raw members
// such as "resets_at":…, and an empty part is left out with its comma.
std::string limits(double used5h, const std::string& reset5h, double usedWeek, const std::string& resetWeek) {
  auto more = [](const std::string& part) { return part.empty() ? part : "," + part; };
  return "{\"primary\":{\"used_percent\":" + std::to_string(used5h) + ",\"window_minutes\":300" + more(reset5h) +
         "},\"secondary\":{\"used_percent\":" + std::to_string(usedWeek) + ",\"window_minutes\":10080" +
         more(resetWeek) + "}}";
}

// A token record as current Codex writes it, with its running totals.
std::string counted(const std::string& ts, const std::string& totals, const std::string& lastUsage,
                    const std::string& rateLimits) {
  return "{\"timestamp\":\"" + ts + "\",\"type\":\"event_msg\",\"payload\":{\"type\":\"token_count\",\"info\":"
         "{\"total_token_usage\":" + totals + ",\"last_token_usage\":" + lastUsage +
         ",\"model_context_window\":272000},\"rate_limits\":" + rateLimits + "}}\n";
}

// total_tokens is input + output only; cached input is fixed at 0.
std::string totals(int64_t input, int64_t output, int64_t reasoning = 0) {
  return "{\"input_tokens\":" + std::to_string(input) + ",\"cached_input_tokens\":0,\"output_tokens\":" +
         std::to_string(output) + ",\"reasoning_output_tokens\":" + std::to_string(reasoning) +
         ",\"total_tokens\":" + std::to_string(input + output) + "}";
}

const Time kNow = utc("2025-06-01T12:00:00Z");

// The first record comes before any turn_context and is filed under "gpt"; later records take the
// latest turn_context.
TEST(CodexRollout, EventsTakeTheModelOfTheLatestTurnContext) {
  test::TempDir dir;
  std::string path = dir.write(
      "r.jsonl", tokenCount("2025-06-01T09:00:01.000Z", usage(1000, 800, 50)) + turnContext("gpt-5-codex") +
                     tokenCount("2025-06-01T09:00:02Z", usage(10, 0, 5, "20")) + turnContext("o3-mini") +
                     tokenCount("2025-06-01T09:00:03.5Z", usage(900, 1200, 7)));
  CodexRollout r = parseCodexRollout(path);
  ASSERT_EQ(r.events.size(), 3u);
  // 800 of the 1000 input tokens are cached, so the priced input is 1000 − 800 = 200 and the
  // cached 800 counts as cache read. Tokens are input plus output, 1000 + 50 = 1050, and ".000Z"
  // equals the plain timestamp.
  EXPECT_EQ(r.events[0], (UsageEvent{utc("2025-06-01T09:00:01Z"), "gpt", 1050,
                                     estimateCost("gpt", 200, 50, 800, 0), "openai",
                                     PricedTokens{200, 50, 800, 0}}));
  EXPECT_EQ(r.events[1].model, "gpt-5-codex");
  EXPECT_EQ(r.events[1].tokens, 20);  // total_tokens wins
  // More cached than input never gives a negative input.
  EXPECT_EQ(r.events[2], (UsageEvent{utc("2025-06-01T09:00:03.5Z"), "o3-mini", 907,
                                     estimateCost("o3-mini", 0, 7, 1200, 0), "openai",
                                     PricedTokens{0, 7, 1200, 0}}));
  // No record carried rate_limits, so there are no limits.
  EXPECT_FALSE(r.newestLimits);
}

TEST(CodexRollout, LineRules) {
  struct Case {
    const char* name;
    std::string content;
    size_t events;
    int64_t tokens;
  };
  const std::string good = tokenCount("2025-06-01T09:00:01Z", usage(10, 0, 5));
  // Worked cases: a total_tokens of 0 drops the event. A fractional or string total is ignored and
  // input + output, 10 + 5 = 15, is used. The first overflow record's 9223372036854775807 + 1
  // passes the int64 range. The second record's uncached input, 1 − (−9223372036854775807), does
  // too, and it is dropped although it states a total of 2. Removing two characters strips the
  // newline and the final brace, so no line of that content parses.
  const Case cases[] = {
      {"plain record", good, 1, 15},
      {"info null", tokenCount("2025-06-01T09:00:01Z", ""), 0, 0},
      {"no last_token_usage",
       "{\"timestamp\":\"2025-06-01T09:00:01Z\",\"type\":\"event_msg\",\"payload\":{\"type\":\"token_count\","
       "\"info\":{\"total_token_usage\":{\"input_tokens\":5}}}}\n", 0, 0},
      {"total zero", tokenCount("2025-06-01T09:00:01Z", usage(10, 0, 5, "0")), 0, 0},
      {"total fractional counts as absent", tokenCount("2025-06-01T09:00:01Z", usage(10, 0, 5, "7.5")), 1, 15},
      {"total a string counts as absent", tokenCount("2025-06-01T09:00:01Z", usage(10, 0, 5, "\"99\"")), 1, 15},
      {"timestamp without zone", tokenCount("2025-06-01T09:00:01", usage(10, 0, 5)), 0, 0},
      {"missing timestamp",
       "{\"type\":\"event_msg\",\"payload\":{\"type\":\"token_count\",\"info\":{\"last_token_usage\":" +
           usage(10, 0, 5) + "}}}\n", 0, 0},
      {"other payload type", "{\"timestamp\":\"2025-06-01T09:00:01Z\",\"type\":\"event_msg\",\"payload\":{\"type\":"
                             "\"agent_message\",\"note\":\"token_count\",\"info\":{\"last_token_usage\":" +
                                 usage(10, 0, 5) + "}}}\n", 0, 0},
      {"other spacing", "{\"timestamp\": \"2025-06-01T09:00:01Z\", \"type\": \"event_msg\", \"payload\": {\"type\": "
                        "\"token_count\", \"info\": {\"last_token_usage\": {\"input_tokens\": 4}}}}\n", 1, 4},
      {"payload not an object", "{\"timestamp\":\"2025-06-01T09:00:01Z\",\"payload\":\"token_count\"}\n", 0, 0},
      {"last line without final line feed", good + good.substr(0, good.size() - 1), 2, 30},
      {"cut short", good + good.substr(0, good.size() / 2), 1, 15},
      {"missing closing brace", good.substr(0, good.size() - 2), 0, 0},
      {"invalid JSON", "{\"token_count\" 1}\n{\"payload\":{\"type\":\"token_count\",}\n" + good, 1, 15},
      {"invalid UTF-8 drops only its line",
       "{\"timestamp\":\"2025-06-01T09:00:01Z\",\"x\":\"\xc3\x28\",\"payload\":{\"type\":\"token_count\",\"info\":"
       "{\"last_token_usage\":{\"input_tokens\":4}}}}\n" + good, 1, 15},
      {"overflowing counts are dropped",
       tokenCount("2025-06-01T09:00:01Z", "{\"input_tokens\":9223372036854775807,\"output_tokens\":1}") +
           tokenCount("2025-06-01T09:00:01Z", "{\"input_tokens\":1,\"cached_input_tokens\":-9223372036854775807,"
                                              "\"output_tokens\":1,\"total_tokens\":2}"),
       0, 0},
      {"empty file", "", 0, 0},
  };
  // One folder, with a distinct file name for each case.
  test::TempDir dir;
  int n = 0;
  for (const auto& c : cases) {
    std::string path = dir.write("r" + std::to_string(n++) + ".jsonl", c.content);
    CodexRollout r = parseCodexRollout(path);
    int64_t sum = 0;
    for (const auto& e : r.events) sum += e.tokens;
    EXPECT_EQ(r.events.size(), c.events) << c.name;
    EXPECT_EQ(sum, c.tokens) << c.name;
  }
  // Both a missing path and a directory path give no events.
  EXPECT_TRUE(parseCodexRollout(dir / "missing.jsonl").events.empty());
  EXPECT_TRUE(parseCodexRollout(dir.path()).events.empty());
}

TEST(CodexWindows, Rules) {
  Time at = utc("2025-06-01T10:00:00Z");
  struct Case {
    const char* name;
    std::string json;
    std::vector<LimitWindow> windows;
  };
  // The expected windows for the cases below. 42 percent becomes 0.42, a 300-minute window gets id
  // "5h" and a 10080-minute window gets "7d". resets_in_seconds 3600 counts from `at`, giving
  // 11:00, and asOf is always `at`.
  LimitWindow five{"5h", "GPT 5 Hour", 0.42, utc("2025-06-01T11:00:00Z"), at};
  LimitWindow week{"7d", "GPT Weekly", 0.1, fromUnixSeconds(1749000000), at};
  LimitWindow noReset{"5h", "GPT 5 Hour", 0.42, std::nullopt, at};
  // A window's kind follows its minutes, not whether it is primary or secondary: a 10080-minute
  // primary becomes "7d". Of two 60-minute windows only the primary is kept, labelled as the short
  // window. A 1440-minute window is dropped. A reset time that is not a usable number leaves
  // resetsAt empty but keeps the window.
  const Case cases[] = {
      {"short and weekly",
       "{\"primary\":{\"used_percent\":42,\"window_minutes\":300,\"resets_in_seconds\":3600},"
       "\"secondary\":{\"used_percent\":10,\"window_minutes\":10080,\"resets_at\":1749000000}}",
       {five, week}},
      {"resets_at wins over resets_in_seconds",
       "{\"primary\":{\"used_percent\":10,\"window_minutes\":10080,\"resets_at\":1749000000,\"resets_in_seconds\":5}}",
       {week}},
      {"two short windows keep the primary",
       "{\"primary\":{\"used_percent\":42,\"window_minutes\":60,\"resets_in_seconds\":3600},"
       "\"secondary\":{\"used_percent\":99,\"window_minutes\":60}}",
       {LimitWindow{"5h", "GPT 5 Hour", 0.42, utc("2025-06-01T11:00:00Z"), at}}},
      {"a day long window is dropped", "{\"primary\":{\"used_percent\":42,\"window_minutes\":1440}}", {}},
      {"no reset time", "{\"primary\":{\"used_percent\":42,\"window_minutes\":300,\"resets_at\":\"soon\"}}", {noReset}},
      {"minutes must be integral", "{\"primary\":{\"used_percent\":42,\"window_minutes\":300.5}}", {}},
      {"used_percent must be a number", "{\"primary\":{\"used_percent\":\"42\",\"window_minutes\":300}}", {}},
      {"window not an object", "{\"primary\":[42,300],\"secondary\":null}", {}},
      {"absurd reset time gives none",
       "{\"primary\":{\"used_percent\":42,\"window_minutes\":300,\"resets_at\":1e300}}", {noReset}},
      {"not an object", "[]", {}},
      {"invalid", "{\"primary\":", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(codexWindows(c.json, at), c.windows) << c.name;
}

TEST(CodexRollout, KeepsTheNewestUsableWindowsOfTheFile) {
  test::TempDir dir;
  std::string newer = limits(50, "\"resets_in_seconds\":100", 20, "\"resets_in_seconds\":1000");
  std::string older = limits(10, "\"resets_in_seconds\":100", 5, "\"resets_in_seconds\":1000");
  // Records are written out of time order. The first has total 0, so it gives no event, yet its
  // limits at 10:05 still count. The 10:00 limits are older. The 10:06 record has only a day-long
  // window, which yields no windows, so it does not replace the 10:05 limits.
  std::string path = dir.write(
      "r.jsonl", tokenCount("2025-06-01T10:05:00Z", usage(1, 0, 1, "0"), newer) +  // no event, limits count
                     tokenCount("2025-06-01T10:00:00Z", usage(1, 0, 1), older) +    // older: ignored
                     tokenCount("2025-06-01T10:06:00Z", usage(1, 0, 1), "{\"primary\":{\"window_minutes\":1440,"
                                                                        "\"used_percent\":1}}"));  // no windows
  CodexRollout r = parseCodexRollout(path);
  // Only the second and third records give events.
  EXPECT_EQ(r.events.size(), 2u);
  ASSERT_TRUE(r.newestLimits);
  EXPECT_EQ(r.newestLimits->ts, utc("2025-06-01T10:05:00Z"));
  ASSERT_EQ(r.newestLimits->windows.size(), 2u);
  EXPECT_DOUBLE_EQ(r.newestLimits->windows[0].usedFraction, 0.5);
}

// Of two files the newer windows win, whichever sorts first; a window that
// has reset is dropped, one without reset time stays.
TEST(CodexSessions, NewestLimitsAcrossFilesWhateverTheOrder) {
  // The newer file is written under both names in turn, so whichever sorts first, the 10:05 limits
  // beat the 10:00 ones, even though the older ones have not reset.
  for (bool newerFirst : {true, false}) {
    test::TempDir home;
    std::string a = newerFirst ? "a.jsonl" : "b.jsonl";
    std::string b = newerFirst ? "b.jsonl" : "a.jsonl";
    home.write(".codex/sessions/2025/06/01/" + a,
               tokenCount("2025-06-01T10:05:00Z", usage(1, 0, 1),
                          "{\"primary\":{\"used_percent\":30,\"window_minutes\":300,\"resets_at\":1748772000},"
                          "\"secondary\":{\"used_percent\":60,\"window_minutes\":10080}}"));
    home.write(".codex/sessions/2025/06/01/" + b,
               tokenCount("2025-06-01T10:00:00Z", usage(1, 0, 1), limits(90, "\"resets_at\":1748800000", 95, "")));
    // 1748772000 is 2025-06-01T10:00:00Z: reset by kNow.
    CodexData data = loadCodexSessions(home.path(), kNow);
    EXPECT_EQ(data.events->size(), 2u);
    ASSERT_EQ(data.limits.size(), 1u) << newerFirst;
    EXPECT_EQ(data.limits[0].id, "7d");
    EXPECT_DOUBLE_EQ(data.limits[0].usedFraction, 0.6);
    EXPECT_FALSE(data.limits[0].resetsAt);
    EXPECT_EQ(data.limits[0].asOf, utc("2025-06-01T10:05:00Z"));
  }
}

// Both files carry the same timestamp and no usage. a.jsonl sorts first and keeps its 10 percent,
// even though b.jsonl was written first.
TEST(CodexSessions, EqualTimesKeepTheFileVisitedFirst) {
  test::TempDir home;
  std::string ts = "2025-06-01T10:00:00Z";
  home.write(".codex/sessions/b.jsonl", tokenCount(ts, "", limits(20, "", 20, "")));
  home.write(".codex/sessions/a.jsonl", tokenCount(ts, "", limits(10, "", 10, "")));
  CodexData data = loadCodexSessions(home.path(), kNow);
  ASSERT_EQ(data.limits.size(), 2u);
  EXPECT_DOUBLE_EQ(data.limits[0].usedFraction, 0.1);
}

// One cache object is passed to every load; after each kind of change the result must match what a
// plain read would give.
TEST(CodexSessions, TheCacheFollowsEveryChangeOfAFile) {
  test::TempDir home;
  CodexSessionsCache cache;
  std::string path = home.write(".codex/sessions/r.jsonl", tokenCount("2025-06-01T10:00:00Z", usage(10, 0, 5)));
  ASSERT_EQ(loadCodexSessions(home.path(), kNow, cache).events->size(), 1u);

  // Same size, other content, newer time: read again.
  std::string sameSize = tokenCount("2025-06-01T10:00:00Z", usage(20, 0, 5));
  home.write(".codex/sessions/r.jsonl", sameSize);
  // The modification time is moved two seconds forward, so the file now differs from the cached
  // read in time as well as content, at an unchanged size.
  std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(2));
  CodexData again = loadCodexSessions(home.path(), kNow, cache);
  ASSERT_EQ(again.events->size(), 1u);
  // The rewritten record gives 20 + 5 = 25.
  EXPECT_EQ((*again.events)[0].tokens, 25);

  // One more line: read on from the end of the last one.
  {
    std::ofstream out(path, std::ios::app);
    out << tokenCount("2025-06-01T10:01:00Z", usage(1, 0, 1));
  }
  CodexData grown = loadCodexSessions(home.path(), kNow, cache);
  ASSERT_EQ(grown.events->size(), 2u);
  // The earlier event is unchanged and the appended one gives 1 + 1 = 2.
  EXPECT_EQ((*grown.events)[0].tokens, 25);
  EXPECT_EQ((*grown.events)[1].tokens, 2);

  // Emptied, then written again.
  home.write(".codex/sessions/r.jsonl", "");
  EXPECT_TRUE(loadCodexSessions(home.path(), kNow, cache).events->empty());
  home.write(".codex/sessions/r.jsonl", tokenCount("2025-06-01T10:00:00Z", usage(3, 0, 3)));
  EXPECT_EQ(loadCodexSessions(home.path(), kNow, cache).events->size(), 1u);

  // Gone: drops out.
  std::filesystem::remove(path);
  EXPECT_TRUE(loadCodexSessions(home.path(), kNow, cache).events->empty());
}

// Current Codex writes every token record again at the start of the next
// request, with the same usage and fresh limits. The repeats add no usage,
// but their limits are the newest.
TEST(CodexRollout, RepeatedTokenRecordsCountOnceAndBringFreshLimits) {
  const std::string l1 = limits(10, "\"resets_at\":1748800000", 5, ""),
                    l1again = limits(12, "\"resets_at\":1748800000", 6, ""),
                    l2 = limits(20, "\"resets_at\":1748800000", 7, ""),
                    l2again = limits(25, "\"resets_at\":1748800000", 8, "");
  const std::string first = counted("2025-06-01T10:00:00Z", totals(1000, 50), usage(1000, 800, 50), l1);
  const std::string second = counted("2025-06-01T10:01:00Z", totals(3000, 80), usage(2000, 0, 30), l2);
  test::TempDir dir;
  CodexRollout plain = parseCodexRollout(dir.write("plain.jsonl", turnContext("gpt-5") + first + second));
  CodexRollout repeated = parseCodexRollout(dir.write(
      "repeated.jsonl",
      turnContext("gpt-5") + first + counted("2025-06-01T10:00:30Z", totals(1000, 50), usage(1000, 800, 50), l1again) +
          second + counted("2025-06-01T10:01:30Z", totals(3000, 80), usage(2000, 0, 30), l2again)));
  ASSERT_EQ(plain.events.size(), 2u);
  EXPECT_EQ(repeated.events, plain.events);
  ASSERT_TRUE(repeated.newestLimits);
  EXPECT_EQ(repeated.newestLimits->ts, utc("2025-06-01T10:01:30Z"));
  ASSERT_EQ(repeated.newestLimits->windows.size(), 2u);
  EXPECT_DOUBLE_EQ(repeated.newestLimits->windows[0].usedFraction, 0.25);
  EXPECT_DOUBLE_EQ(repeated.newestLimits->windows[1].usedFraction, 0.08);
}

// A record counts as a repeat only when its totals equal those of the latest record that was read
// and had totals.
TEST(CodexRollout, WhichRecordsAreRepeats) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;  // token records of one file, in order
    size_t events;
  };
  const std::string l = limits(10, "", 5, "");
  // Every record here carries the same last usage and limits; only the timestamp and the totals
  // vary.
  auto rec = [&](const char* ts, const std::string& t) { return counted(ts, t, usage(100, 0, 10), l); };
  const std::string a = totals(100, 10), b = totals(200, 20);
  // Cuts the last four characters, closing braces among them, and adds back the newline, so the
  // line no longer parses.
  auto torn = [](const std::string& line) { return line.substr(0, line.size() - 4) + "\n"; };
  // Worked cases: a record whose info is null does not reset the comparison, so the third record
  // repeats the first and only 1 event remains. Totals that are {}, a string total or null are
  // never matched and give 4 events. A record without a zone or a torn record is not read and
  // serves as no baseline, so the last "a" repeats the second record. A zero-usage record gives no
  // event, yet its totals still make the next record a repeat.
  const Case cases[] = {
      {"different totals", {rec("2025-06-01T10:00:00Z", a), rec("2025-06-01T10:01:00Z", b)}, 2},
      {"one count differs", {rec("2025-06-01T10:00:00Z", a), rec("2025-06-01T10:01:00Z", totals(100, 10, 4))}, 2},
      {"a record without totals in between",
       {rec("2025-06-01T10:00:00Z", a), tokenCount("2025-06-01T10:00:10Z", "", l), rec("2025-06-01T10:01:00Z", a)},
       1},
      {"an earlier total again is still compared with the latest",
       {rec("2025-06-01T10:00:00Z", a), rec("2025-06-01T10:01:00Z", b), rec("2025-06-01T10:02:00Z", a)}, 3},
      {"totals without counts identify nothing",
       {rec("2025-06-01T10:00:00Z", "{}"), rec("2025-06-01T10:01:00Z", "{}"),
        rec("2025-06-01T10:02:00Z", "{\"total_tokens\":\"110\"}"), rec("2025-06-01T10:03:00Z", "null")},
       4},
      {"a record that is not read is no original",
       {rec("2025-06-01T10:00:00", a), rec("2025-06-01T10:01:00Z", a),
        torn(rec("2025-06-01T10:02:00Z", b)), rec("2025-06-01T10:03:00Z", a)},
       1},
      {"the repeat of a record without usage",
       {counted("2025-06-01T10:00:00Z", a, usage(0, 0, 0, "0"), l), rec("2025-06-01T10:01:00Z", a)}, 0},
  };
  test::TempDir dir;
  int n = 0;
  for (const auto& c : cases) {
    std::string content;
    for (const auto& line : c.lines) content += line;
    EXPECT_EQ(parseCodexRollout(dir.write("w" + std::to_string(n++) + ".jsonl", content)).events.size(), c.events)
        << c.name;
  }
}

// The comparison is per file, and a file gives the same result whether it is
// parsed now or was parsed before.
TEST(CodexSessions, RepeatsAreJudgedPerFileFreshOrCached) {
  const std::string l1 = limits(10, "", 5, ""), l2 = limits(30, "", 9, "");
  const std::string record = counted("2025-06-01T10:00:00Z", totals(100, 10), usage(100, 0, 10), l1);
  const std::string repeat = counted("2025-06-01T10:00:40Z", totals(100, 10), usage(100, 0, 10), l2);
  test::TempDir home;
  // Another file with equal totals is another session: it counts.
  home.write(".codex/sessions/a.jsonl", record);
  std::string path = home.write(".codex/sessions/b.jsonl", record);
  CodexData before = loadCodexSessions(home.path(), kNow);
  EXPECT_EQ(before.events->size(), 2u);

  {
    std::ofstream out(path, std::ios::app);
    out << repeat;
  }
  CodexData grown = loadCodexSessions(home.path(), kNow);
  CodexData cached = loadCodexSessions(home.path(), kNow);
  test::TempDir copy;
  copy.write(".codex/sessions/a.jsonl", record);
  copy.write(".codex/sessions/b.jsonl", record + repeat);
  CodexData fresh = loadCodexSessions(copy.path(), kNow);
  for (const CodexData* data : {&grown, &cached, &fresh}) {
    EXPECT_EQ(*data->events, *before.events);
    // Both windows of l2 carry no reset time, so both stay.
    ASSERT_EQ(data->limits.size(), 2u);
    EXPECT_DOUBLE_EQ(data->limits[0].usedFraction, 0.3);
    EXPECT_EQ(data->limits[0].asOf, utc("2025-06-01T10:00:40Z"));
  }
}

TEST(CodexSessions, BadFoldersAndFilesGiveNothing) {
  // Written with its explicit length below, so the embedded NUL stays in the file.
  static const char kBinary[] = "\xff\xfe\0\"token_count\"\x80";
  EXPECT_TRUE(loadCodexSessions("", kNow).events->empty());
  test::TempDir home;
  EXPECT_TRUE(loadCodexSessions(home.path(), kNow).events->empty());
  // Only ok.jsonl, in a nested folder, gives an event. The upper-case extension, a partial line,
  // binary content, a folder named like a log and a dangling symlink add nothing.
  home.write(".codex/sessions/2025/ok.jsonl", tokenCount("2025-06-01T10:00:00Z", usage(10, 0, 5)));
  home.write(".codex/sessions/2025/upper.JSONL", tokenCount("2025-06-01T10:00:00Z", usage(10, 0, 5)));
  home.write(".codex/sessions/2025/partial.jsonl", "{\"timestamp\":\"2025-06-01T10:00:00Z\",\"type\":\"token_co");
  home.write(".codex/sessions/2025/binary.jsonl", std::string(kBinary, sizeof kBinary - 1));
  std::filesystem::create_directories(home / ".codex/sessions/dir.jsonl");
  std::filesystem::create_symlink(home / "nowhere", home / ".codex/sessions/broken.jsonl");
  CodexData data = loadCodexSessions(home.path(), kNow);
  ASSERT_EQ(data.events->size(), 1u);
  EXPECT_EQ((*data.events)[0].tokens, 15);
  // A second load of the same home gives the same single event.
  EXPECT_EQ(loadCodexSessions(home.path(), kNow).events->size(), 1u);
}

}  // namespace
}  // namespace brimvale
