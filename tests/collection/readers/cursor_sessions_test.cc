/*
 * Checks how Cursor conversation records become usage events: single JSON messages are parsed into
 * turns, turns are paired into events with token counts and costs, and whole conversations are
 * read from a copy of the state database and merged with text transcripts. Small helpers build
 * message JSON and turn it into turns. A fixture creates the tables the loader queries and fills
 * its key-value table. Token counts that are not recorded come from characters, counted as
 * grapheme clusters, at one token per four characters in these cases. The database tests also
 * check that loading leaves the source file unchanged and leaves no copy folder behind.
 */
#include "collection/readers/cursor_sessions.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "collection/cost_estimation.h"
#include "platform/sqlite_copy.h"
#include "support/sqlite_test_util.h"
#include "platform/paths.h"
#include "support/test_env.h"

namespace brimvale {
namespace {

using test::SQLiteFile;

// Builds a user message (type 1). The text is spliced in without escaping, and extra is pasted raw
// before the closing brace, so extra must start with a comma.
std::string userBubble(const std::string& text, const std::string& extra = "") {
  return R"({"type":1,"text":")" + text + "\"" + extra + "}";
}
std::string replyBubble(const std::string& text, const std::string& extra = "") {
  return R"({"type":2,"text":")" + text + "\"" + extra + "}";
}

// Throws instead of returning nothing, so a case whose bubble parses to no turn fails loudly
// instead of quietly shrinking the input.
CursorTurn turn(const std::string& json) {
  auto t = cursorComposerTurn(json);
  if (!t) throw std::runtime_error("no turn: " + json);
  return *t;
}

// Time handed to cursorEvents for turns that carry no time of their own.
const Time kFallback = *parseISO8601("2025-05-05T05:05:05Z");

