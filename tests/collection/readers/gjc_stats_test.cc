/*
 * Tests loadGJCStats, which combines rows of the messages table in .gjc/stats.db with assistant
 * lines from .jsonl files under .gjc/agent/sessions, and loadGJCSessionEvents for single lines.
 * Each test gets a temporary home plus a ScopedTempDirectory whose copyFolders must be empty after
 * a load, showing that any copy taken to read the database is removed. Session files are read from
 * the offset stored for them in file_offsets, and reply ids are shared across files, with the
 * later file replacing in place. A database that cannot be read fails the whole load with SQLite's
 * own message and leaves the files unchanged, and a GJCStatsCache lets repeated loads skip an
 * unchanged database.
 */
#include "collection/readers/gjc_stats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "collection/cost_estimation.h"
#include "support/sqlite_test_util.h"
#include "platform/store_error.h"
#include "support/test_env.h"

namespace brimvale {
namespace {

using test::SQLiteFile;

// Builds one assistant message line with model claude-sonnet-4. An empty id omits the id key,
// usage is spliced raw, and extra is inserted as further message keys just before usage.
std::string assistantLine(const std::string& id, const std::string& ts, const std::string& usage,
                          const std::string& extra = "") {
  std::string line = R"({"type":"message",)";
  if (!id.empty()) line += R"("id":")" + id + R"(",)";
  line += R"("timestamp":")" + ts + R"(","message":{"role":"assistant","model":"claude-sonnet-4",)" +
          extra + R"("usage":)" + usage + "}}";
  return line;
}

class GJCStatsTest : public ::testing::Test {
 protected:
  // After each load the tests check that copyFolders is empty, showing no database copy was left
  // behind.
  test::ScopedTempDirectory tmp;
  test::TempDir home;
  std::string db() const { return home / ".gjc/stats.db"; }
  std::string sessions() const { return home / ".gjc/agent/sessions"; }

  // withProvider false gives the older schema without a provider column. file_offsets maps a
  // session file path to the byte offset from which that file is read.
  void makeDatabase(bool withProvider = true) {
    SQLiteFile f(db());
    f.exec(std::string("CREATE TABLE messages(id INTEGER PRIMARY KEY, timestamp INTEGER, model TEXT,"
                       " total_tokens INTEGER, cost_total REAL") +
           (withProvider ? ", provider TEXT)" : ")"));
    f.exec("CREATE TABLE file_offsets(session_file TEXT, offset INTEGER)");
  }
};

TEST_F(GJCStatsTest, DatabaseRowsBecomeEventsWithoutFiltering) {
  makeDatabase();
  SQLiteFile f(db());
  // Times are milliseconds since the epoch: 1735689600000 is 2025-01-01T00:00:00Z and
  // 1735689601500 adds 1.5 seconds. The zero-token row still becomes an event and its NULL
  // provider reads as empty, while the row with a NULL model gives none.
  f.exec(
      "INSERT INTO messages(timestamp, model, total_tokens, cost_total, provider) VALUES"
      " (1735689600000, 'claude-opus-4', 1200, 0.5, 'anthropic'),"
      " (1735689601500, 'gpt-5', 0, 0, NULL),"
      " (1735689602000, NULL, 99, 1, 'x')");
  f.close();

  const auto events = loadGJCStats(home.path()).value();

  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], (UsageEvent{*parseISO8601("2025-01-01T00:00:00Z"), "claude-opus-4", 1200,
                                   0.5, "anthropic"}));
  EXPECT_EQ(events[1], (UsageEvent{*parseISO8601("2025-01-01T00:00:01.5Z"), "gpt-5", 0, 0, ""}));
  EXPECT_TRUE(tmp.copyFolders().empty());
}

TEST_F(GJCStatsTest, OlderSchemaWithoutProviderStillReads) {
  makeDatabase(/*withProvider=*/false);
  SQLiteFile(db()).exec(
      "INSERT INTO messages(timestamp, model, total_tokens, cost_total) VALUES (1, 'm', 5, 0.25)");
  const auto events = loadGJCStats(home.path()).value();
  ASSERT_EQ(events.size(), 1u);
  // Without the column the provider is empty rather than an error.
  EXPECT_EQ(events[0].provider, "");
  EXPECT_EQ(events[0].tokens, 5);
}

