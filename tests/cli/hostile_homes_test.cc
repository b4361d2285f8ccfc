// brimvale-cli over homes built to hurt: FIFOs where databases belong, a
// database whose table never ends, text that is not UTF-8, numbers SQLite
// keeps as infinity and files of gigabytes. Every run must end, exit 0 with
// JSON that reads back, and stay within a modest amount of memory.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "collection/readers/jsonl_lines.h"
#include "limits/rate_limit_probe.h"
#include "model/widget_payload.h"
#include "net/endpoints.h"
#include "platform/paths.h"
#include "support/run_process.h"
#include "support/sqlite_test_util.h"
#include "support/test_env.h"

namespace brimvale {
namespace {

using test::SQLiteFile;

// The payload is optional so that output which parses as JSON but does not fit WidgetPayload can
// be told apart from a real payload.
struct CliRun {
  test::ProcessResult result;
  std::optional<WidgetPayload> payload;
};

// Builds the same fixed offline JSON run as the other CLI tests, adding one --source pair for each
// named source.
CliRun runCli(const test::TempDir& home, const test::TempDir& tmp,
              const std::vector<std::string>& sources) {
  std::vector<std::string> argv{test::cliPath(), "--home", home.path(),           "--json",
                                "--offline",     "--now",  "2026-06-10T12:00:00Z"};
  for (const auto& s : sources) {
    argv.push_back("--source");
    argv.push_back(s);
  }
  CliRun run;
  run.result = test::runProcess(argv, {{"TMPDIR", tmp.path()}});
  auto json = nlohmann::json::parse(run.result.out, nullptr, false);
  if (!json.is_discarded()) {
    // json.get throws when the JSON's shape does not fit WidgetPayload. Catching it leaves payload
    // empty, and the ASSERT_TRUE(run.payload) checks then fail with the raw output.
    try {
      run.payload = json.get<WidgetPayload>();
    } catch (const nlohmann::json::exception&) {
    }
  }
  return run;
}

// -1 stands for either no payload or no entry for the source.
int64_t totalTokens(const CliRun& run, const std::string& source) {
  if (!run.payload) return -1;
  auto it = run.payload->sources.find(source);
  return it == run.payload->sources.end() ? -1 : it->second.totalTokens;
}

bool hasModel(const CliRun& run, const std::string& source, const std::string& model) {
  if (!run.payload) return false;
  auto it = run.payload->sources.find(source);
  if (it == run.payload->sources.end()) return false;
  for (const auto& m : it->second.models)
    if (m.id == model) return true;
  return false;
}

// A FIFO with no writer blocks any blocking open or read, so a reader that treats it as a regular
// file would hang the run.
void makeFIFO(const std::string& path) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
}

TEST(HostileHomes, BadTextIsReplacedAndInfiniteNumbersSkipOnlyTheirRow) {
  test::TempDir home, tmp;
  {
    // This gjc table has no provider column, so the reader must cope with the shorter schema.
    SQLiteFile f(home / ".gjc/stats.db");
    f.exec(
        "CREATE TABLE messages(timestamp INTEGER, model TEXT, total_tokens INTEGER, cost_total "
        "REAL)");
    // The rows hold, in order: a model whose text is not valid UTF-8, an infinite cost, a token
    // count stored as a huge REAL, and two counts of INT64_MAX. The two INT64_MAX rows alone
    // already reach the saturated total.
    f.exec(
        "INSERT INTO messages VALUES (1780000000000, CAST(X'61FF62' AS TEXT), 5, 0.1),"
        " (1780000000000, 'm', 7, 9e999), (1780000000000, 'm', 1e300, 0.1),"
        " (1780000000000, 'm', 9223372036854775807, 0), (1780000000000, 'm', 9223372036854775807, "
        "0)");
  }
  {
    SQLiteFile f(home / ".grok/grok.db");
    f.exec(
        "CREATE TABLE usage_events (created_at TEXT, model TEXT, input_tokens INTEGER,"
        " output_tokens INTEGER, total_tokens INTEGER, cost_micros REAL)");
    // The first row's 1 + 2 = 3 tokens are the whole expected Grok total; the second row carries
    // an infinite cost and is left out.
    f.exec(
        "INSERT INTO usage_events VALUES ('2026-06-01T10:00:00Z', CAST(X'67C3' AS TEXT), 1, 2, 3, "
        "0),"
        " ('2026-06-01T10:00:00Z', 'grok-4', 1, 2, 30, 9e999)");
  }
  {
    // The tracking database supplies only the model of conversation t1; the tokens come from the
    // matching transcript below.
    SQLiteFile f(home / ".cursor/ai-tracking/ai-code-tracking.db");
    f.exec(
        "CREATE TABLE conversation_summaries (conversationId TEXT, model TEXT, updatedAt INTEGER)");
    f.exec(
        "INSERT INTO conversation_summaries VALUES ('t1', CAST(X'6DED' AS TEXT), 1780000000000)");
  }
  // 40 + 40 characters of text, four times the 20 tokens expected for Cursor.
  home.write(".cursor/projects/p/agent-transcripts/t1.txt",
             "user:" + std::string(40, 'u') + "\nA:" + std::string(40, 'r') + "\n");

  const CliRun run = runCli(home, tmp, {"gjc", "grok", "cursor"});

  ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
  ASSERT_TRUE(run.payload) << run.result.out;
  // The two rows of 2^63-1 saturate instead of wrapping.
  EXPECT_EQ(totalTokens(run, "gjc"), INT64_MAX);
  // EF BF BD is U+FFFD in UTF-8: the invalid byte is replaced while the letters around it are
  // kept.
  EXPECT_TRUE(hasModel(run, "gjc",
                       "a\xEF\xBF\xBD"
                       "b"));
  EXPECT_EQ(totalTokens(run, "grok"), 3);
  EXPECT_TRUE(hasModel(run, "grok", "g\xEF\xBF\xBD"));
  EXPECT_EQ(totalTokens(run, "cursor"), 20);
  EXPECT_TRUE(hasModel(run, "cursor", "m\xEF\xBF\xBD"));
  // Replaced text and skipped rows produce no warnings on stderr.
  EXPECT_EQ(run.result.err, "");
}

TEST(HostileHomes, FIFOsNamedLikeDatabasesAndLogsNeverBlock) {
  test::TempDir home, tmp;
  // With the gjc database itself a FIFO, the run must report an error for gjc; the check below
  // only requires that stderr starts with "gjc: ".
  makeFIFO(home / ".gjc/stats.db");
  {
    SQLiteFile f(home / ".grok/grok.db");
    f.exec(
        "CREATE TABLE usage_events (created_at TEXT, model TEXT, input_tokens INTEGER,"
        " output_tokens INTEGER, total_tokens INTEGER, cost_micros REAL)");
    f.exec("INSERT INTO usage_events VALUES ('2026-06-01T10:00:00Z', 'grok-4', 1, 2, 3, 0)");
  }
  // The Grok database is real but its write-ahead log is a FIFO; the row must still be read and
  // give 3.
  makeFIFO(home / ".grok/grok.db-wal");
  makeFIFO(home / ".grok/logs/a.jsonl");
  makeFIFO(paths::cursorStateDB(home.path()));
  makeFIFO(home / ".cursor/ai-tracking/ai-code-tracking.db");
  makeFIFO(home / ".claude/projects/p/s.jsonl");
  makeFIFO(home / ".gemini/tmp/h/chats/session-1.json");

  const CliRun run = runCli(home, tmp, {"gjc", "grok", "cursor", "claudeCode", "gemini"});

  ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
  ASSERT_TRUE(run.payload) << run.result.out;
  EXPECT_EQ(totalTokens(run, "grok"), 3);
  EXPECT_EQ(run.result.err.rfind("gjc: ", 0), 0u) << run.result.err;
  // Even when opening fails, no temporary files may be left behind.
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));

  // The credential files the probes read, and the endpoint overrides.
  makeFIFO(RateLimitProbe::claudeCredentialsPath(home.path()));
  // The credential readers must also return without blocking: with a FIFO they yield no
  // credentials, and the endpoint file yields the default Endpoints.
  EXPECT_FALSE(RateLimitProbe::fileClaudeCreds(home.path()));
  makeFIFO(home / "endpoints.json");
  std::ostringstream errors;
  EXPECT_EQ(Endpoints::fromFile(home / "endpoints.json", errors), Endpoints{});
}