TEST(CursorEvents, PairsRepliesWithTheirInputAndEstimatesFromCharacters) {
  struct Case {
    const char* name;
    std::vector<std::string> bubbles;
    std::vector<std::pair<int64_t, int64_t>> inputOutput;  // one per event
  };
  // Worked numbers: 400 user characters give 100 input tokens and 100 reply characters give 25.
  // Two user bubbles of 40 and 60 characters add up to 100 characters, or 25 tokens, before one
  // reply. A recorded count replaces the character estimate on its side, but an outputTokens of 0
  // still falls back to characters (8 give 2).
  const Case cases[] = {
      {"characters only", {userBubble(std::string(400, 'u')), replyBubble(std::string(100, 'r'))},
       {{100, 25}}},
      {"recorded output",
       {userBubble(std::string(40, 'u')), userBubble(std::string(60, 'u')),
        replyBubble("x", R"(,"tokenCount":{"outputTokens":30})")},
       {{25, 30}}},
      {"recorded user input",
       {userBubble("hi", R"(,"tokenCount":{"inputTokens":500})"), replyBubble("12345678")},
       {{500, 2}}},
      {"the reply's own input wins",
       {userBubble("hi", R"(,"tokenCount":{"inputTokens":500})"),
        replyBubble("12345678", R"(,"tokenCount":{"inputTokens":900,"outputTokens":0})")},
       {{900, 2}}},
      {"a short reply without input", {replyBubble("abc")}, {}},
      {"input after the last reply",
       {userBubble(std::string(8, 'u')), replyBubble(std::string(8, 'r')),
        userBubble(std::string(400, 'u'))},
       {{2, 2}}},
      {"characters are grapheme clusters",
       // 8 emoji families and 8 accented letters: 16 characters, 4 tokens.
       {userBubble(std::string(8 * 1, 'a')),
        replyBubble([] {
          std::string s;
          // Each pass adds one emoji family joined by zero-width joiners and one letter with a
          // combining accent: two clusters, however many code points they take.
          for (int i = 0; i < 8; ++i) s += "\U0001F468\u200D\U0001F469\u200D\U0001F467e\u0301";
          return s;
        }())},
       {{2, 4}}},
      {"thinking counts as reply text",
       {userBubble("abcd"), replyBubble("abcd", R"(,"thinking":{"text":"abcdabcd"})"),
        userBubble("abcd"), replyBubble("", R"(,"thinking":"abcdabcd")")},
       {{1, 3}, {1, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<CursorTurn> turns;
    for (const auto& b : c.bubbles) turns.push_back(turn(b));
    // No bubble here names a model or time, so every event should carry both fallbacks.
    const auto events = cursorEvents(turns, "fallback-model", kFallback);
    ASSERT_EQ(events.size(), c.inputOutput.size());
    for (size_t i = 0; i < events.size(); ++i) {
      const auto [in, out] = c.inputOutput[i];
      // Tokens are input plus output, and the cost is priced from the same split with no cache
      // counts.
      EXPECT_EQ(events[i], (UsageEvent{kFallback, "fallback-model", in + out,
                                       estimateCost("fallback-model", in, out, 0, 0), "cursor",
                                       PricedTokens{in, out, 0, 0}}));
    }
  }
}

TEST(CursorEvents, AReplysOwnModelAndTimeBeatTheFallbacks) {
  // The reply's modelType and createdAt replace both fallbacks passed below.
  const auto events = cursorEvents(
      {turn(userBubble("abcd")),
       turn(replyBubble("abcd", R"(,"modelType":"gpt-5","createdAt":"2024-06-01T12:00:00Z")"))},
      "fallback-model", kFallback);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].model, "gpt-5");
  EXPECT_EQ(events[0].ts, *parseISO8601("2024-06-01T12:00:00Z"));
}

TEST(CursorComposerTurn, MessagesWithoutCharactersOrTokensGiveNoTurn) {
  // A message with nothing to count, a JSON array and broken JSON each give no turn.
  EXPECT_FALSE(cursorComposerTurn(R"({"type":1,"text":""})"));
  EXPECT_FALSE(cursorComposerTurn(R"({"type":2,"tokenCount":{"inputTokens":0,"outputTokens":0}})"));
  EXPECT_FALSE(cursorComposerTurn(R"([1,2])"));
  EXPECT_FALSE(cursorComposerTurn(R"({"type":1,"text":"unterminated)"));
  // A type and a token count given as quoted numbers are still read; the absent inputTokens stays
  // empty, not zero.
  auto tokensOnly = cursorComposerTurn(R"({"type":"2","tokenCount":{"outputTokens":"7"}})");
  ASSERT_TRUE(tokensOnly);
  EXPECT_EQ(tokensOnly->outputTokens, 7);
  EXPECT_FALSE(tokensOnly->inputTokens);
}

TEST(CursorComposerTurn, CreationTimesFromTextsAndNumbers) {
  const Time noon = *parseISO8601("2024-06-01T12:00:00Z");
  // Milliseconds and seconds, as text or as a number, and ISO 8601 with or without fractions must
  // all give the same instant.
  for (const char* created : {R"("1717243200000")", "1717243200000", R"("1717243200")", "1717243200",
                              R"("2024-06-01T12:00:00Z")", R"("2024-06-01T12:00:00.000Z")"}) {
    auto t = cursorComposerTurn(std::string(R"({"type":1,"text":"x","createdAt":)") + created + "}");
    ASSERT_TRUE(t) << created;
    EXPECT_EQ(t->ts, noon) << created;
  }
  // An unparsable createdAt still yields a turn, only without a time.
  EXPECT_FALSE(cursorComposerTurn(R"({"type":1,"text":"x","createdAt":"soon"})")->ts);
  // Neither an absent nor an empty date text parses.
  EXPECT_FALSE(cursorParseDate(std::nullopt));
  EXPECT_FALSE(cursorParseDate(""));
}

TEST(CursorModel, FirstMatchWins) {
  struct Case {
    const char* json;
    std::optional<std::string> model;
  };
  // Order shown by the cases: a nonempty modelType beats modelInfo.modelName,
  // modelConfig.modelName beats its selectedModels, and a name of "default" is passed over for the
  // next match. In the fifth case the top-level modelName wins over the second selected entry. A
  // non-string name, a string modelInfo or a non-object document gives no model.
  const Case cases[] = {
      {R"({"modelType":"a","modelInfo":{"modelName":"b"}})", "a"},
      {R"({"modelType":"","modelInfo":{"modelName":"b"}})", "b"},
      {R"({"modelConfig":{"modelName":"c","selectedModels":[{"modelId":"d"}]}})", "c"},
      {R"({"modelConfig":{"modelName":"default","selectedModels":[{"modelId":"gpt-5"}]}})", "gpt-5"},
      {R"({"modelConfig":{"selectedModels":[{"x":1},{"modelId":"e"}]},"modelName":"f"})", "f"},
      {R"({"modelName":"default"})", std::nullopt},
      {R"({"modelName":7})", std::nullopt},
      {R"({"modelInfo":"g"})", std::nullopt},
      {R"({})", std::nullopt},
      {R"("text")", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(cursorModel(c.json), c.model) << c.json;
}

// Fixture whose temporary home holds a state database at the path the loaders look up.
class CursorStateDatabaseTest : public ::testing::Test {
 protected:
  test::ScopedTempDirectory tmp;
  test::TempDir home;
  std::string path() const { return paths::cursorStateDB(home.path()); }

  void make() {
    SQLiteFile f(path());
    // Both key-value tables replace a row on a repeated key, so writing a key twice keeps only the
    // last value.
    f.exec("CREATE TABLE ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB)");
    f.exec("CREATE TABLE cursorDiskKV (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB)");
    f.exec(
        "CREATE TABLE composerHeaders (composerId TEXT PRIMARY KEY, createdAt INTEGER,"
        " lastUpdatedAt INTEGER, value TEXT)");
  }
  // Opens the file afresh for each insert and stores the value as a BLOB rather than text.
  void bubble(const std::string& key, const std::string& value) {
    SQLiteFile(path()).exec("INSERT INTO cursorDiskKV VALUES (" + test::sqlQuote(key) +
                            ", CAST(" + test::sqlQuote(value) + " AS BLOB))");
  }
};

TEST_F(CursorStateDatabaseTest, ComposerBubblesBecomeEventsPerConversation) {
  make();
  // c1's header supplies the fallback model. c3's header is not JSON and c3 has no messages.
  SQLiteFile(path()).exec(
      "INSERT INTO composerHeaders VALUES ('c1', 1717243200, 0, '{\"modelConfig\":{\"modelName\":"
      "\"claude-4-sonnet\"}}'), ('c3', 0, 0, 'not json')");
  // c1: the reply row comes first but has a time, the user row has none and
  // so sorts before it; the message id of the reply holds colons.
  bubble("bubbleId:c1:m2:part:2", replyBubble(std::string(100, 'r'), R"(,"createdAt":1717243300000)"));
  // 400 user characters: 100 input tokens, paired with the reply's 25.
  bubble("bubbleId:c1:m1", userBubble(std::string(400, 'u')));
  // c2: no header, no model anywhere; its own times.
  bubble("bubbleId:c2:m1", userBubble("abcd", R"(,"createdAt":"1717243200")"));
  // Four and eight characters give 1 input and 2 output tokens. The reply's seconds-as-text
  // createdAt becomes the event time.
  bubble("bubbleId:c2:m2", replyBubble("abcdefgh", R"(,"createdAt":"1717243201")"));
  // Skipped: two-part key, another prefix, no JSON object, nothing to count.
  bubble("bubbleId:c4", replyBubble(std::string(40, 'x')));
  bubble("composerData:c4:x", replyBubble(std::string(40, 'x')));
  bubble("bubbleId:c4:m1", "[1,2,3]");
  bubble("bubbleId:c4:m2", R"({"type":1,"text":""})");
  // A NULL value must also be skipped without stopping the load.
  SQLiteFile(path()).exec("INSERT INTO cursorDiskKV VALUES ('bubbleId:c4:m3', NULL)");
  // Content hashes taken before the load show afterwards that reading changed nothing.
  const auto before = test::databaseHashes(path());

  const Time now = *parseISO8601("2026-01-01T00:00:00Z");
  // value() makes the test fail outright if the copy could not be read.
  CursorComposerLoad load = withSQLiteCopy(path(), "cursor-composer", [&](sqlite3* db) {
                               return loadCursorComposerEvents(db, now);
                             }).value();

  // c3, which has only a header, and c4, whose every row is skipped, are both left out.
  EXPECT_EQ(load.composerIds, (std::vector<std::string>{"c1", "c2"}));
  ASSERT_EQ(load.events.size(), 2u);
  // c1 takes the reply's millisecond time, 100 seconds after its header's createdAt, and the
  // header's model.
  EXPECT_EQ(load.events[0], (UsageEvent{*parseISO8601("2024-06-01T12:01:40Z"), "claude-4-sonnet",
                                        125, estimateCost("claude-4-sonnet", 100, 25, 0, 0),
                                        "cursor", PricedTokens{100, 25, 0, 0}}));
  // c2 has no header and no model anywhere, so it falls back to "cursor-auto".
  EXPECT_EQ(load.events[1], (UsageEvent{*parseISO8601("2024-06-01T12:00:01Z"), "cursor-auto", 3,
                                        estimateCost("cursor-auto", 1, 2, 0, 0), "cursor",
                                        PricedTokens{1, 2, 0, 0}}));
  EXPECT_EQ(test::databaseHashes(path()), before);
  // No temporary copy folder remains in the scoped directory once the load returns.
  EXPECT_TRUE(tmp.copyFolders().empty());
}

TEST_F(CursorStateDatabaseTest, HeadersGiveTheFallbackModelAndTime) {
  make();
  // Row b has createdAt 5 and a millisecond lastUpdatedAt, row c has zero times and a JSON array,
  // and the last row has no composer id.
  SQLiteFile(path()).exec(
      "INSERT INTO composerHeaders VALUES"
      " ('a', 1717243200, 0, '{\"modelType\":\"m-a\"}'),"
      " ('b', 5, 1717243200000, NULL),"
      " ('c', 0, 0, '[]'),"
      " (NULL, 1, 1, '{}')");
  // cursorComposerHeaders is passed directly, since it takes only the database handle.
  auto headers = withSQLiteCopy(path(), "cursor-composer", cursorComposerHeaders).value();
  const Time noon = *parseISO8601("2024-06-01T12:00:00Z");
  // a takes its time from createdAt in seconds and its model from modelType. b takes its time from
  // lastUpdatedAt rather than from createdAt 5. c gets neither, and the row without an id is
  // dropped.
  EXPECT_EQ(headers, (std::map<std::string, CursorSummary>{{"a", {"m-a", noon}},
                                                           {"b", {std::nullopt, noon}},
                                                           {"c", {std::nullopt, std::nullopt}}}));

  // A conversation with a header but without times of its own: every event
  // takes the header's model and time.
  bubble("bubbleId:a:1", userBubble("abcdabcd"));
  bubble("bubbleId:a:2", replyBubble("abcdabcd"));
  // An empty now shows that the header time does not come from it.
  auto load = withSQLiteCopy(path(), "cursor-composer", [](sqlite3* db) {
                return loadCursorComposerEvents(db, Time{});
              }).value();
  ASSERT_EQ(load.events.size(), 1u);
  EXPECT_EQ(load.events[0].model, "m-a");
  EXPECT_EQ(load.events[0].ts, noon);
}

TEST_F(CursorStateDatabaseTest, ConversationsCountedHereAreNotReadAgainFromTranscripts) {
  make();
  bubble("bubbleId:shared:1", userBubble(std::string(40, 'u')));
  bubble("bubbleId:shared:2", replyBubble(std::string(40, 'r')));
  const std::string transcript = "user: " + std::string(400, 'u') + "\nA: " + std::string(400, 'r') + "\n";
  home.write(".cursor/projects/p/agent-transcripts/shared.txt", transcript);
  home.write(".cursor/projects/p/agent-transcripts/other.txt", transcript);

  // "shared" exists in both sources but must be counted once, from the database.
  const auto events = loadCursorSessions(home.path(), kFallback);

  ASSERT_EQ(events.size(), 2u);
  // 40 + 40 characters give 10 + 10 tokens; the transcript would have given 100 + 100.
  EXPECT_EQ(events[0].tokens, 20);   // the database's "shared"
  EXPECT_EQ(events[1].tokens, 200);  // only "other" from the transcripts
}

TEST_F(CursorStateDatabaseTest, AnUnreadableStateDatabaseOnlyLeavesTheTranscripts) {
  // Neither an empty file nor plain bytes can be opened as a state database.
  for (const char* content : {"", "this is not a database at all, just some bytes........"}) {
    test::writeFile(path(), content);
    home.write(".cursor/projects/p/agent-transcripts/t.txt", "user: abcd\nA: abcdefgh\n");
    const auto before = test::databaseHashes(path());
    const auto events = loadCursorSessions(home.path(), kFallback);
    ASSERT_EQ(events.size(), 1u);
    // " abcd" and " abcdefgh" after the labels are 5 and 9 characters, which give 1 and 2 tokens.
    EXPECT_EQ(events[0].tokens, 3);
    EXPECT_EQ(test::databaseHashes(path()), before);
    // Even a failed open leaves the file unchanged and no copy folder behind.
    EXPECT_TRUE(tmp.copyFolders().empty());
  }
}

}  // namespace
}  // namespace brimvale