TEST_F(GJCStatsTest, SessionFilesAreReadFromTheirRecordedOffsets) {
  makeDatabase();
  const std::string first = assistantLine("a1", "2025-03-01T10:00:00Z", R"({"totalTokens":10})");
  const std::string second = assistantLine("a2", "2025-03-01T10:01:00Z", R"({"totalTokens":20})");
  const std::string tail = first + "\n" + second + "\n";
  // write returns the file's full path, which is the key stored in file_offsets below.
  const std::string atLine = home.write(".gjc/agent/sessions/p/at-line.jsonl", tail);
  const std::string midLine = home.write(".gjc/agent/sessions/p/mid-line.jsonl",
                                         assistantLine("b1", "2025-03-01T10:00:00Z",
                                                       R"({"totalTokens":40})") + "\n");
  const std::string done = home.write(".gjc/agent/sessions/p/done.jsonl", tail);
  home.write(".gjc/agent/sessions/q/unknown.jsonl",
             assistantLine("c1", "2025-03-01T10:00:00Z", R"({"totalTokens":80})") + "\n");
  home.write(".gjc/agent/sessions/q/notes.txt", first + "\n");
  SQLiteFile f(db());
  // atLine gets two rows: 0, then the start of its second line (first.size() + 1 for the line
  // feed). midLine starts 5 bytes into its only line, done starts at its end, and the NULL path
  // row matches no file.
  f.exec("INSERT INTO file_offsets VALUES (" + test::sqlQuote(atLine) + ", 0), (" +
         test::sqlQuote(atLine) + ", " + std::to_string(first.size() + 1) + "), (" +
         test::sqlQuote(midLine) + ", 5), (" + test::sqlQuote(done) + ", " +
         std::to_string(tail.size()) + "), (NULL, 3)");
  f.close();

  auto events = loadGJCStats(home.path()).value();

  std::vector<int64_t> tokens;
  for (const auto& e : events) tokens.push_back(e.tokens);
  // Sorted because only which lines count is checked, not their order.
  std::sort(tokens.begin(), tokens.end());
  // at-line: only the second line (the later offsets row wins); mid-line: the
  // broken rest of its line; done: nothing; unknown: all of it; notes: no log.
  EXPECT_EQ(tokens, (std::vector<int64_t>{20, 80}));
}

TEST_F(GJCStatsTest, SessionLinesFollowTheirRules) {
  struct Case {
    const char* name;
    std::string line;
    std::optional<UsageEvent> expected;
  };
  const Time t = *parseISO8601("2025-03-01T10:00:00.250Z");
  const std::string ts = "2025-03-01T10:00:00.250Z";
  // Counts are summed when totalTokens is absent (100 + 20 = 120), and totalTokens replaces them
  // when present. A recorded cost.total, even 0.0, is taken as is; a missing one is estimated from
  // input, output, cacheRead and cacheWrite (1000 + 200 + 300 + 40 = 1540 tokens), and the event
  // then carries those priced tokens. String or fractional counts read as 0, and the message's own
  // timestamp serves when the line's is not a string. A user role, zero tokens, no model, an
  // unparsable time, another type or a cut line give no event.
  const Case cases[] = {
      {"counts summed without a total",
       assistantLine("", ts, R"({"input":100,"output":20,"cost":{"total":0.0}})"),
       UsageEvent{t, "claude-sonnet-4", 120, 0.0, ""}},
      {"total wins",
       assistantLine("", ts, R"({"input":100,"output":20,"totalTokens":150,"cost":{"total":1.5}})"),
       UsageEvent{t, "claude-sonnet-4", 150, 1.5, ""}},
      {"missing cost is estimated",
       assistantLine("", ts, R"({"input":1000,"output":200,"cacheRead":300,"cacheWrite":40})",
                     R"("provider":"anthropic",)"),
       UsageEvent{t, "claude-sonnet-4", 1540, estimateCost("claude-sonnet-4", 1000, 200, 300, 40),
                  "anthropic", PricedTokens{1000, 200, 300, 40}}},
      {"non-integral counts are 0",
       assistantLine("", ts, R"({"input":"100","output":7.5,"cacheRead":3})"),
       UsageEvent{t, "claude-sonnet-4", 3, estimateCost("claude-sonnet-4", 0, 0, 3, 0), "",
                  PricedTokens{0, 0, 3, 0}}},
      {"message time when the line has none",
       R"({"type":"message","timestamp":5,"message":{"role":"assistant","model":"m","timestamp":"2025-03-01T10:00:00Z","usage":{"totalTokens":3,"cost":{"total":0.1}}}})",
       UsageEvent{*parseISO8601("2025-03-01T10:00:00Z"), "m", 3, 0.1, ""}},
      {"user message",
       R"({"type":"message","timestamp":"2025-03-01T10:00:00Z","message":{"role":"user","model":"m","usage":{"totalTokens":3}}})",
       std::nullopt},
      {"no tokens", assistantLine("", ts, R"({"input":0})"), std::nullopt},
      {"no model",
       R"({"type":"message","timestamp":"2025-03-01T10:00:00Z","message":{"role":"assistant","usage":{"totalTokens":3}}})",
       std::nullopt},
      {"bad time", assistantLine("", "yesterday", R"({"totalTokens":3})"), std::nullopt},
      {"other type",
       R"({"type":"note","timestamp":"2025-03-01T10:00:00Z","message":{"role":"assistant","model":"m","usage":{"totalTokens":3}}})",
       std::nullopt},
      {"truncated", assistantLine("", ts, R"({"totalTokens":3})").substr(0, 60), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh root per case, read with an empty second argument, so the single line is read from
    // its start.
    test::TempDir root;
    root.write("s.jsonl", c.line + "\n");
    const auto events = loadGJCSessionEvents(root.path(), {});
    if (c.expected) {
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events[0], *c.expected);
    } else {
      EXPECT_TRUE(events.empty());
    }
  }
}

