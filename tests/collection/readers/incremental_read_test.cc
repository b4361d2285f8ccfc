// Reading with a cache kept between calls must give exactly what a fresh read
// gives, whatever happened to the files in between: lines appended (also
// half lines, finished later), files cut short, replaced, rewritten in the
// middle at the same size, deleted and created.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "collection/readers/claude_projects.h"
#include "collection/readers/codex_sessions.h"
#include "collection/readers/cursor_transcripts.h"
#include "collection/readers/gemini_sessions.h"
#include "collection/readers/gjc_stats.h"
#include "collection/readers/grok_usage.h"
#include "support/test_env.h"

namespace brimvale {
namespace {

namespace fs = std::filesystem;
using Rng = std::mt19937;

int pick(Rng& rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

std::string stamp(Rng& rng) {
  char text[32];
  std::snprintf(text, sizeof text, "2025-06-%02dT%02d:%02d:%02d.%03dZ", pick(rng, 1, 28),
                pick(rng, 0, 23), pick(rng, 0, 59), pick(rng, 0, 59), pick(rng, 0, 999));
  return text;
}

std::string describe(const std::vector<UsageEvent>& events) {
  std::ostringstream out;
  for (const auto& e : events)
    out << e.ts.time_since_epoch().count() << ' ' << e.model << ' ' << e.tokens << ' ' << e.cost
        << ' ' << e.provider << '\n';
  return out.str();
}

// One reader under test: where its files live, what a record line looks
// like, and how to read with and without a kept cache.
struct Tool {
  const char* name;
  std::vector<std::string> files;  // relative to home
  std::function<std::string(Rng&)> line;  // one record, with its line feed
  bool document = false;  // a whole JSON document per file
  std::function<std::string(const std::string& home)> fresh;
  std::function<std::function<std::string(const std::string& home)>()> cached;
  std::function<void(const test::TempDir& home)> setup = {};  // files that stay as they are
};

std::vector<Tool> tools() {
  std::vector<Tool> all;
  all.push_back(Tool{
      "claude",
      {".claude/projects/a/s1.jsonl", ".claude/projects/a/s2.jsonl", ".claude/projects/b/sub/agent.jsonl"},
      [](Rng& rng) {
        switch (pick(rng, 0, 5)) {
          case 0: return std::string("{\"type\":\"user\",\"message\":{\"content\":\"hi\"}}\n");
          case 1: return std::string("{\"type\":\"assistant\",\"message\":{\"usage\":{\"input_tokens\":3}\n");
          default: {
            std::string id = pick(rng, 0, 3) == 0 ? "" : ",\"id\":\"msg_" + std::to_string(pick(rng, 0, 12)) + "\"";
            return "{\"type\":\"assistant\",\"timestamp\":\"" + stamp(rng) +
                   "\",\"message\":{\"model\":\"claude-sonnet-4-5\"" + id +
                   ",\"usage\":{\"input_tokens\":" + std::to_string(pick(rng, 0, 900)) +
                   ",\"output_tokens\":" + std::to_string(pick(rng, 0, 900)) + "}}}\n";
          }
        }
      },
      false,
      [](const std::string& home) { return describe(loadClaudeProjects(home)); },
      [] {
        auto cache = std::make_shared<ClaudeProjectsCache>();
        return [cache](const std::string& home) { return describe(*loadClaudeProjects(home, *cache)); };
      }});

  auto codexText = [](const CodexData& d) {
    std::string text = describe(*d.events);
    for (const auto& w : d.limits)
      text += w.id + " " + std::to_string(w.usedFraction) + " " +
              std::to_string(w.asOf ? w.asOf->time_since_epoch().count() : 0) + "\n";
    return text;
  };
  const Time now = parseISO8601("2025-06-15T00:00:00Z").value();
  all.push_back(Tool{
      "codex",
      {".codex/sessions/2025/06/01/r1.jsonl", ".codex/sessions/2025/06/02/r2.jsonl"},
      [](Rng& rng) {
        if (pick(rng, 0, 3) == 0)
          return "{\"type\":\"turn_context\",\"payload\":{\"model\":\"gpt-5" +
                 std::string(pick(rng, 0, 1) ? "-codex" : "") + "\"}}\n";
        std::string limits = pick(rng, 0, 1)
                                 ? ",\"rate_limits\":{\"primary\":{\"used_percent\":" +
                                       std::to_string(pick(rng, 0, 100)) +
                                       ",\"window_minutes\":300,\"resets_in_seconds\":" +
                                       std::to_string(pick(rng, 0, 4000000)) + "}}"
                                 : "";
        return "{\"timestamp\":\"" + stamp(rng) +
               "\",\"type\":\"event_msg\",\"payload\":{\"type\":\"token_count\",\"info\":{"
               "\"last_token_usage\":{\"input_tokens\":" +
               std::to_string(pick(rng, 0, 900)) + ",\"cached_input_tokens\":" +
               std::to_string(pick(rng, 0, 300)) + ",\"output_tokens\":" +
               std::to_string(pick(rng, 0, 300)) + "}}" + limits + "}}\n";
      },
      false,
      [codexText, now](const std::string& home) { return codexText(loadCodexSessions(home, now)); },
      [codexText, now] {
        auto cache = std::make_shared<CodexSessionsCache>();
        return [cache, codexText, now](const std::string& home) {
          return codexText(loadCodexSessions(home, now, *cache));
        };
      }});

  all.push_back(Tool{
      "gemini",
      {".gemini/tmp/h1/chats/session-1.json", ".gemini/tmp/h2/chats/session-2.json"},
      [](Rng& rng) {
        std::string messages;
        for (int i = pick(rng, 0, 4); i > 0; --i)
          messages += std::string(messages.empty() ? "" : ",") + "{\"type\":\"gemini\",\"id\":\"g" +
                      std::to_string(pick(rng, 0, 6)) + "\",\"timestamp\":\"" + stamp(rng) +
                      "\",\"tokens\":{\"input\":" + std::to_string(pick(rng, 1, 900)) + "}}";
        return "{\"messages\":[" + messages + "]}";
      },
      true,
      [](const std::string& home) { return describe(loadGeminiSessions(home)); },
      [] {
        auto cache = std::make_shared<GeminiSessionsCache>();
        return [cache](const std::string& home) { return describe(*loadGeminiSessions(home, *cache)); };
      }});

  all.push_back(Tool{
      "gemini logs",
      {".gemini/tmp/h1/chats/session-1.jsonl", ".gemini/tmp/h1/chats/session-1/agent.jsonl",
       ".gemini/tmp/h1/chats/session-1.json"},
      [](Rng& rng) {
        if (pick(rng, 0, 4) == 0) return std::string("{\"$set\":{\"lastUpdated\":\"x\"}}\n");
        return "{\"type\":\"gemini\",\"id\":\"g" + std::to_string(pick(rng, 0, 6)) +
               "\",\"timestamp\":\"" + stamp(rng) + "\",\"tokens\":{\"input\":" +
               std::to_string(pick(rng, 1, 900)) + "}}\n";
      },
      false,
      [](const std::string& home) { return describe(loadGeminiSessions(home)); },
      [] {
        auto cache = std::make_shared<GeminiSessionsCache>();
        return [cache](const std::string& home) { return describe(*loadGeminiSessions(home, *cache)); };
      }});

  all.push_back(Tool{
      "gjc",
      {".gjc/agent/sessions/p/one.jsonl", ".gjc/agent/sessions/two.jsonl"},
      [](Rng& rng) {
        std::string id = pick(rng, 0, 2) ? "\"id\":\"r" + std::to_string(pick(rng, 0, 9)) + "\"," : "";
        return "{\"type\":\"message\"," + id + "\"timestamp\":\"" + stamp(rng) +
               "\",\"message\":{\"role\":\"assistant\",\"model\":\"m\",\"usage\":{\"input\":" +
               std::to_string(pick(rng, 0, 500)) + ",\"output\":" + std::to_string(pick(rng, 1, 50)) +
               "}}}\n";
      },
      false,
      [](const std::string& home) { return describe(loadGJCStats(home).value()); },
      [] {
        auto cache = std::make_shared<GJCStatsCache>();
        return [cache](const std::string& home) { return describe(loadGJCStats(home, *cache).value()); };
      }});

  auto cursorRead = [now](const std::string& home, CursorTranscriptsCache* cache) {
    std::set<std::string> excluded;
    return describe(cache ? loadCursorTranscriptEvents(home, excluded, now, *cache)
                          : loadCursorTranscriptEvents(home, excluded, now));
  };
  all.push_back(Tool{
      "cursor",
      {".cursor/projects/p1/agent-transcripts/c1.jsonl", ".cursor/projects/p2/agent-transcripts/c2.jsonl",
       ".cursor/projects/p2/agent-transcripts/c3.txt"},
      [](Rng& rng) {
        // Lines that read as JSON lines in .jsonl files and as text blocks
        // in .txt files.
        switch (pick(rng, 0, 3)) {
          case 0: return std::string("user: ") + std::string(pick(rng, 0, 40), 'u') + "\n";
          case 1: return std::string("A: ") + std::string(pick(rng, 0, 40), 'a') + "\n";
          default:
            return std::string("{\"role\":\"") + (pick(rng, 0, 1) ? "user" : "assistant") +
                   "\",\"message\":{\"content\":[{\"type\":\"text\",\"text\":\"" +
                   std::string(pick(rng, 0, 60), 'x') + "\"}]}}\n";
        }
      },
      false,
      [cursorRead](const std::string& home) { return cursorRead(home, nullptr); },
      [cursorRead] {
        auto cache = std::make_shared<CursorTranscriptsCache>();
        return [cache, cursorRead](const std::string& home) { return cursorRead(home, cache.get()); };
      }});
  // Grok's logs and session update files; one line reads as a record of
  // either. The sessions' summaries stay as they are.
  all.push_back(Tool{
      "grok",
      {".grok/logs/a.jsonl", ".grok/logs/b.jsonl", ".grok/sessions/p/s1/updates.jsonl",
       ".grok/sessions/p/s2/updates.jsonl"},
      [](Rng& rng) {
        const std::string ts = pick(rng, 0, 3) ? "\"ts\":\"" + stamp(rng) + "\"," : "";
        return "{\"msg\":\"shell.turn.inference_done\"," + ts + "\"sid\":\"s" +
               std::to_string(pick(rng, 1, 3)) + "\",\"ctx\":{\"prompt_tokens\":" +
               std::to_string(pick(rng, 0, 500)) + ",\"cached_prompt_tokens\":" +
               std::to_string(pick(rng, 0, 100)) + ",\"completion_tokens\":" +
               std::to_string(pick(rng, 0, 50)) + "},\"params\":{\"_meta\":{\"promptId\":\"p" +
               std::to_string(pick(rng, 0, 3)) + "\",\"totalTokens\":" +
               std::to_string(pick(rng, 0, 5000)) + "}}}\n";
      },
      false,
      [now](const std::string& home) { return describe(loadGrokUsage(home, now).value()); },
      [now] {
        auto cache = std::make_shared<GrokUsageCache>();
        return [cache, now](const std::string& home) {
          return describe(loadGrokUsage(home, now, *cache).value());
        };
      },
      [](const test::TempDir& home) {
        home.write(".grok/sessions/p/s1/summary.json", R"({"current_model_id":"grok-code-fast-1"})");
        home.write(".grok/sessions/p/s2/summary.json",
                   R"({"current_model_id":"grok-4","updated_at":"2025-06-02T10:00:00Z"})");
      }});
  return all;
}

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeInPlace(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// A new file renamed over the old one: a new identity, as editors and
// atomic writers do it.
void replaceByRename(const std::string& path, const std::string& text) {
  writeInPlace(path + ".new", text);
  fs::rename(path + ".new", path);
}

TEST(IncrementalRead, EqualsAFreshReadAfterEveryChange) {
  test::ScopedTimeZone zone("Europe/Berlin");
  for (const Tool& tool : tools()) {
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
      SCOPED_TRACE(std::string(tool.name) + " seed " + std::to_string(seed));
      test::TempDir home;
      if (tool.setup) tool.setup(home);
      Rng rng(seed);
      auto cached = tool.cached();
      // Every step gets a later modification time, as time passes between
      // refreshes.
      auto clockTime = fs::file_time_type::clock::now() - std::chrono::hours(1);
      auto lines = [&](int count) {
        std::string text;
        for (int i = 0; i < count; ++i) text += tool.line(rng);
        return text;
      };
      for (int step = 0; step < 60; ++step) {
        const std::string rel = tool.files[pick(rng, 0, static_cast<int>(tool.files.size()) - 1)];
        const std::string path = home / rel;
        const bool exists = fs::exists(path);
        std::string op;
        switch (exists ? pick(rng, 0, 10) : 9) {
          case 0:
          case 1:
          case 2: {  // append whole lines (or, for a document, rewrite it longer)
            op = "append";
            std::ofstream(path, std::ios::binary | std::ios::app) << lines(pick(rng, 1, 4));
            break;
          }
          case 3: {  // append half a line; a later append finishes it
            op = "append half";
            std::string more = lines(1);
            std::ofstream(path, std::ios::binary | std::ios::app)
                << more.substr(0, static_cast<size_t>(pick(rng, 1, static_cast<int>(more.size()) - 1)));
            break;
          }
          case 4: {  // cut short, maybe inside a line
            op = "truncate";
            fs::resize_file(path, static_cast<uintmax_t>(pick(rng, 0, static_cast<int>(fs::file_size(path)))));
            break;
          }
          case 5: {  // replaced by a new file
            op = "replace";
            replaceByRename(path, tool.document ? tool.line(rng) : lines(pick(rng, 0, 5)));
            break;
          }
          case 6: {  // rewritten in place, longer or shorter
            op = "rewrite";
            writeInPlace(path, tool.document ? tool.line(rng) : lines(pick(rng, 0, 5)));
            break;
          }
          case 7: {  // one digit changed in the middle: same size, newer time
            op = "same size";
            std::string text = readAll(path);
            std::vector<size_t> digits;
            for (size_t i = 0; i < text.size(); ++i)
              if (text[i] >= '1' && text[i] <= '8') digits.push_back(i);
            if (digits.empty()) break;
            text[digits[static_cast<size_t>(pick(rng, 0, static_cast<int>(digits.size()) - 1))]] += 1;
            writeInPlace(path, text);
            break;
          }
          case 8: {
            op = "delete";
            fs::remove(path);
            break;
          }
          case 10: {  // moved to a free name: the same file, another reading order
            std::vector<std::string> free;
            for (const auto& f : tool.files)
              if (!fs::exists(home / f)) free.push_back(home / f);
            if (free.empty()) break;
            const std::string to = free[static_cast<size_t>(pick(rng, 0, static_cast<int>(free.size()) - 1))];
            op = "move to " + to;
            fs::create_directories(fs::path(to).parent_path());
            fs::rename(path, to);
            break;
          }
          default: {
            op = "create";
            fs::create_directories(fs::path(path).parent_path());
            writeInPlace(path, tool.document ? tool.line(rng) : lines(pick(rng, 1, 5)));
            break;
          }
        }
        if (fs::exists(path)) {
          clockTime += std::chrono::seconds(1);
          fs::last_write_time(path, clockTime);
        }
        SCOPED_TRACE("step " + std::to_string(step) + ": " + op + " " + rel);
        const std::string incremental = cached(home.path());
        ASSERT_EQ(incremental, tool.fresh(home.path()));
        // A second call with nothing changed gives the same again.
        ASSERT_EQ(cached(home.path()), incremental);
      }
    }
  }
}

// The cache reads only what is new: a line appended to a big log is read
// on from where the last read stopped, so what came before is not parsed
// again even when it has meanwhile changed on disk without changing size or
// time (which a real tool never does; here it makes the skipped read
// visible).
TEST(IncrementalRead, AnAppendReadsOnlyTheNewLines) {
  test::TempDir home;
  const std::string first =
      "{\"type\":\"assistant\",\"timestamp\":\"2025-06-01T10:00:00Z\",\"message\":{\"model\":\"m\","
      "\"id\":\"a\",\"usage\":{\"input_tokens\":100}}}\n";
  const std::string path = home.write(".claude/projects/p/s.jsonl", first);
  ClaudeProjectsCache cache;
  ASSERT_EQ(loadClaudeProjects(home.path(), cache)->size(), 1u);
  EXPECT_GT(cache.memoryBytes(), 0u);

  // Unchanged size and time, another time of day inside the line: the
  // cached line stands.
  const auto time = fs::last_write_time(path);
  std::string same = first;
  same.replace(same.find("10:00:00"), 8, "11:11:11");
  writeInPlace(path, same);
  fs::last_write_time(path, time);
  const Time before = parseISO8601("2025-06-01T10:00:00Z").value();
  ASSERT_EQ(loadClaudeProjects(home.path(), cache)->at(0).ts, before);

  // An appended line is read; the first line is not read again.
  std::ofstream(path, std::ios::app)
      << "{\"type\":\"assistant\",\"timestamp\":\"2025-06-01T10:01:00Z\",\"message\":{\"model\":\"m\","
         "\"id\":\"b\",\"usage\":{\"input_tokens\":7}}}\n";
  SharedEvents events = loadClaudeProjects(home.path(), cache);
  ASSERT_EQ(events->size(), 2u);
  EXPECT_EQ(events->at(0).ts, before);
  EXPECT_EQ(events->at(1).tokens, 7);
  // Nothing changed since: the very same list comes back.
  EXPECT_EQ(loadClaudeProjects(home.path(), cache), events);
  // A fresh read sees the changed line, of course.
  EXPECT_NE(loadClaudeProjects(home.path())[0].ts, before);

  // The file gone: nothing cached stays.
  fs::remove(path);
  EXPECT_TRUE(loadClaudeProjects(home.path(), cache)->empty());
  EXPECT_EQ(cache.memoryBytes(), 0u);
}

// While no file changed, a reader hands back the very list of its previous
// call (what lets a refresh keep its sums); any change gives a new one.
TEST(IncrementalRead, AnUnchangedReadHandsBackTheSameList) {
  const std::string claudeLine =
      "{\"type\":\"assistant\",\"timestamp\":\"2025-06-01T10:00:00Z\",\"message\":{\"model\":"
      "\"m\",\"id\":\"a\",\"usage\":{\"input_tokens\":100}}}\n";
  const std::string codexLine =
      "{\"timestamp\":\"2025-06-01T10:00:00Z\",\"type\":\"event_msg\",\"payload\":{\"type\":"
      "\"token_count\",\"info\":{\"last_token_usage\":{\"input_tokens\":5,\"output_tokens\":1}}}}\n";
  const std::string geminiDocument =
      "{\"sessionId\":\"s\",\"messages\":[{\"id\":\"m1\",\"type\":\"gemini\",\"timestamp\":"
      "\"2025-06-01T10:00:00Z\",\"model\":\"gemini-2.5-pro\",\"tokens\":{\"input\":3,\"output\":4}}]}";
  struct Case {
    const char* name;
    std::string file, second, text;
    std::function<SharedEvents(const std::string&)> read;  // with a cache kept across calls
  };
  auto claude = std::make_shared<ClaudeProjectsCache>();
  auto codex = std::make_shared<CodexSessionsCache>();
  auto gemini = std::make_shared<GeminiSessionsCache>();
  const Time now = parseISO8601("2025-06-15T00:00:00Z").value();
  const std::vector<Case> cases = {
      {"claude", ".claude/projects/p/s.jsonl", ".claude/projects/q/t.jsonl", claudeLine,
       [claude](const std::string& home) { return loadClaudeProjects(home, *claude); }},
      {"codex", ".codex/sessions/2025/06/01/r.jsonl", ".codex/sessions/2025/06/02/r.jsonl", codexLine,
       [codex, now](const std::string& home) { return loadCodexSessions(home, now, *codex).events; }},
      {"gemini documents", ".gemini/tmp/h/chats/session-1.json", ".gemini/tmp/h/chats/session-2.json",
       geminiDocument,
       [gemini](const std::string& home) { return loadGeminiSessions(home, *gemini); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir home;
    const std::string path = home.write(c.file, c.text);
    const SharedEvents first = c.read(home.path());
    ASSERT_EQ(first->size(), 1u);
    EXPECT_EQ(c.read(home.path()), first);

    // Another file next to it, then the first one gone: new lists each time.
    home.write(c.second, c.text);
    const SharedEvents grown = c.read(home.path());
    EXPECT_NE(grown, first);
    EXPECT_EQ(c.read(home.path()), grown);
    fs::remove(path);
    const SharedEvents shrunk = c.read(home.path());
    EXPECT_NE(shrunk, grown);
    EXPECT_EQ(*shrunk, *c.read(home.path()));
  }
}

// A log moved to a name that sorts elsewhere is the same file, unchanged, but
// it is read at its new place: the merge follows.
TEST(IncrementalRead, AMovedLogIsMergedAtItsNewPlace) {
  auto reply = [](const char* id, int tokens) {
    return std::string("{\"type\":\"assistant\",\"timestamp\":\"2025-06-01T10:00:00Z\",\"message\":"
                       "{\"model\":\"m\",\"id\":\"") +
           id + "\",\"usage\":{\"input_tokens\":" + std::to_string(tokens) + "}}}\n";
  };
  test::TempDir home;
  const std::string first = home.write(".claude/projects/a/one.jsonl", reply("x", 1) + reply("y", 2));
  home.write(".claude/projects/b/two.jsonl", reply("y", 3));
  ClaudeProjectsCache cache;
  ASSERT_EQ(describe(*loadClaudeProjects(home.path(), cache)), describe(loadClaudeProjects(home.path())));

  fs::create_directories(home / ".claude/projects/c");
  fs::rename(first, home / ".claude/projects/c/one.jsonl");
  const std::vector<UsageEvent> fresh = loadClaudeProjects(home.path());
  ASSERT_EQ(fresh.size(), 2u);
  EXPECT_EQ(fresh[0].tokens, 2);  // y, now read last from c/one.jsonl, at its first place
  EXPECT_EQ(describe(*loadClaudeProjects(home.path(), cache)), describe(fresh));
}

}  // namespace
}  // namespace brimvale
