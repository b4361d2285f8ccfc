// brimvale-cli over a home holding the gjc, Cursor and Grok records in their
// tools' own formats: every reader runs through the real refresh cycle.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "support/sqlite_test_util.h"
#include "model/widget_payload.h"
#include "platform/paths.h"
#include "support/run_process.h"
#include "support/test_env.h"

namespace brimvale {
namespace {

using test::SQLiteFile;

// gjc: 1000 + 500 from the database, 200 from a session tail.
void writeGJC(const test::TempDir& home) {
  // Creates the gjc statistics database in the home; the reader must count its two message rows
  // plus the part of the session file past the stored offset.
  SQLiteFile f(home / ".gjc/stats.db");
  f.exec(
      "CREATE TABLE messages(timestamp INTEGER, model TEXT, total_tokens INTEGER, cost_total REAL,"
      " provider TEXT)");
  // The offset table records how many bytes of each session file the database already covers, so
  // the reader starts reading the file only after that point.
  f.exec("CREATE TABLE file_offsets(session_file TEXT, offset INTEGER)");
  // Timestamps are in milliseconds; these two rows give the 1000 + 500 that the test expects from
  // the database.
  f.exec(
      "INSERT INTO messages VALUES (1780000000000, 'claude-sonnet-4', 1000, 0.5, 'anthropic'),"
      " (1780000001000, 'claude-sonnet-4', 500, 0.25, 'anthropic')");
  // This line lies before the stored offset, so its 999 tokens must not be counted a second time.
  const std::string counted =
      R"({"type":"message","id":"old","timestamp":"2026-06-01T00:00:00Z","message":{"role":"assistant","model":"claude-sonnet-4","usage":{"totalTokens":999}}})"
      "\n";
  // This line lies past the offset and adds the 200 tokens. It is the third message in the
  // expected count of 3.
  const std::string fresh =
      R"({"type":"message","id":"new","timestamp":"2026-06-02T00:00:00Z","message":{"role":"assistant","model":"claude-sonnet-4","usage":{"totalTokens":200}}})"
      "\n";
  // write returns the full path, and that path is what the offset row must name.
  const std::string path = home.write(".gjc/agent/sessions/p/s.jsonl", counted + fresh);
  // The offset is exactly the byte length of the counted line, including its line feed, so reading
  // resumes at the first byte of the fresh line.
  f.exec("INSERT INTO file_offsets VALUES (" + test::sqlQuote(path) + ", " +
         std::to_string(counted.size()) + ")");
}

// Cursor: one composer conversation of 125 tokens, one transcript of 200.
void writeCursor(const test::TempDir& home) {
  // The Cursor state database lives at the path that paths::cursorStateDB derives from the home,
  // and the reader looks for it there.
  SQLiteFile f(paths::cursorStateDB(home.path()));
  f.exec("CREATE TABLE cursorDiskKV (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB)");
  f.exec(
      "CREATE TABLE composerHeaders (composerId TEXT PRIMARY KEY, createdAt INTEGER,"
      " lastUpdatedAt INTEGER, value TEXT)");
  // A composer header for conversation c1 with a model type and a creation time in seconds, which
  // the bubbles below belong to.
  f.exec("INSERT INTO composerHeaders VALUES ('c1', 1780000000, 0, '{\"modelType\":\"gpt-5\"}')");
  // Two bubbles of c1 hold 400 + 100 characters of text, four times the 125 tokens the test
  // expects for the conversation.
  f.exec("INSERT INTO cursorDiskKV VALUES ('bubbleId:c1:1', '{\"type\":1,\"text\":\"" +
         std::string(400, 'u') + "\"}'), ('bubbleId:c1:2', '{\"type\":2,\"text\":\"" +
         std::string(100, 'r') + "\"}')");
  // This transcript shares the id c1 with the composer conversation and is not in the expected
  // total, so it must not be counted twice.
  home.write(".cursor/projects/p/agent-transcripts/c1.txt", "user: counted already\nA: yes\n");
  // The 400 + 400 characters here are four times the 200 tokens the test expects from this
  // transcript.
  const std::string transcript =
      home.write(".cursor/projects/p/agent-transcripts/t2.txt",
                 "user:" + std::string(400, 'u') + "\nA:" + std::string(400, 'r') + "\n");
  // The transcript's time is its file's: before the --now of the runs below,
  // which leave out later records.
  const timespec written[2] = {{1780300000, 0}, {1780300000, 0}};  // 2026-06-01
  // utimensat sets both the access time and the modification time. The reader takes the
  // transcript's time from the file, so without this call the file would carry the current time
  // and fall after --now.
  ASSERT_EQ(utimensat(AT_FDCWD, transcript.c_str(), written, 0), 0);
}

// Grok: 150 from the database, 1100 from a log, 7000 from a session folder.
void writeGrok(const test::TempDir& home) {
  // The Grok database's single row counts as input plus output, 100 + 50 = 150, and not as its
  // total_tokens of 120.
  SQLiteFile f(home / ".grok/grok.db");
  f.exec(
      "CREATE TABLE usage_events (created_at TEXT, model TEXT, input_tokens INTEGER,"
      " output_tokens INTEGER, total_tokens INTEGER, cost_micros REAL)");
  f.exec("INSERT INTO usage_events VALUES ('2026-06-01T10:00:00Z', 'grok-4', 100, 50, 120, 2500000)");
  // The log contributes prompt plus completion tokens, 1000 + 100 = 1100; the cached prompt tokens
  // are not added.
  home.write(".grok/logs/a.jsonl",
             R"({"msg":"shell.turn.inference_done","ts":"2026-06-01T11:00:00Z","sid":"logged","ctx":{"prompt_tokens":1000,"cached_prompt_tokens":1200,"completion_tokens":100}})"
             "\n");
  // This session folder has the same id as the logged turn ("logged"), and its 99999 tokens are
  // absent from the expected sum.
  home.write(".grok/sessions/p/logged/summary.json", R"({"current_model_id":"grok-4"})");
  home.write(".grok/sessions/p/logged/updates.jsonl",
             R"({"params":{"_meta":{"totalTokens":99999}}})" "\n");
  // A session folder that only its update file can count; its summary supplies the model and the
  // time.
  home.write(".grok/sessions/p/folder/summary.json",
             R"({"current_model_id":"grok-4","created_at":"2026-06-01T12:00:00Z"})");
  // The running totals climb to 5000, drop to 800 and end at 2000; the expected 7000 is 5000 +
  // 2000.
  std::string updates;
  for (int t : {1000, 3000, 5000, 800, 2000})
    updates += R"({"params":{"_meta":{"totalTokens":)" + std::to_string(t) + "}}}\n";
  home.write(".grok/sessions/p/folder/updates.jsonl", updates);
}

struct CliRun {
  test::ProcessResult result;
  WidgetPayload payload;
};

// The output must be JSON, and the run is pinned to a fixed --now without network access. TMPDIR
// points at an empty folder so the tests can check afterwards that nothing was left in it.
CliRun runCli(const test::TempDir& home, const test::TempDir& tmp) {
  CliRun run;
  run.result = test::runProcess({test::cliPath(), "--home", home.path(), "--source", "gjc",
                                 "--source", "cursor", "--source", "grok", "--json", "--offline",
                                 "--now", "2026-06-10T12:00:00Z"},
                                {{"TMPDIR", tmp.path()}});
  // Parsing without exceptions yields a discarded value on bad output; the payload then stays
  // default and the token checks fail instead of throwing.
  auto json = nlohmann::json::parse(run.result.out, nullptr, false);
  if (!json.is_discarded()) run.payload = json.get<WidgetPayload>();
  return run;
}

// Returns -1 when the source is missing from the payload, which keeps a missing source apart from
// one that counted zero.
int64_t totalTokens(const WidgetPayload& payload, const std::string& source) {
  auto it = payload.sources.find(source);
  return it == payload.sources.end() ? -1 : it->second.totalTokens;
}

TEST(CliDatabaseReaders, ShowsEachToolsEventsAndLeavesNoTrace) {
  test::TempDir home;
  test::TempDir tmp;
  writeGJC(home);
  writeCursor(home);
  writeGrok(home);
  // Hashing the database before the run lets the test prove afterwards that reading it changed
  // nothing.
  const auto before = test::databaseHashes(home / ".gjc/stats.db");

  const CliRun run = runCli(home, tmp);

  ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
  EXPECT_EQ(run.result.err, "");
  EXPECT_EQ(totalTokens(run.payload, "gjc"), 1000 + 500 + 200) << run.result.out;
  EXPECT_EQ(run.payload.sources.at("gjc").totalMessages, 3);
  EXPECT_EQ(totalTokens(run.payload, "cursor"), 125 + 200);
  EXPECT_EQ(totalTokens(run.payload, "grok"), 150 + 1100 + 7000);
  EXPECT_EQ(test::databaseHashes(home / ".gjc/stats.db"), before);
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

TEST(CliDatabaseReaders, ABrokenGJCDatabaseIsReportedAndTheOthersStillCount) {
  test::TempDir home;
  test::TempDir tmp;
  // 4096 bytes of '#' have no SQLite header, so opening the file fails with SQLite's "file is not
  // a database".
  test::writeFile(home / ".gjc/stats.db", std::string(4096, '#'));
  writeCursor(home);
  writeGrok(home);

  const CliRun run = runCli(home, tmp);

  ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
  // The failure appears as exactly one stderr line prefixed with the source name, and the exit
  // code stays 0.
  EXPECT_EQ(run.result.err, "gjc: file is not a database\n");
  EXPECT_EQ(totalTokens(run.payload, "cursor"), 125 + 200);
  EXPECT_EQ(totalTokens(run.payload, "grok"), 150 + 1100 + 7000);
  // At most 0 accepts both a missing gjc entry (-1) and an entry with zero tokens.
  EXPECT_LE(totalTokens(run.payload, "gjc"), 0);
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

}  // namespace
}  // namespace brimvale
