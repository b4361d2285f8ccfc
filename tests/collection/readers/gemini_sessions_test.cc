/*
 * Tests loadGeminiSessions and isGeminiSessionPath against files written under .gemini/tmp in a
 * temporary home. Small builders compose the JSON: message makes one message object, session wraps
 * messages in a whole-document file, and readOne writes one document at a fixed chats path and
 * loads it. The cases pin down which paths are read and how one message becomes a UsageEvent. They
 * also show which faults skip a message, a log line or a whole file, and how reply ids merge
 * across documents, logs and sub-agent logs, with later files in path byte order replacing earlier
 * ones.
 */
#include "collection/readers/gemini_sessions.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "collection/cost_estimation.h"
#include "support/test_env.h"

namespace brimvale {
namespace {

// Dereferences without a check, so every literal passed here must parse.
Time utc(const char* text) { return *parseISO8601(text); }

// Builds one message object. An empty id leaves the id key out entirely, which the tests use for
// messages that must never be merged. tokens is spliced in raw, so it may be any JSON value, and
// more is appended after it as extra keys.
std::string message(const std::string& id, const std::string& tokens, const std::string& more = "",
                    const std::string& type = "gemini", const std::string& ts = "2025-06-01T10:00:00.250Z") {
  std::string idPart = id.empty() ? "" : "\"id\":\"" + id + "\",";
  return "{" + idPart + "\"timestamp\":\"" + ts + "\",\"type\":\"" + type + "\",\"content\":\"ok\",\"tokens\":" +
         tokens + more + "}";
}

// Wraps messages in the whole-document shape read from .json files. Each element is spliced raw,
// so a non-object such as 42 can be placed in the array.
std::string session(const std::vector<std::string>& messages) {
  std::string s = "{\"sessionId\":\"s\",\"messages\":[";
  for (size_t i = 0; i < messages.size(); ++i) s += (i ? "," : "") + messages[i];
  return s + "],\"lastUpdated\":\"2025-06-01T10:00:00Z\"}";
}

// Shared counts. By the expectations below they give 1160 total tokens (1000 input + 100 output +
// 50 thoughts + 10 tool). The priced tokens are 600 uncached input (1000 - 400 cached), 150 output
// (100 + 50 thoughts) and 400 cached.
const std::string kTokens = "{\"input\":1000,\"output\":100,\"cached\":400,\"thoughts\":50,\"tool\":10}";

// Each call gets a fresh home, so cases never see each other's files.
std::vector<UsageEvent> readOne(const std::string& content) {
  test::TempDir home;
  home.write(".gemini/tmp/abc/chats/session-2025-06-01T10-00-abc.json", content);
  return loadGeminiSessions(home.path());
}

TEST(GeminiSessions, PathRule) {
  struct Case {
    const char* path;
    bool read;
  };
  // By these cases, .json and .jsonl files named session-* directly inside a chats folder are
  // read, and any .jsonl one folder below chats is read. Doubled slashes are tolerated, while
  // names, the chats folder and extensions match case-sensitively.
  const Case cases[] = {
      {"proj/chats/session-2025-06-01T10-00-abc.json", true},
      {"a/b/proj/chats/session-1.json", true},
      {"chats/session-1.json", true},
      {"proj//chats//session-1.json", true},
      {"proj/chats/notes.json", false},
      {"proj/session-1.json", false},
      {"proj/chats/session-1.jsonl", true},
      {"proj/chats/notes.jsonl", false},
      {"proj/chats/session-1.JSONL", false},
      {"proj/chats/3f2a-parent/agent-7.jsonl", true},
      {"chats/parent/x.jsonl", true},
      {"proj/chats/parent/session-1.json", false},
      {"proj/chats/parent/deeper/agent.jsonl", false},
      {"proj/other/parent/agent.jsonl", false},
      {"proj/Chats/session-1.json", false},
      {"proj/chats/Session-1.json", false},
      {"session-1.json", false},
      {"proj/chats/sub/session-1.json", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isGeminiSessionPath(c.path), c.read) << c.path;

  test::TempDir home;
  int read = 0;
  for (const auto& c : cases) {
    std::string rel = c.path;
    // Each file in its own shape, so a file read in the wrong shape counts nothing.
    home.write(".gemini/tmp/" + rel, rel.ends_with(".json") ? session({message(rel, kTokens)})
                                                             : message(rel, kTokens) + "\n");
    // Counts how many files should yield exactly one event each.
    read += c.read;
  }
  // All cases are loaded together from one home, so the event count proves both that every
  // accepted path is read and that no rejected one is.
  auto events = loadGeminiSessions(home.path());
  EXPECT_EQ(events.size(), static_cast<size_t>(read));
}

TEST(GeminiSessions, BuildsTheEvent) {
  auto events = readOne(session({message("m1", kTokens, ",\"model\":\"gemini-2.5-pro\"")}));
  ASSERT_EQ(events.size(), 1u);
  // The timestamp keeps its milliseconds, the model comes from the message and the provider is
  // google. The cost is estimated from the priced split of kTokens rather than from the 1160
  // total.
  EXPECT_EQ(events[0], (UsageEvent{utc("2025-06-01T10:00:00.250Z"), "gemini-2.5-pro", 1160,
                                   estimateCost("gemini-2.5-pro", 600, 150, 400, 0), "google",
                                   PricedTokens{600, 150, 400, 0}}));
}

TEST(GeminiSessions, MessageAndDocumentRules) {
  struct Case {
    const char* name;
    std::string content;
    size_t events;
    int64_t tokens;
    const char* model;
  };
  // With total present, the event takes 2000 instead of the 1160 summed from the parts.
  const std::string withTotal = "{\"input\":1000,\"output\":100,\"cached\":400,\"thoughts\":50,\"tool\":10,\"total\":2000}";
  // Within a document a bad message is skipped on its own: a string count gives no tokens, a
  // message without tokens is dropped, and a fractional total is ignored so the parts are summed
  // (5). A non-object entry, a wrong document shape, or any JSON or UTF-8 fault, even in a key
  // never used, drops the whole file. A message without a string model is reported as gemini, a
  // timestamp needs a zone, a repeated id keeps its last writing, and messages with no id are all
  // counted.
  const Case cases[] = {
      {"no model", session({message("m", kTokens)}), 1, 1160, "gemini"},
      {"model not a string", session({message("m", kTokens, ",\"model\":7")}), 1, 1160, "gemini"},
      {"total wins", session({message("m", withTotal)}), 1, 2000, "gemini"},
      {"fractional total is absent", session({message("m", "{\"input\":5,\"total\":7.5}")}), 1, 5, "gemini"},
      {"user message", session({message("m", kTokens, "", "user")}), 0, 0, ""},
      {"tokens not an object", session({message("m", "[1]")}), 0, 0, ""},
      {"zero tokens", session({message("m", "{\"input\":0}")}), 0, 0, ""},
      {"timestamp without zone", session({message("m", kTokens, "", "gemini", "2025-06-01T10:00:00")}), 0, 0, ""},
      {"plain timestamp", session({message("m", kTokens, "", "gemini", "2025-06-01T10:00:00Z")}), 1, 1160, "gemini"},
      {"one id twice in a file", session({message("m", kTokens), message("m", "{\"input\":3}")}), 1, 3, "gemini"},
      {"no ids are never merged", session({message("", kTokens), message("", kTokens)}), 2, 2320, "gemini"},
      {"bad messages are skipped, others read",
       session({message("a", "{\"input\":\"9\"}"), "{\"type\":\"gemini\"}", message("b", kTokens)}), 1, 1160,
       "gemini"},
      {"one non-object message spoils the file", session({message("a", kTokens), "42"}), 0, 0, ""},
      {"messages not an array", "{\"messages\":{}}", 0, 0, ""},
      {"document not an object", "[" + session({message("a", kTokens)}) + "]", 0, 0, ""},
      {"invalid JSON", session({message("a", kTokens)}) + ",", 0, 0, ""},
      {"invalid JSON in an unused part", "{\"junk\":tru," + session({message("a", kTokens)}).substr(1), 0, 0, ""},
      {"invalid UTF-8", session({message("a", kTokens, ",\"x\":\"\xff\"")}), 0, 0, ""},
      {"cut short", session({message("a", kTokens)}).substr(0, 80), 0, 0, ""},
      {"empty file", "", 0, 0, ""},
  };
  for (const auto& c : cases) {
    auto events = readOne(c.content);
    ASSERT_EQ(events.size(), c.events) << c.name;
    int64_t sum = 0;
    for (const auto& e : events) {
      sum += e.tokens;
      EXPECT_EQ(e.model, c.model) << c.name;
    }
    EXPECT_EQ(sum, c.tokens) << c.name;
  }
}

TEST(GeminiSessions, OneIdAcrossFilesCountsOnceAndTheLastFileWins) {
  test::TempDir home;
  home.write(".gemini/tmp/b/chats/session-2.json", session({message("same", "{\"input\":2}")}));
  // Written second but read first: files are taken in byte order of their paths, so a/ comes
  // before b/ and b's "same" of 2 replaces a's 1. With x's 5 the sum is 7.
  home.write(".gemini/tmp/a/chats/session-1.json", session({message("same", "{\"input\":1}"), message("x", "{\"input\":5}")}));
  auto events = loadGeminiSessions(home.path());
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].tokens + events[1].tokens, 7);  // "b/..." is read after "a/..."
}

// A session log as current Gemini CLI versions write it.
TEST(GeminiSessions, SessionLog) {
  const std::string reply = message("r1", kTokens, ",\"model\":\"gemini-2.5-pro\"");
  const std::string replyWithTools =
      message("r1", kTokens, ",\"model\":\"gemini-2.5-pro\",\"toolCalls\":[{\"id\":\"t1\",\"name\":\"ls\"}]");
  const std::string second = message("r2", "{\"input\":10,\"output\":5}", "", "gemini", "2025-06-01T10:01:00Z");
  const std::string last = message("r3", "{\"input\":7}");
  // Drops the closing brace, so the last line is cut short and r3 never counts.
  const std::string torn = last.substr(0, last.size() - 1);
  test::TempDir home;
  // The log holds a header line, a user message, reply r1 written twice, a $set line, reply r2, a
  // $rewindTo line and a torn line. Only r1 (its later writing) and r2 become events.
  home.write(".gemini/tmp/abc/chats/session-2026-05-01T10-00-s1.jsonl",
             "{\"sessionId\":\"s1\",\"projectHash\":\"abc\",\"startTime\":\"2025-06-01T09:59:00Z\","
             "\"lastUpdated\":\"2025-06-01T10:00:00Z\",\"kind\":\"main\"}\n" +
                 message("u1", kTokens, "", "user") + "\n" + reply + "\n" +
                 "{\"$set\":{\"lastUpdated\":\"2025-06-01T10:00:01Z\"}}\n" + replyWithTools + "\n" + second +
                 "\n{\"$rewindTo\":\"r1\"}\n" +
                 torn);
  auto events = loadGeminiSessions(home.path());
  ASSERT_EQ(events.size(), 2u);
  // The rewritten r1 with toolCalls yields the same event as the plain document case, so the extra
  // key changes nothing.
  EXPECT_EQ(events[0], (UsageEvent{utc("2025-06-01T10:00:00.250Z"), "gemini-2.5-pro", 1160,
                                   estimateCost("gemini-2.5-pro", 600, 150, 400, 0), "google",
                                   PricedTokens{600, 150, 400, 0}}));
  EXPECT_EQ(events[1].tokens, 15);  // the rewind took nothing back
}

TEST(GeminiSessions, SessionLogLineRules) {
  struct Case {
    const char* name;
    std::string content;
    int64_t tokens;  // sum over the events of the file
  };
  const std::string good = message("g", "{\"input\":5}");
  // Each line is judged alone. A bad line, bad UTF-8 or trailing bytes drop only that line, and a
  // carriage return before the line feed and blank lines are accepted. A whole-document object on
  // one line counts nothing, and an id written again replaces its earlier value (9, not 5 + 9).
  const Case cases[] = {
      {"one reply", good + "\n", 5},
      {"no final line feed", good, 5},
      {"carriage returns", good + "\r\n" + message("h", "{\"input\":2}") + "\r\n", 7},
      {"the last writing of a reply wins", good + "\n" + message("g", "{\"input\":9}") + "\n", 9},
      {"invalid line in the middle", good + "\n{\"type\":\"gemini\",\"tokens\":{\"input\":3}\n" +
                                         message("h", "{\"input\":2}") + "\n", 7},
      {"invalid UTF-8 drops only its line",
       message("x", "{\"input\":3}", ",\"content\":\"\xc3\x28\"") + "\n" + good + "\n", 5},
      {"bytes after the object", good + " x\n" + message("h", "{\"input\":2}") + "\n", 2},
      {"a line that is not an object", "[" + good + "]\n42\n" + message("h", "{\"input\":2}") + "\n", 2},
      {"a whole document in a log", session({good}) + "\n", 0},
      {"tokens not an object", message("g", "[5]") + "\n", 0},
      {"user messages", message("g", "{\"input\":5}", "", "user") + "\n", 0},
      {"an escaped type still reads", "{\"id\":\"e\",\"timestamp\":\"2025-06-01T10:00:00Z\",\"type\":"
                                      "\"gem\\u0069ni\",\"tokens\":{\"input\":4}}\n", 4},
      {"empty lines", "\n\n" + good + "\n\n", 5},
      {"empty file", "", 0},
  };
  test::TempDir home;
  for (const auto& c : cases) {
    // Every case rewrites the same path in one home, replacing the previous case's file, so each
    // sum covers only the current content.
    home.write(".gemini/tmp/p/chats/session-1.jsonl", c.content);
    int64_t sum = 0;
    for (const auto& e : loadGeminiSessions(home.path())) sum += e.tokens;
    EXPECT_EQ(sum, c.tokens) << c.name;
  }
}

// Documents, logs and sub-agent logs share one map of reply ids; files are
// read in the byte order of their paths, so of a document and a log of the
// same session the log is read last.
TEST(GeminiSessions, DocumentsAndLogsShareReplyIds) {
  test::TempDir home;
  home.write(".gemini/tmp/p/chats/session-1.json",
             session({message("same", "{\"input\":1}"), message("only-doc", "{\"input\":10}")}));
  home.write(".gemini/tmp/p/chats/session-1.jsonl", message("same", "{\"input\":2}") + "\n");
  home.write(".gemini/tmp/p/chats/session-1/agent-a.jsonl",
             message("sub", "{\"input\":100}") + "\n" + message("sub", "{\"input\":200}") + "\n");
  auto events = loadGeminiSessions(home.path());
  ASSERT_EQ(events.size(), 3u);
  std::vector<int64_t> tokens;
  for (const auto& e : events) tokens.push_back(e.tokens);
  // "same" keeps its first position but takes the log's 2 over the document's 1, because
  // session-1.jsonl sorts after session-1.json. The sub-agent log's second writing of "sub" gives
  // 200, and only-doc keeps 10. Both session-1 files sort before session-1/agent-a.jsonl because
  // '.' sorts before '/'.
  EXPECT_EQ(tokens, (std::vector<int64_t>{2, 10, 200}));
}

TEST(GeminiSessions, BadFoldersAndFilesGiveNothing) {
  // An empty home path gives no events rather than an error, as does a home without a .gemini
  // folder.
  EXPECT_TRUE(loadGeminiSessions("").empty());
  test::TempDir home;
  EXPECT_TRUE(loadGeminiSessions(home.path()).empty());
  // Directories and dangling symlinks that carry accepted names are skipped without stopping the
  // walk.
  std::filesystem::create_directories(home / ".gemini/tmp/p/chats/session-dir.json");
  std::filesystem::create_symlink(home / "none", home / ".gemini/tmp/p/chats/session-link.json");
  std::filesystem::create_directories(home / ".gemini/tmp/p/chats/session-dir.jsonl");
  std::filesystem::create_directories(home / ".gemini/tmp/p/chats/sub");
  std::filesystem::create_symlink(home / "none", home / ".gemini/tmp/p/chats/sub/agent.jsonl");
  home.write(".gemini/tmp/p/chats/session-ok.json", session({message("a", kTokens)}));
  // The explicit length of 12 keeps the embedded NUL byte. That first line is dropped and the next
  // line still counts, so this file gives one event beside the document's one.
  home.write(".gemini/tmp/p/chats/session-ok.jsonl", std::string("\xff\xfe\0\"tokens\"\x80", 12) + "\n" +
                                                          message("b", kTokens) + "\n");
  EXPECT_EQ(loadGeminiSessions(home.path()).size(), 2u);
}

}  // namespace
}  // namespace brimvale
