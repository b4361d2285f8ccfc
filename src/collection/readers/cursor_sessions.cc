/*
 * Turns the chat messages in Cursor's state database into usage events. readComposerRecords reads
 * the conversation headers and every bubble row, reduces each bubble to a CursorTurn with turnOf,
 * groups the turns by conversation and sorts them by time. composerEvents applies each
 * conversation's fallback model and time, then cursorEvents pairs each reply with the input before
 * it. loadCursorSessions caches the records but not the events, so a new `now` still reaches
 * untimed turns. It then adds transcript events for conversations the database did not count.
 */
#include "collection/readers/cursor_sessions.h"

#include <sqlite3.h>

#include <algorithm>
#include <set>
#include <unordered_map>
#include <utility>

#include "collection/cost_estimation.h"
#include "collection/readers/cursor_transcripts.h"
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

// An absent string and an empty one both count as no value, so an empty field never stops
// modelOf's chain.
std::optional<std::string> nonEmpty(std::optional<std::string_view> text) {
  if (!text || text->empty()) return std::nullopt;
  return std::string(*text);
}

// The first hit wins, tried in this order: "modelType", "modelInfo.modelName",
// "modelConfig.modelName", the first "modelConfig.selectedModels" element's "modelId", then the
// top-level "modelName". Both checked "modelName" steps pass over "default", so
// {"modelConfig":{"modelName":"default","selectedModels":[{"modelId":"x"}]}} yields "x".
std::optional<std::string> modelOf(od::object& object) {
  if (auto type = nonEmpty(jsonl::stringField(object, "modelType"))) return type;
  if (auto info = jsonl::objectField(object, "modelInfo")) {
    if (auto name = nonEmpty(jsonl::stringField(*info, "modelName"))) return name;
  }
  if (auto config = jsonl::objectField(object, "modelConfig")) {
    auto name = nonEmpty(jsonl::stringField(*config, "modelName"));
    if (name && *name != "default") return name;
    if (auto selected = jsonl::field(*config, "selectedModels")) {
      od::array models;
      if (selected->get_array().get(models) == simdjson::SUCCESS) {
        for (auto element : models) {
          od::object first;
          if (element.get_object().get(first) != simdjson::SUCCESS) break;
          if (auto id = nonEmpty(jsonl::stringField(first, "modelId"))) return id;
          break;  // only the first element counts
        }
      }
    }
  }
  auto name = nonEmpty(jsonl::stringField(object, "modelName"));
  if (name && *name != "default") return name;
  return std::nullopt;
}

// Type 1 is user input and any other type is a reply. The characters are the "text" plus the
// "thinking" value, which is either a string or an object with "text". Input keeps only
// "inputTokens", while a reply keeps both counts. A count of zero or less is dropped, so
// cursorEvents falls back to characters for it.
std::optional<CursorTurn> turnOf(od::object& message) {
  const int64_t kind = records::jsonIntField(message, "type");
  int64_t chars = 0;
  if (auto text = jsonl::stringField(message, "text")) chars = records::characterCount(*text);
  if (auto thinking = jsonl::field(message, "thinking")) {
    od::json_type type;
    od::object nested;
    if (thinking->type().get(type) != simdjson::SUCCESS) {
      // unreadable: no thinking characters
    } else if (type == od::json_type::string) {
      if (auto text = jsonl::stringValue(*thinking))
        chars = addSaturating(chars, records::characterCount(*text));
    } else if (type == od::json_type::object &&
               thinking->get_object().get(nested) == simdjson::SUCCESS) {
      if (auto inner = jsonl::stringField(nested, "text"))
        chars = addSaturating(chars, records::characterCount(*inner));
    }
  }
  std::optional<int64_t> tin;
  std::optional<int64_t> tout;
  if (auto counts = jsonl::objectField(message, "tokenCount")) {
    tin = records::jsonIntField(*counts, "inputTokens");
    tout = records::jsonIntField(*counts, "outputTokens");
  }
  CursorTurn turn;
  turn.model = modelOf(message);
  // A string may be a decimal count or ISO 8601, and a number is seconds or milliseconds. Any
  // other type leaves the turn untimed, so the sort puts it first and it takes the fallback time.
  if (auto created = jsonl::field(message, "createdAt")) {
    od::json_type type;
    if (created->type().get(type) != simdjson::SUCCESS) {
      // unreadable: no time
    } else if (type == od::json_type::string) {
      turn.ts = cursorParseDate(jsonl::stringValue(*created));
    } else if (type == od::json_type::number) {
      turn.ts = records::timeFromSecondsOrMillis(records::jsonInt(*created));
    }
  }
  int64_t tokens = 0;
  if (kind == 1) {
    turn.inputChars = chars;
    if (tin && *tin > 0) turn.inputTokens = tin;
  } else {
    turn.outputChars = chars;
    if (tout && *tout > 0) turn.outputTokens = tout;
    if (tin && *tin > 0) turn.inputTokens = tin;
  }
  tokens = addSaturating(turn.inputTokens.value_or(0), turn.outputTokens.value_or(0));
  // A message without characters or a positive count gives no turn, so it neither pairs nor opens
  // a conversation.
  if (chars == 0 && tokens < 1) return std::nullopt;
  return turn;
}

