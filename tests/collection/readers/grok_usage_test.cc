/*
 * Tests loadGrokUsage, which merges rows of usage_events in .grok/grok.db, inference_done lines of
 * .jsonl logs under .grok/logs and the updates.jsonl of each folder under .grok/sessions. It also
 * tests loadGrokOfficialLogs and loadGrokBuildSessions on their own. Results list database rows
 * first, then log records, then session folders, and a folder whose session id appears in the logs
 * is left out. Records without a time take the now passed to the load, a session's model comes
 * from current_model_id in its summary.json or is grok when none is named, and a GrokUsageCache
 * rereads only sources whose stamp changed.
 */
#include "collection/readers/grok_usage.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "collection/cost_estimation.h"
#include "platform/sqlite_copy.h"
#include "support/sqlite_test_util.h"
#include "platform/store_error.h"
#include "support/test_env.h"

namespace brimvale {
namespace {

using test::SQLiteFile;

class GrokUsageTest : public ::testing::Test {
 protected:
  test::ScopedTempDirectory tmp;
  test::TempDir home;
  // Fixed time passed as the load's now; the tests expect it on records that carry no time of
  // their own.
  const Time now = *parseISO8601("2026-03-03T03:03:03Z");

  std::string db() const { return home / ".grok/grok.db"; }
  // cost_micros holds cost in millionths; an empty rows string leaves the table empty.
  void makeDatabase(const std::string& rows) {
    SQLiteFile f(db());
    f.exec(
        "CREATE TABLE usage_events (id INTEGER PRIMARY KEY, created_at TEXT, model TEXT,"
        " input_tokens INTEGER, output_tokens INTEGER, total_tokens INTEGER, cost_micros REAL)");
    if (!rows.empty())
      f.exec("INSERT INTO usage_events (created_at, model, input_tokens, output_tokens,"
             " total_tokens, cost_micros) VALUES " + rows);
  }
  // Writes summary.json and an updates.jsonl with one session/update line per total, adding a
  // promptId where prompts has an entry. Returns the updates path so tests can change its
  // modification time.
  std::string session(const std::string& project, const std::string& id,
                      const std::string& summary, const std::vector<int64_t>& totals,
                      const std::vector<std::string>& prompts = {}) {
    const std::string folder = ".grok/sessions/" + project + "/" + id;
    home.write(folder + "/summary.json", summary);
    std::string updates;
    for (size_t i = 0; i < totals.size(); ++i) {
      updates += R"({"method":"session/update","params":{"_meta":{"totalTokens":)" +
                 std::to_string(totals[i]);
      if (i < prompts.size()) updates += R"(,"promptId":")" + prompts[i] + "\"";
      updates += "}}}\n";
    }
    return home.write(folder + "/updates.jsonl", updates);
  }
  // Builds one inference_done log line; an empty ts or sid omits that key.
  static std::string logLine(const std::string& sid, int64_t prompt, int64_t cached,
                             int64_t completion, const std::string& ts = "") {
    std::string line = R"({"msg":"shell.turn.inference_done",)";
    if (!ts.empty()) line += R"("ts":")" + ts + R"(",)";
    if (!sid.empty()) line += R"("sid":")" + sid + R"(",)";
    return line + R"("ctx":{"prompt_tokens":)" + std::to_string(prompt) +
           R"(,"cached_prompt_tokens":)" + std::to_string(cached) + R"(,"completion_tokens":)" +
           std::to_string(completion) + "}}";
  }
};

// With a cache, a refresh reads again only what changed: the database (with
// its log), each log and each session file by its stamp. What depends on the
// refresh (the time of records without one, a model named in a summary) is
// decided on every refresh.
TEST_F(GrokUsageTest, TheCacheRereadsOnlyWhatChanged) {
  // The database row is dated and costed, and the log line for s1 has no time. s1's folder is
  // skipped because the log names it, while s2 is counted from its folder.
  makeDatabase("('2026-03-01T10:00:00Z', 'grok-4', 10, 5, 15, 0)");
  const std::string log = home.write(".grok/logs/a.jsonl", logLine("s1", 100, 0, 10) + "\n");
  session("p", "s1", R"({"current_model_id":"grok-code-fast-1"})", {5});
  session("p", "s2", R"({"current_model_id":"grok-4","updated_at":"2026-03-02T10:00:00Z"})", {50, 70},
          {"a", "a"});
  GrokUsageCache cache;
  // Each event becomes model, tokens, and 1 or 0 for whether its time equals the time passed to
  // the load.
  auto describe = [](const std::vector<UsageEvent>& events, Time at) {
    std::vector<std::string> out;
    for (const auto& e : events)
      out.push_back(e.model + " " + std::to_string(e.tokens) + " " + std::to_string(e.ts == at));
    return out;
  };
  auto read = [&](Time at) { return describe(loadGrokUsage(home.path(), at, cache).value(), at); };
  // grok-4 15 is the database row. 110 is the log's 100 prompt plus 10 completion, named after
  // s1's summary and stamped with now. 90 is s2 from its folder, dated by its updated_at; it is 90
  // rather than the peak of 70 because the two updates share promptId a.
  const std::vector<std::string> first = {"grok-4 15 0", "grok-code-fast-1 110 1", "grok-4 90 0"};
  EXPECT_EQ(read(now), first);
  EXPECT_GT(cache.memoryBytes(), 0u);
  // A later refresh stamps the undated log record with its own time.
  EXPECT_EQ(read(now + std::chrono::hours(1)), first);

  // A summary naming another model renames the log's records too.
  home.write(".grok/sessions/p/s1/summary.json", R"({"current_model_id":"grok-3-mini"})");
  // The time is pushed 5 seconds ahead so the cache sees a changed stamp even if the rewrite fell
  // within the same timestamp tick.
  std::filesystem::last_write_time(home / ".grok/sessions/p/s1/summary.json",
                                   std::filesystem::file_time_type::clock::now() + std::chrono::seconds(5));
  // Only the summary changed, yet the log record takes the new model, since the model is decided
  // on each refresh.
  EXPECT_EQ(read(now)[1], "grok-3-mini 110 1");

  // The database garbled behind an unchanged stamp: its rows stand, so it was
  // not copied again; a newer time makes it read (and fail), and the next
  // refresh tries again.
  const auto stamp = std::filesystem::last_write_time(db());
  {
    std::ofstream out(db(), std::ios::binary | std::ios::in | std::ios::out);
    out << std::string(100, 'x');
  }
  std::filesystem::last_write_time(db(), stamp);
  // Size and time match the cached stamp, so the database row stands and the garbage is not read.
  EXPECT_EQ(read(now)[0], "grok-4 15 0");
  std::filesystem::last_write_time(db(), stamp + std::chrono::seconds(1));
  EXPECT_FALSE(loadGrokUsage(home.path(), now, cache).ok());
  EXPECT_FALSE(loadGrokUsage(home.path(), now, cache).ok());

  // Without the database, a grown log is read again.
  std::filesystem::remove(db());
  // Appends a dated record for s9, which has no session folder, so it is named grok.
  std::ofstream(log, std::ios::app) << logLine("s9", 1, 0, 1, "2026-03-01T11:00:00Z") << "\n";
  // With the database gone its row disappears, and the grown log adds the s9 record of 1 + 1 = 2
  // tokens. s1 stays out of the folder count because the log still names it.
  EXPECT_EQ(read(now), (std::vector<std::string>{"grok-3-mini 110 1", "grok 2 0", "grok-4 90 0"}));
  // The cached read equals a load without a cache.
  EXPECT_EQ(read(now), describe(loadGrokUsage(home.path(), now).value(), now));
}

TEST_F(GrokUsageTest, DatabaseRowsTakeTheLargerTotalAndTheirRecordedCost) {
  // First row: the larger of total 120 and input plus output 150 gives 150, and 2500000 micros
  // give a cost of 2.5. Second: total 300 wins and a zero cost is replaced by an estimate. Third:
  // NULL model, total and cost read as grok, 15 and an estimate. Rows with no time, an unparsable
  // time or no tokens (even with a cost of 100) give no event.
  makeDatabase(
      "('2025-04-01T10:00:00Z', 'grok-4', 100, 50, 120, 2500000),"
      "('2025-04-01T10:00:01.500Z', 'grok-4', 100, 50, 300, 0),"
      "('2025-04-01T10:00:02Z', NULL, 10, 5, NULL, NULL),"
      "(NULL, 'grok-4', 1, 1, 2, 0),"
      "('not a time', 'grok-4', 1, 1, 2, 0),"
      "('2025-04-01T10:00:03Z', 'grok-4', 0, 0, 0, 100)");
  const auto events = loadGrokUsage(home.path(), now).value();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0], (UsageEvent{*parseISO8601("2025-04-01T10:00:00Z"), "grok-4", 150, 2.5, "xai"}));
  EXPECT_EQ(events[1], (UsageEvent{*parseISO8601("2025-04-01T10:00:01.5Z"), "grok-4", 300,
                                   estimateCost("grok-4", 100, 50, 0, 0), "xai",
                                   PricedTokens{100, 50, 0, 0}}));
  EXPECT_EQ(events[2],
            (UsageEvent{*parseISO8601("2025-04-01T10:00:02Z"), "grok", 15,
                        estimateCost("grok", 10, 5, 0, 0), "xai", PricedTokens{10, 5, 0, 0}}));
  EXPECT_TRUE(tmp.copyFolders().empty());
}

