/*
 * Turns the Cursor agent's transcript files into usage events. TranscriptPart handles JSON-lines
 * transcripts and cursorTextTurns plain-text ones; both yield turns that carry only character
 * counts. loadCursorTranscriptEvents picks the files and skips conversations already counted. It
 * then gives each transcript a model and a time from the code-tracking summaries or the file, and
 * passes the turns to cursorEvents. The caching sits in CursorTranscriptsCache, whose line-cache
 * lock is held for the whole load.
 */
#include "collection/readers/cursor_transcripts.h"

#include <sqlite3.h>

#include <utility>

#include "collection/readers/file_cache.h"
#include "collection/readers/jsonl_lines.h"
#include "collection/readers/record_support.h"
#include "platform/sqlite_copy.h"
#include "platform/paths.h"
#include "platform/store_error.h"

namespace brimvale {
namespace {

namespace od = simdjson::ondemand;
using records::addSaturating;

// Characters of the "text" strings of the "content" elements of type "text".
int64_t contentCharacters(od::object& message) {
  // An element adds nothing when it is not an object or its "type" is missing or not "text". A
  // missing or non-array "content" gives 0.
  auto content = jsonl::field(message, "content");
  od::array elements;
  if (!content || content->get_array().get(elements) != simdjson::SUCCESS) return 0;
  int64_t count = 0;
  for (auto element : elements) {
    od::object part;
    if (element.get_object().get(part) != simdjson::SUCCESS) continue;
    if (jsonl::stringField(part, "type") != std::string_view("text")) continue;
    if (auto text = jsonl::stringField(part, "text"))
      count = addSaturating(count, records::characterCount(*text));
  }
  return count;
}

// This ignores case for ASCII letters only, so "User:" and "USER:" match. The line must already be
// trimmed.
bool startsWithUserLabel(std::string_view t) {
  static constexpr std::string_view kLabel = "user:";
  if (t.size() < kLabel.size()) return false;
  for (size_t i = 0; i < kLabel.size(); ++i) {
    char c = t[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kLabel[i]) return false;
  }
  return true;
}

}  // namespace

namespace {

// The turns of a run of JSON-lines transcript lines; the user characters
// not yet answered carry over to the next line.
struct TranscriptPart {
  int64_t pending = 0;
  std::vector<CursorTurn> turns;