// The turns of one conversation in the order their rows were read.
struct Conversation {
  std::string id;
  std::vector<CursorTurn> turns;
};

}  // namespace

// Only the first element is read; text that does not parse, or that leaves the array empty, gives
// 0.
int64_t jsonInt(std::string_view valueJSON) {
  // Wrapped in an array, every kind of value (scalars too) is read alike.
  records::JSONParser parser;
  od::document array;
  if (parser.parse("[" + std::string(valueJSON) + "]").get(array) != simdjson::SUCCESS) return 0;
  for (auto element : array) {
    od::value value;
    if (element.get(value) != simdjson::SUCCESS) return 0;
    return records::jsonInt(value);
  }
  return 0;
}

// A purely decimal text is a count, so "1700000000000" (above 10^12) is read as milliseconds. Any
// other text goes to the ISO 8601 parser, whose failure gives none.
std::optional<Time> cursorParseDate(std::optional<std::string_view> text) {
  if (!text || text->empty()) return std::nullopt;
  if (auto n = records::parseDecimalInteger(*text)) return records::timeFromSecondsOrMillis(*n);
  return parseISO8601(*text);
}

std::optional<std::string> cursorModel(std::string_view objectJSON) {
  records::JSONParser parser;
  od::document doc;
  od::object object;
  if (parser.parse(objectJSON).get(doc) != simdjson::SUCCESS) return std::nullopt;
  if (doc.get_object().get(object) != simdjson::SUCCESS) return std::nullopt;
  return modelOf(object);
}

std::optional<CursorTurn> cursorComposerTurn(std::string_view messageJSON) {
  records::JSONParser parser;
  od::document doc;
  od::object object;
  if (parser.parse(messageJSON).get(doc) != simdjson::SUCCESS) return std::nullopt;
  if (doc.get_object().get(object) != simdjson::SUCCESS) return std::nullopt;
  return turnOf(object);
}

// A turn with no output characters and no output count is input: its characters and counts build
// up. A reply takes its input from its own count, else from the buffered counts, else from
// buffered plus own characters divided by four, rounded down. Example: inputs of 40 and 8
// characters, then a 100-character reply with no counts, give 48/4 = 12 plus 100/4 = 25, one event
// of 37.
std::vector<UsageEvent> cursorEvents(const std::vector<CursorTurn>& turns,
                                     const std::string& fallbackModel, Time fallbackTs) {
  std::vector<UsageEvent> events;
  int64_t pendingChars = 0;
  int64_t pendingTokens = 0;
  bool knownInput = false;
  for (const CursorTurn& turn : turns) {
    if (turn.outputChars == 0 && !turn.outputTokens) {
      pendingChars = addSaturating(pendingChars, turn.inputChars);
      if (turn.inputTokens) {
        pendingTokens = addSaturating(pendingTokens, *turn.inputTokens);
        knownInput = true;
      }
      continue;
    }
    int64_t input = 0;
    if (turn.inputTokens) {
      input = *turn.inputTokens;
    } else if (knownInput) {
      input = pendingTokens;
    } else {
      input = addSaturating(pendingChars, turn.inputChars) / 4;
    }
    const int64_t output = turn.outputTokens ? *turn.outputTokens : turn.outputChars / 4;
    const int64_t tokens = addSaturating(input, output);
    // A reply that rounds to zero tokens makes no event, yet it still clears the buffer below.
    if (tokens > 0) {
      UsageEvent event;
      event.ts = turn.ts.value_or(fallbackTs);
      event.model = turn.model.value_or(fallbackModel);
      event.tokens = tokens;
      event.pricedFrom = PricedTokens{input, output, 0, 0};
      event.cost = estimateCost(event.model, *event.pricedFrom);
      event.provider = "cursor";
      events.push_back(std::move(event));
    }
    pendingChars = 0;
    pendingTokens = 0;
    knownInput = false;
  }
  return events;
}