TEST_F(GrokUsageTest, AnUnreadableDatabaseFailsTheWholeReadWithSQLitesMessage) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    const char* message;
  };
  // 3000 bytes of g are not a SQLite header, and the second database lacks usage_events. A
  // readable log is present, yet the whole load fails.
  const Case cases[] = {
      {"not SQLite", [](const std::string& p) { test::writeFile(p, std::string(3000, 'g')); },
       "file is not a database"},
      {"no usage_events", [](const std::string& p) { SQLiteFile(p).exec("CREATE TABLE x(y)"); },
       "no such table: usage_events"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir h;
    c.make(h / ".grok/grok.db");
    h.write(".grok/logs/a.jsonl", logLine("s", 10, 0, 10) + "\n");
    const auto before = test::databaseHashes(h / ".grok/grok.db");
    const auto events = loadGrokUsage(h.path(), now);
    EXPECT_FALSE(events) << "expected a StoreError";
    if (!events) {
      EXPECT_EQ(events.error().description, c.message);
    }
    // The database is unchanged and no copy remains after the failed load.
    EXPECT_EQ(test::databaseHashes(h / ".grok/grok.db"), before);
    EXPECT_TRUE(tmp.copyFolders().empty());
  }
}

TEST_F(GrokUsageTest, LogRecordsCountPromptAndCompletionWithCachedPromptsAsRereads) {
  session("proj", "s-1", R"({"current_model_id":"grok-code-fast-1"})", {});
  // The first record counts 1000 prompt plus 100 completion = 1100; its cached 1200 exceeds the
  // prompt, so it is capped at 1000 rereads with no uncached input left. The second, with no sid
  // or time, splits its 40 prompt into 30 input and 10 rereads for 42 tokens, and is stamped with
  // now and named grok. A line that merely mentions the words, an inference_done without the
  // counts, a record whose counts are 0 and a broken line give nothing, and .log files are not
  // read.
  home.write(".grok/logs/2025-04-01.jsonl",
             logLine("s-1", 1000, 1200, 100, "2025-04-01T09:00:00.123Z") + "\n" +
                 logLine("", 40, 10, 2) + "\n" +  // no time, no session
                 R"({"msg":"shell.turn.started","note":"inference_done prompt_tokens"})" "\n" +
                 R"({"msg":"shell.turn.inference_done","ctx":{"tokens":5}})" "\n" +
                 logLine("s-2", 0, 0, 0) + "\n" + "{broken inference_done prompt_tokens\n");
  home.write(".grok/logs/ignored.log", logLine("s-3", 10, 0, 10) + "\n");

  const GrokLogLoad load = loadGrokOfficialLogs(home.path(), now);

  ASSERT_EQ(load.events.size(), 2u);
  EXPECT_EQ(load.events[0],
            (UsageEvent{*parseISO8601("2025-04-01T09:00:00.123Z"), "grok-code-fast-1", 1100,
                        estimateCost("grok-code-fast-1", 0, 100, 1000, 0), "xai",
                        PricedTokens{0, 100, 1000, 0}}));
  EXPECT_EQ(load.events[1], (UsageEvent{now, "grok", 42, estimateCost("grok", 30, 2, 10, 0), "xai",
                                        PricedTokens{30, 2, 10, 0}}));
  EXPECT_EQ(load.sessions, (std::set<std::string>{"s-1"}));  // s-2 produced nothing
}

