// Records broken in the middle (a key cut off, a stray comma, bytes spliced
// into a key) must count for nothing, must not disturb the records after
// them, and must never take the reader down: simdjson's on-demand values are
// unusable after a parse error, and a reader that touched them again crashed.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "collection/readers/claude_projects.h"
#include "collection/readers/codex_sessions.h"
#include "collection/readers/cursor_sessions.h"
#include "collection/readers/cursor_transcripts.h"
#include "collection/readers/gemini_sessions.h"
#include "collection/readers/gjc_stats.h"
#include "collection/readers/grok_usage.h"
#include "collection/readers/jsonl_lines.h"
#include "support/test_env.h"

namespace brimvale {
namespace {

int64_t totalTokens(const std::vector<UsageEvent>& events) {
  int64_t sum = 0;
  for (const auto& e : events) sum += e.tokens;
  return sum;
}

// Breakages that each reader below must survive; "%U" stands for the usage
// object of the tool's record.
const std::vector<std::string> kBroken = {
    R"({"id":"x1","ti",%U})",                     // a key cut off before the record
    R"({%U,"ti","id":"x1"})",                     // ... and after it
    R"({%U,})",                                   // a stray comma
    R"({"tim)" "\x01\x7f" R"(estamp":1,%U})",     // bytes spliced into a key
    R"({%U)",                                     // cut short
    R"({%U}})",                                   // one brace too many
    R"({%U,"after":tru})",                        // broken after the wanted fields
    R"({%U,"after":"\q"})",                       // a bad escape after them
};

std::string withUsage(std::string pattern, const std::string& usage) {
  pattern.replace(pattern.find("%U"), 2, usage);
  return pattern;
}

TEST(MalformedRecords, GJCSessionLinesCountNothingAndSpareTheNextLine) {
  test::TempDir home;
  const std::string good =
      R"({"type":"message","id":"ok","timestamp":"2025-01-01T00:00:00Z","message":{"role":"assistant","model":"m","usage":{"totalTokens":7}}})";
  std::string text;
  for (const std::string& broken : kBroken) {
    // The record is whole up to the usage; the breakage follows it.
    std::string usage =
        R"("type":"message","id":"x1","timestamp":"2025-01-01T00:00:00Z","message":{"role":"assistant","model":"m","usage":{"totalTokens":42,}})";
    text += withUsage(broken, usage) + "\n";
    text += withUsage(broken, usage.substr(0, usage.size() - 3) + "}}") + "\n";
  }
  text += good + "\n";
  home.write(".gjc/agent/sessions/a.jsonl", text);
  auto events = loadGJCSessionEvents(home / ".gjc/agent/sessions", {});
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].tokens, 7);
}

TEST(MalformedRecords, GrokUpdatesAndLogLinesCountNothing) {
  test::TempDir home;
  const std::string folder = ".grok/sessions/p/s1";
  home.write(folder + "/summary.json", R"({"current_model_id":"grok-4","created_at":"2025-04-02T00:00:00Z"})");
  std::string updates = R"({"params":{"_meta":{"promptId":"p1","totalTokens":100}}})" "\n";
  for (const std::string& broken : kBroken)
    updates += withUsage(broken, R"("params":{"_meta":{"promptId":"p1","totalTokens":5000}})") + "\n";
  updates += R"({"params":{"_meta":{"totalTokens":9000,}}})" "\n";
  home.write(folder + "/updates.jsonl", updates);

  std::string log;
  for (const std::string& broken : kBroken)
    log += withUsage(broken, R"("msg":"shell.turn.inference_done","sid":"s2","ctx":{"prompt_tokens":50,"completion_tokens":5})") + "\n";
  log += R"({"msg":"shell.turn.inference_done","sid":"s3","ctx":{"prompt_tokens":10,"completion_tokens":2,}})" "\n";
  log += R"({"msg":"shell.turn.inference_done","sid":"s4","ts":"2025-04-02T00:00:00Z","ctx":{"prompt_tokens":3,"completion_tokens":1}})" "\n";
  home.write(".grok/logs/a.jsonl", log);

  auto logs = loadGrokOfficialLogs(home.path(), Clock::now());
  ASSERT_EQ(logs.events.size(), 1u);
  EXPECT_EQ(logs.events[0].tokens, 4);
  auto sessions = loadGrokBuildSessions(home.path(), {}, Clock::now());
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].tokens, 100);
}