// Rows with a null id are skipped, and a later row with the same id replaces the earlier one. The
// time is lastUpdatedAt when it is at least 1, else createdAt; with neither, it stays empty. If
// the statement cannot be prepared, for example when the table is absent, the map is empty.
std::map<std::string, CursorSummary> cursorComposerHeaders(sqlite3* db) {
  std::map<std::string, CursorSummary> headers;
  SQLiteStatement stmt;
  if (sqlite3_prepare_v2(db, "SELECT composerId, createdAt, lastUpdatedAt, value FROM composerHeaders",
                         -1, &stmt.stmt, nullptr) != SQLITE_OK)
    return headers;
  records::JSONParser parser;
  while (stepRow(stmt.stmt) == SQLITE_ROW) {
    if (sqlite3_column_type(stmt.stmt, 0) == SQLITE_NULL) continue;
    const int64_t created = integerColumn(stmt.stmt, 1).value_or(0);
    const int64_t updated = integerColumn(stmt.stmt, 2).value_or(0);
    const int64_t m = updated >= 1 ? updated : created;
    CursorSummary summary;
    if (m >= 1) summary.updatedAt = records::timeFromSecondsOrMillis(m);
    if (sqlite3_column_type(stmt.stmt, 3) != SQLITE_NULL) {
      const std::string value = columnText(stmt.stmt, 3);
      od::document doc;
      od::object object;
      if (parser.parse(value).get(doc) == simdjson::SUCCESS &&
          doc.get_object().get(object) == simdjson::SUCCESS)
        summary.model = modelOf(object);
    }
    headers[columnText(stmt.stmt, 0)] = std::move(summary);
  }
  return headers;
}

namespace {

// What the state database holds, before the current time is applied:
// conversations with their turns in time order, and the headers.
struct ComposerRecords {
  std::map<std::string, CursorSummary> headers;
  std::vector<Conversation> conversations;
};

// The headers are kept even when the bubble query cannot be prepared.
ComposerRecords readComposerRecords(sqlite3* db) {
  ComposerRecords records;
  records.headers = cursorComposerHeaders(db);
  SQLiteStatement stmt;
  if (sqlite3_prepare_v2(db, "SELECT key, value FROM cursorDiskKV WHERE key LIKE 'bubbleId:%'", -1,
                         &stmt.stmt, nullptr) != SQLITE_OK)
    return records;

  auto& conversations = records.conversations;
  std::unordered_map<std::string, size_t> index;
  records::JSONParser parser;
  while (stepRow(stmt.stmt) == SQLITE_ROW) {
    if (sqlite3_column_type(stmt.stmt, 0) == SQLITE_NULL ||
        sqlite3_column_type(stmt.stmt, 1) == SQLITE_NULL)
      continue;
    const std::string key = columnText(stmt.stmt, 0);
    // "bubbleId:" + composer id + ":" + message id (which may hold colons).
    const size_t first = key.find(':');
    const size_t second = first == std::string::npos ? first : key.find(':', first + 1);
    // SQLite's LIKE ignores ASCII case, so this exact match turns away keys such as "BUBBLEID:…".
    // Example: "bubbleId:c1:m:2" has colons at 8 and 11, giving composer "c1".
    if (second == std::string::npos || key.compare(0, first, "bubbleId") != 0) continue;
    std::string composer = key.substr(first + 1, second - first - 1);

    // Read as text: a bubble with a bad byte in a message still counts.
    const std::string value = columnText(stmt.stmt, 1);
    od::document doc;
    od::object object;
    if (parser.parse(value).get(doc) != simdjson::SUCCESS ||
        doc.get_object().get(object) != simdjson::SUCCESS)
      continue;
    auto turn = turnOf(object);
    if (!turn) continue;
    // Conversations follow the order of their first row that yields a turn. Rows without a turn
    // never create one, which keeps composerIds to conversations with a turn.
    auto [it, inserted] = index.try_emplace(composer, conversations.size());
    if (inserted) conversations.push_back(Conversation{std::move(composer), {}});
    conversations[it->second].turns.push_back(std::move(*turn));
  }
  for (Conversation& conversation : conversations) {
    // Turns without a time come first; equal times keep their row order.
    std::stable_sort(conversation.turns.begin(), conversation.turns.end(),
                     [](const CursorTurn& a, const CursorTurn& b) {
                       if (!b.ts) return false;
                       if (!a.ts) return true;
                       return *a.ts < *b.ts;
                     });
  }
  return records;
}

// This runs on every call, over cached records too. The fallback time is the header's updatedAt,
// else `now`; the model is the header's, else kCursorFallbackModel. Each listed id keeps its
// transcript out of the count, even when it yields no event.
CursorComposerLoad composerEvents(const ComposerRecords& records, Time now) {
  CursorComposerLoad load;
  for (const Conversation& conversation : records.conversations) {
    load.composerIds.push_back(conversation.id);
    std::string model = kCursorFallbackModel;
    Time fallbackTs = now;
    if (auto header = records.headers.find(conversation.id); header != records.headers.end()) {
      if (header->second.model) model = *header->second.model;
      if (header->second.updatedAt) fallbackTs = *header->second.updatedAt;
    }
    auto events = cursorEvents(conversation.turns, model, fallbackTs);
    load.events.insert(load.events.end(), std::make_move_iterator(events.begin()),
                       std::make_move_iterator(events.end()));
  }
  return load;
}

}  // namespace