TEST_F(GrokUsageTest, TheContextCounterRestartsWhenItDropsBelowHalf) {
  struct Case {
    const char* name;
    std::vector<int64_t> totals;
    std::vector<std::string> prompts;
    int64_t input, output, reread;
  };
  // Without prompt ids a session counts the peak of each run of totals, and a run ends when a
  // total drops below half the previous one. 5000 then 800 (below 2500) restarts, giving 5000 +
  // 2000 = 7000; 4000 to 2000 is exactly half and keeps one run with peak 4000; 100, 10, 50, 20
  // restarts twice for 100 + 50 + 20 = 170. With prompt ids the totals split into 5000 input, 2000
  // output and 1000 rereads.
  const Case cases[] = {
      {"restart", {1000, 3000, 5000, 800, 2000}, {}, 7000, 0, 0},
      {"one run with prompts", {1000, 3000, 5000, 5000}, {"p1", "p1", "p2", "p2"}, 5000, 2000, 1000},
      {"a drop to exactly half is no restart", {4000, 2000, 3000}, {}, 4000, 0, 0},
      {"two restarts", {100, 10, 50, 20}, {}, 100 + 50 + 20, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir h;
    const std::string folder = h.path() + "/.grok/sessions/p/s";
    test::writeFile(folder + "/summary.json", R"({"current_model_id":"grok-4","created_at":"2025-04-02T00:00:00Z"})");
    // Two junk lines, one mentioning totalTokens, are skipped; the update lines here carry no
    // method key and are still read.
    std::string updates = "not json \"totalTokens\"\n{\"other\":1}\n";
    for (size_t i = 0; i < c.totals.size(); ++i) {
      updates += R"({"params":{"_meta":{"totalTokens":)" + std::to_string(c.totals[i]);
      if (i < c.prompts.size()) updates += R"(,"promptId":")" + c.prompts[i] + "\"";
      updates += "}}}\n";
    }
    test::writeFile(folder + "/updates.jsonl", updates);
    // One event per session, dated by created_at in the summary.
    const auto events = loadGrokBuildSessions(h.path(), {}, now);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (UsageEvent{*parseISO8601("2025-04-02T00:00:00Z"), "grok-4",
                                     c.input + c.reread + c.output,
                                     estimateCost("grok-4", c.input, c.output, c.reread, 0), "xai",
                                     PricedTokens{c.input, c.output, c.reread, 0}}));
  }
}