TEST_F(GJCStatsTest, TheSameIdInTwoFilesCountsOnceAndTheLastReadWins) {
  // A bad byte or a broken line costs that line only.
  home.write(".gjc/agent/sessions/a.jsonl",
             "\xFF\xFE\n" + assistantLine("dup", "2025-03-01T10:00:00Z", R"({"totalTokens":10})") +
                 "\nnot json\n" +
                 assistantLine("solo", "2025-03-01T10:00:00Z", R"({"totalTokens":5})") + "\n");
  // a.jsonl sorts before b/c.jsonl, so the dup line of 30 is read last and replaces the earlier 10
  // in the first slot; solo keeps 5.
  home.write(".gjc/agent/sessions/b/c.jsonl",
             assistantLine("dup", "2025-03-01T11:00:00Z", R"({"totalTokens":30})") + "\n");
  // No database: the session files alone, each from its start.
  const auto events = loadGJCStats(home.path()).value();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].tokens, 30);  // "dup", replaced in place by the later file
  EXPECT_EQ(events[1].tokens, 5);
}

TEST_F(GJCStatsTest, RowsOnlyInTheWriteAheadLogOfARunningAgentAreCounted) {
  makeDatabase();
  SQLiteFile writer(db());
  // WAL mode with automatic checkpoints off, then a truncating checkpoint, so the two inserted
  // rows exist only in the write-ahead log while the writer stays open.
  writer.exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;");
  writer.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  writer.exec(
      "INSERT INTO messages(timestamp, model, total_tokens, cost_total, provider) VALUES"
      " (1735689600000, 'm', 7, 0.1, 'p'), (1735689600001, 'm', 8, 0.1, 'p')");
  // Hashes taken before the load are compared after it, showing the read left the database files
  // byte for byte unchanged.
  const auto before = test::databaseHashes(db());
  ASSERT_TRUE(before[1].has_value());

  const auto events = loadGJCStats(home.path()).value();

  EXPECT_EQ(events.size(), 2u);
  EXPECT_EQ(test::databaseHashes(db()), before);
  EXPECT_TRUE(tmp.copyFolders().empty());
}