  // For the part that follows this one: the unanswered characters carry over and the turns start
  // empty.
  TranscriptPart continuation() const { return TranscriptPart{pending, {}}; }
  // A line changes nothing if it is not a JSON object or lacks a "role" string or a "message"
  // object, and other roles are ignored. An assistant line always makes a turn, even with no text
  // characters. cursorEvents treats such a turn as input, so its paired characters move on to the
  // next reply.
  void readLine(records::JSONParser& parser, std::string_view line) {
    od::document doc;
    od::object root;
    if (parser.parse(line).get(doc) != simdjson::SUCCESS ||
        doc.get_object().get(root) != simdjson::SUCCESS)
      return;
    auto role = jsonl::stringField(root, "role");
    if (!role) return;
    std::string roleName(*role);
    auto message = jsonl::objectField(root, "message");
    if (!message) return;
    const int64_t count = contentCharacters(*message);
    if (roleName == "user") {
      pending = addSaturating(pending, count);
    } else if (roleName == "assistant") {
      CursorTurn turn;
      turn.inputChars = pending;
      turn.outputChars = count;
      turns.push_back(turn);
      pending = 0;
    }
  }
};

}  // namespace

// User characters still pending at the end are dropped.
std::vector<CursorTurn> cursorJSONLTurns(std::string_view text) {
  TranscriptPart part;
  records::JSONParser parser;
  for (std::string_view line : jsonl::splitLines(text, false)) part.readLine(parser, line);
  return std::move(part.turns);
}

// A trimmed line starting with "user:" (any ASCII case) or "A:" opens a block. Later lines add
// their trimmed characters to the open block, and lines before the first label count nowhere.
// Example: "User: hi", "there", "A: ok" give one turn of 3+5 = 8 input and 3 output characters.
std::vector<CursorTurn> cursorTextTurns(std::string_view text) {
  enum class Block { none, user, reply };
  std::vector<CursorTurn> turns;
  Block block = Block::none;
  int64_t blockChars = 0;
  int64_t pending = 0;
  auto close = [&] {
    if (block == Block::user) {
      pending = addSaturating(pending, blockChars);
    } else if (block == Block::reply) {
      CursorTurn turn;
      turn.inputChars = pending;
      turn.outputChars = blockChars;
      turns.push_back(turn);
      pending = 0;
    }
    block = Block::none;
    blockChars = 0;
  };
  for (std::string_view line : jsonl::splitLines(text, true)) {
    const std::string_view t = records::trimBlanks(line);
    if (startsWithUserLabel(t)) {
      close();
      block = Block::user;
      blockChars = std::max<int64_t>(0, records::characterCount(t) - 5);
    } else if (jsonl::startsWith(t, "A:")) {
      close();
      block = Block::reply;
      blockChars = std::max<int64_t>(0, records::characterCount(t) - 2);
    } else if (block == Block::reply &&
               (jsonl::startsWith(t, "[Tool call]") || jsonl::startsWith(t, "[Tool result]"))) {
      continue;
    } else if (block != Block::none) {
      blockChars = addSaturating(blockChars, records::characterCount(t));
    }
  }
  // The last block is closed too; a trailing user block only raises pending, which is then
  // dropped.
  close();
  return turns;
}

// Rows with a null id are skipped, and a later duplicate id replaces the earlier one. The model
// keeps its exact byte length, and updatedAt is taken as milliseconds only when positive; a NULL
// column reads as 0. sqlite3_finalize on a null statement does nothing.
std::map<std::string, CursorSummary> loadCursorSummaries(sqlite3* db) {
  std::map<std::string, CursorSummary> summaries;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT conversationId, model, updatedAt FROM conversation_summaries",
                         -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return summaries;
  }
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    const unsigned char* id = sqlite3_column_text(stmt, 0);
    if (!id) continue;
    CursorSummary summary;
    if (const unsigned char* model = sqlite3_column_text(stmt, 1))
      summary.model = std::string(reinterpret_cast<const char*>(model),
                                  static_cast<size_t>(sqlite3_column_bytes(stmt, 1)));
    const int64_t updated = sqlite3_column_int64(stmt, 2);
    if (updated > 0) summary.updatedAt = records::timeFromMillis(updated);
    summaries[std::string(reinterpret_cast<const char*>(id),
                          static_cast<size_t>(sqlite3_column_bytes(stmt, 0)))] = std::move(summary);
  }
  sqlite3_finalize(stmt);
  return summaries;
}

struct CursorTranscriptsCache::Impl {
  jsonl::LineFileCache<TranscriptPart> lines;
  jsonl::DocumentCache<std::vector<CursorTurn>> texts;
  jsonl::DocumentCache<std::map<std::string, CursorSummary>> summaries;
};

CursorTranscriptsCache::CursorTranscriptsCache() : impl_(std::make_unique<Impl>()) {}
CursorTranscriptsCache::~CursorTranscriptsCache() = default;

size_t CursorTranscriptsCache::memoryBytes() const {
  auto turns = [](const std::vector<CursorTurn>& t) { return t.capacity() * sizeof(CursorTurn); };
  return impl_->lines.memoryBytes([&](const TranscriptPart& p) { return turns(p.turns); }) +
         impl_->texts.memoryBytes(turns) +
         impl_->summaries.memoryBytes([](const std::map<std::string, CursorSummary>& m) {
           return m.size() * (64 + sizeof(CursorSummary));
         });
}

std::vector<UsageEvent> loadCursorTranscriptEvents(const std::string& home,
                                                   std::set<std::string>& excluded, Time now) {
  CursorTranscriptsCache once;
  return loadCursorTranscriptEvents(home, excluded, now, once);
}