CursorComposerLoad loadCursorComposerEvents(sqlite3* db, Time now) {
  return composerEvents(readComposerRecords(db), now);
}

struct CursorSessionsCache::Impl {
  jsonl::DocumentCache<ComposerRecords> composer;
  CursorTranscriptsCache transcripts;
};

CursorSessionsCache::CursorSessionsCache() : impl_(std::make_unique<Impl>()) {}
CursorSessionsCache::~CursorSessionsCache() = default;

// An estimate: each header counts as a flat 64 bytes plus its summary. Strings held inside turns
// and summaries are not counted.
size_t CursorSessionsCache::memoryBytes() const {
  return impl_->transcripts.memoryBytes() + impl_->composer.memoryBytes([](const ComposerRecords& r) {
    size_t total = r.headers.size() * (64 + sizeof(CursorSummary));
    for (const auto& c : r.conversations)
      total += sizeof c + c.id.capacity() + c.turns.capacity() * sizeof(CursorTurn);
    return total;
  });
}

// A cache that lives for one call, so the database is copied and every transcript is read.
std::vector<UsageEvent> loadCursorSessions(const std::string& home, Time now) {
  CursorSessionsCache once;
  return loadCursorSessions(home, now, once);
}

std::vector<UsageEvent> loadCursorSessions(const std::string& home, Time now,
                                           CursorSessionsCache& cache) {
  CursorComposerLoad composer;
  auto& records = cache.impl_->composer;
  const std::string database = paths::cursorStateDB(home);
  if (records::fileExists(database)) {
    // Copied and read again only when the database or its log changed; an
    // unreadable database only means no composer events.
    Result<const ComposerRecords*> read =
        records.tryGet("composer", {database, database + "-wal"},
                       [&] { return withSQLiteCopy(database, "cursor-composer", readComposerRecords); });
    if (read) composer = composerEvents(**read, now);
  }
  records.sweep();
  // The database's ids keep those conversations' transcripts out of the count. The transcript
  // reader adds to this local set, and composer events come first in the result.
  std::set<std::string> counted(composer.composerIds.begin(), composer.composerIds.end());
  std::vector<UsageEvent> events = std::move(composer.events);
  std::vector<UsageEvent> transcripts = loadCursorTranscriptEvents(home, counted, now, cache.impl_->transcripts);
  events.insert(events.end(), std::make_move_iterator(transcripts.begin()),
                std::make_move_iterator(transcripts.end()));
  return events;
}

}  // namespace brimvale
