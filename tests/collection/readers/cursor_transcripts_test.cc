/*
 * Checks how Cursor agent transcripts become turns and events. Plain text is split into blocks at
 * "user:" and "A:" labels, JSONL is split by role, and a loader walks each project's
 * agent-transcripts folder. The loader reads each conversation once, keyed by file stem, prefers a
 * .jsonl file over a .txt one, and adds the stems it handles to the caller's exclusion set. A
 * readable code-tracking database supplies a conversation's model and time. Otherwise events take
 * "cursor-auto" and the file's modification time.
 */
#include "collection/readers/cursor_transcripts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <fcntl.h>

#include "collection/cost_estimation.h"
#include "support/sqlite_test_util.h"
#include "support/test_env.h"

namespace brimvale {
namespace {

using test::SQLiteFile;

// Flattens turns to (input, output) character counts so cases can compare plain pairs.
std::vector<std::pair<int64_t, int64_t>> charPairs(const std::vector<CursorTurn>& turns) {
  std::vector<std::pair<int64_t, int64_t>> pairs;
  for (const auto& t : turns) pairs.emplace_back(t.inputChars, t.outputChars);
  return pairs;
}

using Pairs = std::vector<std::pair<int64_t, int64_t>>;

TEST(CursorTextTurns, BlocksOpenAtTheirLabels) {
  struct Case {
    const char* name;
    std::string text;
    Pairs turns;
  };
  // Counts run from just after the colon, so the leading space counts: "user: hello" gives 6 and
  // "A: hi there" gives 9. Lowercase "a:" is not a reply label, so that whole 14-character line
  // joins the user block. In replies, tool lines are left out, but "more" adds 4.
  const Case cases[] = {
      {"one exchange", "user: hello\nA: hi there", {{6, 9}}},
      {"labels in any case for users only", "User: ab\nUSER: cd\na: not a reply\nA: xy\n", {{3 + 3 + 14, 3}}},
      {"tool lines count only in user blocks",
       "user: a\n[Tool call] read\nA: b\n[Tool call] grep\n[Tool result] 3 hits\nmore\n",
       {{2 + 16, 2 + 4}}},
      {"blanks are trimmed before the label and counted nowhere",
       "\t\u00A0user: ab \u3000\n  A: cd\t\n", {{3, 3}}},
      {"lines before any block and empty lines add nothing", "preamble\n\nuser: a\n\nA: b", {{2, 2}}},
      {"user text after the last reply yields no turn", "user: a\nA: b\nuser: c\n", {{2, 2}}},
      {"a reply without user text", "A: hello", {{0, 6}}},
      {"characters are grapheme clusters", "user: e\u0301\U0001F1F0\U0001F1F7\nA: \U0001F44D\U0001F3FD", {{3, 2}}},
  };
  for (const Case& c : cases) EXPECT_EQ(charPairs(cursorTextTurns(c.text)), c.turns) << c.name;
}

TEST(CursorTextTurns, TheDocumentedExampleGivesThreeTokens) {
  // 6 and 9 characters round down to 1 and 2 tokens.
  const auto events = cursorEvents(cursorTextTurns("user: hello\nA: hi there"), "cursor-auto", Time{});
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].tokens, 3);
  EXPECT_EQ(events[0].cost, estimateCost("cursor-auto", 1, 2, 0, 0));
}

TEST(CursorJSONLTurns, RepliesCollectTheUserTextBeforeThem) {
  auto line = [](const char* role, const std::string& content) {
    return std::string(R"({"role":")") + role + R"(","message":{"content":)" + content + "}}\n";
  };
  // Only text parts with string text count: "abcd" plus two é give 6 input characters. The image
  // part, the system line, the line that is not JSON and the numeric text are ignored.
  const std::string text =
      line("user", R"([{"type":"text","text":"abcd"},{"type":"image","text":"zzzz"}])") +
      line("user", R"([{"type":"text","text":"\u00e9\u00e9"}])") + "not json\n" +
      line("system", R"([{"type":"text","text":"ignored"}])") +
      line("assistant", R"([{"type":"text","text":"abcdefgh"},{"type":"text","text":5}])") +
      line("assistant", R"("not an array")") + line("user", R"([{"type":"text","text":"left"}])");
  // The assistant line whose content is not an array still makes a turn with no characters; the
  // trailing user line makes none.
  EXPECT_EQ(charPairs(cursorJSONLTurns(text)), (Pairs{{6, 8}, {0, 0}}));

  const std::string usersOnly = line("user", R"([{"type":"text","text":"abcd"}])") +
                                line("user", R"([{"type":"text","text":"efgh"}])");
  // User lines with no reply produce no events.
  EXPECT_TRUE(cursorEvents(cursorJSONLTurns(usersOnly), "m", Time{}).empty());
}

class CursorTranscriptsTest : public ::testing::Test {
 protected:
  test::ScopedTempDirectory tmp;
  test::TempDir home;
  const Time now = *parseISO8601("2026-02-02T02:02:02Z");
  const Time fileTime = *parseISO8601("2025-07-01T08:00:00Z");

  std::string transcript(const std::string& project, const std::string& relative,
                         const std::string& text) {
    std::string path =
        home.write(".cursor/projects/" + project + "/agent-transcripts/" + relative, text);
    // Sets access and modification times to fileTime, so events that take the file time have a
    // fixed value to compare.
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = std::chrono::system_clock::to_time_t(fileTime);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    utimensat(AT_FDCWD, path.c_str(), times, 0);
    return path;
  }
};

// 400 user characters and 400 reply characters: 200 tokens.
const std::string kText = "user:" + std::string(400, 'u') + "\nA:" + std::string(400, 'r') + "\n";
// 40 user and 40 reply characters in JSONL: 10 + 10 tokens.
const std::string kJSONL =
    R"({"role":"user","message":{"content":[{"type":"text","text":")" + std::string(40, 'u') +
    R"("}]}})" "\n" R"({"role":"assistant","message":{"content":[{"type":"text","text":")" +
    std::string(40, 'r') + R"("}]}})" "\n";