TEST_F(GrokUsageTest, SessionTimesAndSkippedSessions) {
  // updated_at does not parse, so the time falls back to the updates file's modification time set
  // just below, not to created_at.
  const std::string updates =
      session("p", "bad-updated", R"({"updated_at":"later","created_at":"2025-04-02T00:00:00Z"})",
              {10});
  const Time fileTime = *parseISO8601("2025-06-01T00:00:00Z");
  std::filesystem::last_write_time(updates, std::chrono::file_clock::from_sys(fileTime));
  // updated_at is a number, so last_active_at dates this session.
  session("p", "last-active", R"({"updated_at":7,"last_active_at":"2025-04-03T00:00:00.5Z"})", {20});
  // A summary that is not an object, totals that are all 0, a folder without updates.jsonl and a
  // loose file give no events.
  session("q", "not-object", R"(["current_model_id"])", {30});
  session("q", "zero", R"({})", {0, 0});
  home.write(".grok/sessions/q/no-updates/summary.json", "{}");
  home.write(".grok/sessions/loose-file", "x");

  const auto events = loadGrokBuildSessions(home.path(), {}, now);

  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].ts, fileTime);  // "updated_at" is chosen, does not parse
  EXPECT_EQ(events[0].tokens, 10);
  // The summary names no current_model_id, so the model is grok.
  EXPECT_EQ(events[0].model, "grok");
  EXPECT_EQ(events[1].ts, *parseISO8601("2025-04-03T00:00:00.5Z"));
  EXPECT_EQ(events[1].tokens, 20);
}

TEST_F(GrokUsageTest, ASessionSeenInTheLogsIsNotCountedAgainFromItsFolder) {
  makeDatabase("('2025-04-01T10:00:00Z', 'grok-4', 1, 1, 2, 1000000)");
  session("p", "in-logs", R"({"current_model_id":"grok-4"})", {5000, 9000});
  session("p", "only-folder", R"({"current_model_id":"grok-4","created_at":"2025-04-01T00:00:00Z"})",
          {700});
  // The log names in-logs, so its folder's 9000 is not counted; the log gives 300 + 30 = 330.
  home.write(".grok/logs/l.jsonl", logLine("in-logs", 300, 0, 30, "2025-04-01T11:00:00Z") + "\n");

  const auto events = loadGrokUsage(home.path(), now).value();

  std::vector<int64_t> tokens;
  for (const auto& e : events) tokens.push_back(e.tokens);
  EXPECT_EQ(tokens, (std::vector<int64_t>{2, 330, 700}));  // database, log, "only-folder"

  // Without logs, nothing is excluded: both session folders count.
  std::filesystem::remove_all(home / ".grok/logs");
  std::filesystem::remove(db());
  tokens.clear();
  for (const auto& e : loadGrokUsage(home.path(), now).value()) tokens.push_back(e.tokens);
  // in-logs now counts its peak of 9000 from the folder.
  EXPECT_EQ(tokens, (std::vector<int64_t>{9000, 700}));
}

}  // namespace
}  // namespace brimvale