TEST(HostileHomes, ADatabaseThatNeverEndsIsStoppedAndReported) {
  test::TempDir home, tmp;
  {
    // Rows without end: stopped by the row budget.
    SQLiteFile f(home / ".gjc/stats.db");
    // The recursive view yields rows forever; only a cap on the number of rows read ends the
    // query.
    f.exec(
        "CREATE VIEW messages AS WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r)"
        " SELECT 1780000000000 AS timestamp, 'm' AS model, 1 AS total_tokens, 0.0 AS cost_total "
        "FROM r");
  }
  {
    // Work without a row: stopped by the deadline.
    SQLiteFile f(home / ".grok/grok.db");
    // The WHERE x < 0 never holds, so the recursion runs forever without producing a row, and only
    // a time limit can stop it.
    f.exec(
        "CREATE VIEW usage_events AS WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM "
        "r)"
        " SELECT '2026-06-01T10:00:00Z' AS created_at, 'm' AS model, 1 AS input_tokens,"
        " 1 AS output_tokens, 2 AS total_tokens, 0 AS cost_micros FROM r WHERE x < 0");
  }

  const CliRun run = runCli(home, tmp, {"gjc", "grok"});

  ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
  ASSERT_TRUE(run.payload) << run.result.out;
  // Both sources report the stop on stderr, yet the run still exits 0 with a payload.
  EXPECT_NE(run.result.err.find("gjc: query stopped after"), std::string::npos) << run.result.err;
  EXPECT_NE(run.result.err.find("grok: query stopped after"), std::string::npos) << run.result.err;
  // Rows read before the stop do not add to gjc's total.
  EXPECT_LE(totalTokens(run, "gjc"), 0);
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

// Sparse files: gigabytes on paper, nothing on disk.
void sparseFile(const std::string& path, off_t size, const std::string& head = "") {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // The file is truncated first so that ftruncate below sets its exact size.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
  // ftruncate extends the file past the head with a hole that reads as zero bytes but takes no
  // disk blocks.
  ASSERT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
}

// One GiB as an off_t, so that the multiples below cannot overflow an int.
constexpr off_t kGiB = off_t(1) << 30;

struct HugeCase {
  const char* name;
  const char* source;
  std::string file;
  off_t size;
  std::string head;
  // Each case runs in a fresh home with only its own source selected.
  int64_t tokens;  // what the source must still count (-1: nothing to check)
};

// Each file is well above the limit, so holding it whole would fail the test;
// reading a sparse file still costs time, so the sizes stay modest.
void expectBoundedMemory(const std::vector<HugeCase>& cases) {
  // 512 MiB of peak resident memory. Every file below is larger than this, so a reader that loads
  // a file whole exceeds the limit.
  constexpr long kLimitKiB = 512 * 1024;
  for (const HugeCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir home, tmp;
    sparseFile(home / c.file, c.size, c.head);
    const CliRun run = runCli(home, tmp, {c.source});
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    EXPECT_TRUE(run.payload) << run.result.out;
    // maxResidentKiB is the child process's peak resident memory, in KiB like the limit.
    EXPECT_LT(run.result.maxResidentKiB, kLimitKiB);
    if (c.tokens >= 0) {
      EXPECT_EQ(totalTokens(run, c.source), c.tokens);
    }
  }
}

TEST(HostileHomes, HugeLinesAreSkippedInBoundedMemory) {
  const std::string good =
      R"({"type":"assistant","timestamp":"2026-06-01T00:00:00Z","message":{"id":"m1","model":"claude-sonnet-4","usage":{"input_tokens":3}}})";
  // After the good line the file is an open object followed by zero bytes up to 2 GiB, so it has
  // no line feed. The good line's 3 input tokens must still be counted.
  expectBoundedMemory({
      // A 2 GiB line without a line feed, after a good line that must still count.
      {"claude line", "claudeCode", ".claude/projects/p/s.jsonl", 2 * kGiB,
       good + "\n{\"usage\":", 3},
      {"codex line", "codex", ".codex/sessions/2026/06/01/rollout-a.jsonl", kGiB, "{\"type\":", -1},
      {"gjc session", "gjc", ".gjc/agent/sessions/p/s.jsonl", 5 * kGiB / 8, "{\"type\":\"message\"",
       -1},
  });
}

// 5 * kGiB / 8 is 640 MiB, just over the limit. The cases below end at 1 GiB - 1 and 3 GiB and
// must be skipped on their size alone.
TEST(HostileHomes, HugeDocumentsAreSkippedUnread) {
  expectBoundedMemory({
      // Documents above the cap (far below the limit) are skipped unread.
      {"gemini document", "gemini", ".gemini/tmp/h/chats/session-1.json", 3 * kGiB,
       "{\"messages\":[", -1},
      {"cursor transcript", "cursor", ".cursor/projects/p/agent-transcripts/t.txt", kGiB - 1,
       "user:", -1},
  });
}

}  // namespace
}  // namespace brimvale