TEST_F(CursorTranscriptsTest, EachConversationIsReadOnceFromItsBestFile) {
  transcript("a", "abc.jsonl", kJSONL);  // 20 tokens
  transcript("a", "abc.txt", kText);     // the same conversation: not read
  transcript("a", "deep/down/xyz.txt", kText);
  transcript("b", "xyz.txt", kText + kText);  // already read from project a
  transcript("b", "seen.txt", kText);         // excluded by the caller
  transcript("b", "notes.md", kText);
  // Gives no event, yet its stem still ends up in excluded.
  transcript("b", "bad.txt", "user: \xFF\nA: x\n");
  std::set<std::string> excluded{"seen"};

  // excluded is both read and extended: stems already in it are skipped, and stems handled here
  // are added.
  const auto events = loadCursorTranscriptEvents(home.path(), excluded, now);

  std::vector<int64_t> tokens;
  for (const auto& e : events) {
    tokens.push_back(e.tokens);
    EXPECT_EQ(e.model, "cursor-auto");
    EXPECT_EQ(e.ts, fileTime);
    EXPECT_EQ(e.provider, "cursor");
  }
  // abc comes from its .jsonl and xyz from project a's nested folder, so folders below
  // agent-transcripts are searched too.
  EXPECT_EQ(tokens, (std::vector<int64_t>{20, 200}));
  // The .md file is not a transcript, so "notes" is never added.
  EXPECT_EQ(excluded, (std::set<std::string>{"abc", "bad", "seen", "xyz"}));
}

TEST_F(CursorTranscriptsTest, TheCodeTrackingDatabaseNamesModelAndTime) {
  {
    SQLiteFile f(home / ".cursor/ai-tracking/ai-code-tracking.db");
    f.exec(
        "CREATE TABLE conversation_summaries (conversationId TEXT, model TEXT, updatedAt INTEGER,"
        " title TEXT)");
    // Of known's two rows, the test expects the one with the millisecond updatedAt. The row with a
    // NULL conversationId matches no file.
    f.exec(
        "INSERT INTO conversation_summaries VALUES"
        " ('known', 'old', 1, ''), ('known', 'claude-4.5-sonnet', 1717243200000, ''),"
        " ('zero', 'gpt-5', 0, ''), ('nomodel', NULL, 1717243200000, ''), (NULL, 'x', 5, '')");
  }
  transcript("p", "known.txt", kText);
  transcript("p", "zero.txt", kText);
  transcript("p", "nomodel.txt", kText);
  const auto before = test::databaseHashes(home / ".cursor/ai-tracking/ai-code-tracking.db");
  std::set<std::string> excluded;

  const auto events = loadCursorTranscriptEvents(home.path(), excluded, now);

  const Time noon = *parseISO8601("2024-06-01T12:00:00Z");
  ASSERT_EQ(events.size(), 3u);
  // Files in name order: known, nomodel, zero.
  EXPECT_EQ(events[0], (UsageEvent{noon, "claude-4.5-sonnet", 200,
                                   estimateCost("claude-4.5-sonnet", 100, 100, 0, 0), "cursor",
                                   PricedTokens{100, 100, 0, 0}}));
  // nomodel takes the default model but keeps the database time.
  EXPECT_EQ(events[1].model, "cursor-auto");
  EXPECT_EQ(events[1].ts, noon);
  EXPECT_EQ(events[2].model, "gpt-5");
  EXPECT_EQ(events[2].ts, fileTime);  // updatedAt 0 names no time
  // The tracking database is read without being changed.
  EXPECT_EQ(test::databaseHashes(home / ".cursor/ai-tracking/ai-code-tracking.db"), before);
  EXPECT_TRUE(tmp.copyFolders().empty());
}

TEST_F(CursorTranscriptsTest, ABrokenCodeTrackingDatabaseFallsBackToFileTimes) {
  // 1000 question marks cannot be opened as SQLite, so the loader goes on as if there were no
  // database.
  test::writeFile(home / ".cursor/ai-tracking/ai-code-tracking.db", std::string(1000, '?'));
  transcript("p", "t.txt", kText);
  std::set<std::string> excluded;
  const auto events = loadCursorTranscriptEvents(home.path(), excluded, now);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].ts, fileTime);
  EXPECT_EQ(events[0].model, "cursor-auto");
  EXPECT_TRUE(tmp.copyFolders().empty());
}

// A home with no projects folder gives nothing and leaves excluded untouched.
TEST_F(CursorTranscriptsTest, NoProjectsFolderMeansNoEvents) {
  std::set<std::string> excluded;
  EXPECT_TRUE(loadCursorTranscriptEvents(home.path(), excluded, now).empty());
  EXPECT_TRUE(excluded.empty());
}

}  // namespace
}  // namespace brimvale