TEST(MalformedRecords, CursorBubblesAndTranscriptLinesCountNothing) {
  const char* brokenBubbles[] = {
      R"({"type":2,"text":"hello","modelConfig":{"x","modelName":"m"}})",
      R"({"type":2,"text":"hello","modelInfo":{"modelName":"m"},})",
      R"({"type":2,"text":"hello","tokenCount":{"inputTokens":5,"outputTokens":9,}})",
      R"({"type":2,"text":"hello","modelType":"m")",
  };
  for (const char* bubble : brokenBubbles) {
    EXPECT_FALSE(cursorComposerTurn(bubble)) << bubble;
    EXPECT_FALSE(cursorModel(bubble)) << bubble;
  }
  EXPECT_EQ(jsonInt("12,"), 0);
  EXPECT_TRUE(cursorComposerTurn(R"({"type":2,"text":"hello"})"));

  std::string text;
  for (const std::string& broken : kBroken)
    text += withUsage(broken, R"("role":"assistant","message":{"content":[{"type":"text","text":"abcd"}]})") + "\n";
  text += R"({"role":"user","message":{"content":[{"type":"text","text":"abcdefgh"}]}})" "\n";
  text += R"({"role":"assistant","message":{"content":[{"type":"text","text":"abcd"}]}})" "\n";
  auto turns = cursorJSONLTurns(text);
  ASSERT_EQ(turns.size(), 1u);
  EXPECT_EQ(turns[0].inputChars, 8);
  EXPECT_EQ(turns[0].outputChars, 4);
}

TEST(MalformedRecords, ClaudeAndCodexLinesCountNothing) {
  test::TempDir home;
  std::string claude;
  const std::string usage =
      R"("type":"assistant","timestamp":"2025-01-01T00:00:00Z","message":{"id":"m1","model":"claude-sonnet-4","usage":{"input_tokens":42}})";
  for (const std::string& broken : kBroken) claude += withUsage(broken, usage) + "\n";
  claude += R"({"type":"assistant","timestamp":"2025-01-01T00:00:00Z","message":{"id":"m2","model":"claude-sonnet-4","usage":{"input_tokens":42,}}})" "\n";
  claude += R"({"type":"assistant","timestamp":"2025-01-01T00:00:00Z","message":{"id":"m3","model":"claude-sonnet-4","usage":{"input_tokens":3}}})" "\n";
  home.write(".claude/projects/p/s.jsonl", claude);
  auto events = loadClaudeProjects(home.path());
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].tokens, 3);

  std::string codex;
  const std::string count =
      R"("timestamp":"2025-06-01T09:00:01Z","type":"event_msg","payload":{"type":"token_count","info":{"last_token_usage":{"input_tokens":42,"output_tokens":1}}})";
  for (const std::string& broken : kBroken) codex += withUsage(broken, count) + "\n";
  codex += R"({"timestamp":"2025-06-01T09:00:02Z","type":"event_msg","payload":{"type":"token_count","info":{"last_token_usage":{"input_tokens":3,"output_tokens":1}}}})" "\n";
  home.write(".codex/sessions/2025/06/01/rollout-a.jsonl", codex);
  EXPECT_EQ(totalTokens(*loadCodexSessions(home.path(), Clock::now()).events), 4);

  std::string gemini;
  for (const std::string& broken : kBroken)
    gemini += withUsage(broken, R"("type":"gemini","timestamp":"2025-06-01T09:00:00Z","tokens":{"input":42})") + "\n";
  gemini += R"({"type":"gemini","id":"g2","timestamp":"2025-06-01T09:00:00Z","tokens":{"input":5}})" "\n";
  home.write(".gemini/tmp/h/chats/session-1.jsonl", gemini);
  EXPECT_EQ(totalTokens(loadGeminiSessions(home.path())), 5);
}

// A walk that met an error leaves every value of its document unusable; the
// field helpers must answer "none" instead of touching them.
TEST(MalformedRecords, FieldHelpersRefuseADocumentAfterItsFirstError) {
  simdjson::ondemand::parser parser;
  simdjson::padded_string line(std::string(R"({"a":{"x","b":1},"c":"d","e":5})"));
  simdjson::ondemand::document doc;
  ASSERT_FALSE(parser.iterate(line).get(doc));
  simdjson::ondemand::object root;
  ASSERT_FALSE(doc.get_object().get(root));
  auto a = jsonl::objectField(root, "a");
  ASSERT_TRUE(a);
  EXPECT_FALSE(jsonl::integralField(*a, "b"));  // the broken key ends the document
  EXPECT_FALSE(jsonl::usable(root));
  EXPECT_FALSE(jsonl::stringField(root, "c"));
  EXPECT_FALSE(jsonl::integralField(root, "e"));
  EXPECT_FALSE(jsonl::forEachField(root, [](auto, auto) { return true; }));

  // The parser itself stays good for the next line.
  simdjson::padded_string next(std::string(R"({"e":5})"));
  ASSERT_FALSE(parser.iterate(next).get(doc));
  ASSERT_FALSE(doc.get_object().get(root));
  EXPECT_EQ(jsonl::integralField(root, "e"), 5);
}

}  // namespace
}  // namespace brimvale