std::vector<UsageEvent> loadCursorTranscriptEvents(const std::string& home,
                                                   std::set<std::string>& excluded, Time now,
                                                   CursorTranscriptsCache& cache) {
  auto& impl = *cache.impl_;
  // The lock is held until return, covering every cache touched below.
  std::lock_guard guard(impl.lines.lock());
  const std::string projectsFolder = paths::cursorProjects(home);
  auto projects = records::listFolder(projectsFolder);
  if (!projects) {
    impl.lines.update({}, {}, 1, {});
    impl.texts.sweep();
    impl.summaries.sweep();
    return {};
  }

  // The summaries are read again only when the database changed; without
  // them, times and models come from the files.
  static const std::map<std::string, CursorSummary> kNoSummaries;
  const std::map<std::string, CursorSummary>* summaries = &kNoSummaries;
  const std::string database = paths::cursorTrackingDB(home);
  if (records::fileExists(database)) {
    Result<const std::map<std::string, CursorSummary>*> read =
        impl.summaries.tryGet("summaries", {database, database + "-wal"},
                              [&] { return withSQLiteCopy(database, "cursor", loadCursorSummaries); });
    if (read) summaries = *read;
  }
  impl.summaries.sweep();

  // The transcripts to read, in reading order.
  struct Transcript {
    std::string path, id;
    bool lines;
  };
  std::vector<Transcript> chosen;
  for (const std::string& project : *projects) {
    // Paths come back relative to this folder and may contain subfolders, so the id is the stem of
    // the last component: "a/b.jsonl" gives "b".
    const std::string folder = projectsFolder + "/" + project + "/agent-transcripts";
    auto files = records::findFiles(folder);
    if (!files) continue;
    std::vector<std::string> transcripts;
    std::set<std::string> jsonlStems;
    for (const std::string& relative : *files) {
      if (jsonl::endsWith(relative, ".jsonl")) {
        transcripts.push_back(relative);
        jsonlStems.insert(relative.substr(0, relative.size() - 6));
      } else if (jsonl::endsWith(relative, ".txt")) {
        transcripts.push_back(relative);
      }
    }
    for (const std::string& relative : transcripts) {
      const bool lines = jsonl::endsWith(relative, ".jsonl");
      const std::string stem = relative.substr(0, relative.size() - (lines ? 6 : 4));
      if (!lines && jsonlStems.count(stem)) continue;  // the JSON-lines copy is used
      const size_t slash = stem.rfind('/');
      std::string id = slash == std::string::npos ? stem : stem.substr(slash + 1);
      // The first claim to an id wins, whether it came from the caller's database ids or an
      // earlier project or file.
      if (!excluded.insert(id).second) continue;
      chosen.push_back({folder + "/" + relative, std::move(id), lines});
    }
  }

  // JSON-lines transcripts are read on from their last complete line; text
  // transcripts, whose blocks span lines, again whole when they changed.
  std::vector<std::string> linePaths;
  for (const auto& t : chosen)
    if (t.lines) linePaths.push_back(t.path);
  records::JSONParser parser;
  // Entries come back in linePaths order, which the loop below follows through nextLines.
  auto lineEntries = impl.lines.update(
      linePaths, {}, 1,
      [&](TranscriptPart& part, std::string_view piece, jsonl::FileBuffer&, size_t) {
        jsonl::forEachLine(piece, [&](std::string_view line) { part.readLine(parser, line); });
      });

  std::vector<UsageEvent> events;
  size_t nextLines = 0;
  for (const auto& t : chosen) {
    std::vector<CursorTurn> turns;
    if (t.lines) {
      // Each line is checked for UTF-8 on its own (by the parser), so one
      // damaged line costs that line only.
      const auto* e = lineEntries[nextLines++];
      // A null entry gives no events, yet its id stays claimed.
      if (!e) continue;
      turns = e->whole.turns;
      if (e->tail) turns.insert(turns.end(), e->tail->turns.begin(), e->tail->turns.end());
    } else {
      turns = impl.texts.get(t.path, {t.path}, [&] {
        auto text = jsonl::readFile(t.path);
        // A single invalid UTF-8 byte costs a text transcript all its turns, unlike a JSON-lines
        // one.
        if (!text || !jsonl::validUTF8(*text)) return std::vector<CursorTurn>{};
        return cursorTextTurns(*text);
      });
    }

    std::string model = kCursorFallbackModel;
    std::optional<Time> ts;
    if (auto summary = summaries->find(t.id); summary != summaries->end()) {
      if (summary->second.model) model = *summary->second.model;
      ts = summary->second.updatedAt;
    }
    // Transcript turns carry no times, so all events of one transcript share a stamp: the
    // summary's time, else the file's modification time, else `now`.
    if (!ts) ts = records::modificationTime(t.path);
    auto found = cursorEvents(turns, model, ts.value_or(now));
    events.insert(events.end(), std::make_move_iterator(found.begin()),
                  std::make_move_iterator(found.end()));
  }
  impl.texts.sweep();
  return events;
}

}  // namespace brimvale