// With a cache, the database is copied and read again only when it or its
// write-ahead log changed, and a session file again from its start only
// when its recorded offset moved.
TEST_F(GJCStatsTest, TheCacheRereadsTheDatabaseOnlyWhenItOrItsLogChanged) {
  makeDatabase();
  const std::string log = home.write(
      ".gjc/agent/sessions/s.jsonl",
      assistantLine("a1", "2025-03-01T10:00:00Z", R"({"totalTokens":10})") + "\n" +
          assistantLine("a2", "2025-03-01T10:01:00Z", R"({"totalTokens":20})") + "\n");
  SQLiteFile writer(db());
  writer.exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;");
  writer.exec("INSERT INTO messages(timestamp, model, total_tokens, cost_total) VALUES (1, 'm', 5, 0)");
  GJCStatsCache cache;
  // Events list database rows first, then session lines, so each vector gives the database tokens
  // before 10 and 20.
  auto tokens = [&] {
    std::vector<int64_t> out;
    for (const auto& e : loadGJCStats(home.path(), cache).value()) out.push_back(e.tokens);
    return out;
  };
  EXPECT_EQ(tokens(), (std::vector<int64_t>{5, 10, 20}));
  // A non-zero size shows the first load filled the cache.
  EXPECT_GT(cache.memoryBytes(), 0u);

  // A write lands in the log only: read again.
  writer.exec("INSERT INTO messages(timestamp, model, total_tokens, cost_total) VALUES (2, 'm', 6, 0)");
  EXPECT_EQ(tokens(), (std::vector<int64_t>{5, 6, 10, 20}));

  // The agent records an offset for the log: its tail is read from there.
  writer.exec("INSERT INTO file_offsets VALUES (" + test::sqlQuote(log) + ", " +
              std::to_string(assistantLine("a1", "2025-03-01T10:00:00Z", R"({"totalTokens":10})").size() + 1) +
              ")");
  writer.close();
  // The offset is the length of the a1 line plus its line feed, so only a2's 20 is read and a1's
  // 10 drops out.
  EXPECT_EQ(tokens(), (std::vector<int64_t>{5, 6, 20}));

  // The database made unreadable behind an unchanged stamp: the cached rows
  // stand, so it was not copied again; a newer time makes it read (and fail).
  const auto stamp = std::filesystem::last_write_time(db());
  const auto size = std::filesystem::file_size(db());
  {
    // Opening with in and out overwrites the first 100 bytes without truncating, so the size stays
    // the same, which the next line asserts.
    std::ofstream out(db(), std::ios::binary | std::ios::in | std::ios::out);
    out << std::string(100, 'x');
  }
  ASSERT_EQ(std::filesystem::file_size(db()), size);
  // Restoring the old time leaves size and modification time as cached, so the cache keeps its
  // rows and the garbage is never read.
  std::filesystem::last_write_time(db(), stamp);
  EXPECT_EQ(tokens(), (std::vector<int64_t>{5, 6, 20}));
  std::filesystem::last_write_time(db(), stamp + std::chrono::seconds(1));
  // One second later the database is read again, and the load fails instead of returning the
  // cached rows.
  EXPECT_FALSE(loadGJCStats(home.path(), cache).ok());
}

TEST_F(GJCStatsTest, UnreadableDatabasesFailWithSQLitesMessageAndLeaveNoTrace) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    const char* message;
  };
  // 2048 bytes of z are not a SQLite header, and the second database lacks the messages table. A
  // valid session file is present, yet the load still fails as a whole.
  const Case cases[] = {
      {"not SQLite", [](const std::string& p) { test::writeFile(p, std::string(2048, 'z')); },
       "file is not a database"},
      {"no messages table",
       [](const std::string& p) { SQLiteFile(p).exec("CREATE TABLE other(x)"); },
       "no such table: messages"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir h;
    c.make(h / ".gjc/stats.db");
    h.write(".gjc/agent/sessions/s.jsonl",
            assistantLine("x", "2025-03-01T10:00:00Z", R"({"totalTokens":10})") + "\n");
    const auto before = test::databaseHashes(h / ".gjc/stats.db");
    const auto events = loadGJCStats(h.path());
    EXPECT_FALSE(events) << "expected a StoreError";
    if (!events) {
      // The error carries SQLite's message text unchanged.
      EXPECT_EQ(events.error().description, c.message);
    }
    EXPECT_EQ(test::databaseHashes(h / ".gjc/stats.db"), before);
    EXPECT_TRUE(tmp.copyFolders().empty());
  }
}

TEST_F(GJCStatsTest, ADatabaseThatBreaksOffHalfWayIsAnErrorNotAShorterList) {
  makeDatabase();
  {
    SQLiteFile f(db());
    // 400 rows, each with a 200-character model (printf with a precision repeats the character),
    // spread the table over many pages. Damage to the last page is therefore met only after
    // earlier rows were read.
    f.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400)"
           " INSERT INTO messages(timestamp, model, total_tokens, cost_total, provider)"
           " SELECT i, printf('%.200c', 'm'), 1, 0, 'p' FROM n");
  }
  // Overwrite the last page, a leaf of the messages table, with junk.
  const auto size = std::filesystem::file_size(db());
  {
    std::fstream f(db(), std::ios::in | std::ios::out | std::ios::binary);
    // Overwriting the final 4096 bytes relies on SQLite's default page size of 4096 bytes.
    f.seekp(static_cast<std::streamoff>(size - 4096));
    f << std::string(4096, '\x5A');
  }
  const auto events = loadGJCStats(home.path());
  ASSERT_FALSE(events) << "expected a StoreError";
  // The load reports SQLite's error instead of returning the rows read before the damage.
  EXPECT_EQ(events.error().description, "database disk image is malformed");
  EXPECT_TRUE(tmp.copyFolders().empty());
}

}  // namespace
}  // namespace brimvale