namespace brimvale {
namespace {

// Values at the ends of their range: a prompt span from -2^63, a session
// file dated beyond any representable time.
TEST(ExtremeRecords, GrokSpansAndFileTimesNeverOverflow) {
  test::TempDir home;
  const std::string folder = ".grok/sessions/p/s1";
  home.write(folder + "/summary.json", R"({"current_model_id":"grok-4"})");
  const std::string updates = home.write(
      folder + "/updates.jsonl",
      R"({"params":{"_meta":{"promptId":"p","totalTokens":-9223372036854775808}}})" "\n"
      R"({"params":{"_meta":{"promptId":"p","totalTokens":2000}}})" "\n");
  for (int64_t seconds : {int64_t(10'413'792'000) /* 2300 */, int64_t(13'569'465'600) /* 2400 */}) {
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, updates.c_str(), times, 0), 0);
    const Time now = *parseISO8601("2026-06-10T12:00:00Z");
    auto events = loadGrokBuildSessions(home.path(), {}, now);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].tokens, INT64_MAX);  // the span saturates
    EXPECT_EQ(events[0].ts, now);            // no usable file time: the cycle's time
  }

  // A log dated that far keeps a stamp of its own: rewritten at the same size
  // and moved from one such time to the other, it is read again.
  auto reply = [](int tokens) {
    return R"({"type":"assistant","timestamp":"2026-06-10T10:00:00Z","message":{"model":"m","id":"a",)"
           R"("usage":{"input_tokens":)" + std::to_string(tokens) + "}}}\n";
  };
  const std::string log = home.write(".claude/projects/p/s.jsonl", reply(10));
  ClaudeProjectsCache cache;
  int tokens = 10;
  for (int64_t seconds : {int64_t(10'413'792'000), int64_t(13'569'465'600)}) {
    { std::ofstream(log, std::ios::binary | std::ios::trunc) << reply(tokens); }
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, log.c_str(), times, 0), 0);
    const SharedEvents events = loadClaudeProjects(home.path(), cache);
    ASSERT_EQ(events->size(), 1u);
    EXPECT_EQ(events->front().tokens, tokens);
    tokens += 10;
  }
}

// A log that keeps growing while it is read is read up to the size it had
// when the read began.
TEST(ExtremeRecords, AReadStopsAtTheSizeSeenAtItsStart) {
  test::TempDir dir;
  const std::string line(1000, 'x');
  std::string start;
  for (int i = 0; i < 3000; ++i) start += line + "\n";
  const std::string path = dir.write("grow.jsonl", start);
  jsonl::FileBuffer buffer;
  size_t seen = 0;
  FILE* out = fopen(path.c_str(), "a");
  ASSERT_TRUE(out);
  ASSERT_TRUE(buffer.readPieces(path, [&](std::string_view piece) {
    seen += piece.size();
    for (int i = 0; i < 2000; ++i) fputs((line + "\n").c_str(), out);  // faster than we read
    fflush(out);
  }));
  fclose(out);
  EXPECT_EQ(seen, start.size());
}

// A line longer than the cap is skipped without being held; the lines around
// it are delivered.
TEST(ExtremeRecords, ALineOverTheCapIsSkippedWhole) {
  test::TempDir dir;
  const std::string path = dir / "long.jsonl";
  {
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_TRUE(f);
    fputs("first\n", f);
    std::string chunk(1 << 20, 'y');
    for (size_t i = 0; i < jsonl::FileBuffer::kMaxLineBytes / chunk.size() + 2; ++i) fputs(chunk.c_str(), f);
    fputs("\nlast\nend", f);
    fclose(f);
  }
  jsonl::FileBuffer buffer;
  std::vector<std::string> lines;
  ASSERT_TRUE(buffer.readPieces(path, [&](std::string_view piece) {
    jsonl::forEachLine(piece, [&](std::string_view l) { lines.emplace_back(l); });
  }));
  EXPECT_EQ(lines, (std::vector<std::string>{"first", "last", "end"}));
  EXPECT_LE(buffer.capacity(), jsonl::FileBuffer::kMaxLineBytes);

  // Read from an offset, the first piece starts there.
  lines.clear();
  ASSERT_TRUE(buffer.readPieces(path, 2, nullptr, [&](std::string_view piece) {
    jsonl::forEachLine(piece, [&](std::string_view l) { lines.emplace_back(l); });
  }));
  EXPECT_EQ(lines.front(), "rst");
}

}  // namespace
}  // namespace brimvale
