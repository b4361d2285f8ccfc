/*
 * Loads usage events from a stats SQLite database and from JSON-lines session files. When the
 * database exists, a copy of it is read through withSQLiteCopy, and the result is cached on the
 * stamps of the database and its "-wal" file. Its file_offsets rows give the byte each session
 * file is read from. sessionEvents then reads those files through a LineFileCache, de-duplicates
 * them by record id with EventCollector, and appends them after the database events. Without the
 * database, the session files are read from byte 0, and the sweep drops any cached database load.
 */
#include "collection/readers/gjc_stats.h"

#include <sqlite3.h>

#include <unordered_map>
#include <utility>

#include "collection/cost_estimation.h"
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

// The rows of the messages table, and the file_offsets rows keyed by session_file text exactly as
// stored.
struct DatabaseLoad {
  std::vector<UsageEvent> events;
  std::map<std::string, uint64_t> offsets;
};

DatabaseLoad readDatabase(sqlite3* db) {
  DatabaseLoad load;
  SQLiteStatement replies;
  bool withProvider = true;
  // When the query that includes provider cannot be prepared, the query without it is tried, and
  // the events then get no provider. Only when both fail is this an error.
  if (sqlite3_prepare_v2(db,
                         "SELECT timestamp, model, total_tokens, cost_total, provider FROM messages",
                         -1, &replies.stmt, nullptr) != SQLITE_OK) {
    withProvider = false;
    sqlite3_finalize(replies.stmt);
    replies.stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT timestamp, model, total_tokens, cost_total FROM messages",
                           -1, &replies.stmt, nullptr) != SQLITE_OK)
      throw StoreError::sqlite(sqlite3_errmsg(db));
  }
  int rc = 0;
  while ((rc = stepRow(replies.stmt)) == SQLITE_ROW) {
    // A row with a NULL model is skipped.
    if (sqlite3_column_type(replies.stmt, 1) == SQLITE_NULL) continue;
    // The timestamp column holds milliseconds; a row without a usable integer there is skipped.
    auto millis = integerColumn(replies.stmt, 0);
    auto ts = millis ? records::timeFromMillis(*millis) : std::nullopt;
    if (!ts) continue;  // beyond any time we can represent
    // A count or cost out of range (9e999 is kept as +Inf) is no real value.
    auto tokens = integerColumn(replies.stmt, 2);
    auto cost = realColumn(replies.stmt, 3);
    if (!tokens || !cost) continue;
    UsageEvent event;
    event.ts = *ts;
    event.model = columnText(replies.stmt, 1);
    event.tokens = *tokens;
    event.cost = *cost;
    if (withProvider) event.provider = columnText(replies.stmt, 4);
    load.events.push_back(std::move(event));
  }
  // A database that breaks off half way (a corrupt page) is an error, not a
  // silently shorter list.
  if (rc != SQLITE_DONE) throw StoreError::sqlite(sqlite3_errmsg(db));

  // The file_offsets table is optional: if it cannot be prepared, offsets stay empty and every
  // session file is read from its start.
  SQLiteStatement offsets;
  if (sqlite3_prepare_v2(db, "SELECT session_file, offset FROM file_offsets", -1, &offsets.stmt,
                         nullptr) == SQLITE_OK) {
    while (stepRow(offsets.stmt) == SQLITE_ROW) {
      if (sqlite3_column_type(offsets.stmt, 0) == SQLITE_NULL) continue;
      auto offset = integerColumn(offsets.stmt, 1);
      if (!offset || *offset < 0) continue;  // no byte position; the file is read from its start
      // If a session_file appears twice, the later row's offset wins.
      load.offsets[columnText(offsets.stmt, 0)] = static_cast<uint64_t>(*offset);
    }
  }
  return load;
}

// Events keyed by record identifier, in the order each identifier was first
// seen; a later record with the same identifier replaces the earlier one.
class EventCollector {
 public:
  // Example: add("a", e1), add(none, e2), add("a", e3) keeps e3 in the first slot, so take() gives
  // [e3, e2].
  void add(std::optional<std::string> id, UsageEvent event) {
    if (!id) {
      loose_.push_back(std::move(event));
      return;
    }
    auto [it, inserted] = index_.try_emplace(std::move(*id), keyed_.size());
    if (inserted) {
      keyed_.push_back(std::move(event));
    } else {
      keyed_[it->second] = std::move(event);
    }
  }
  // Keyed events come first in first-seen order, then the events without an id in arrival order.
  std::vector<UsageEvent> take() {
    std::vector<UsageEvent> all = std::move(keyed_);
    all.insert(all.end(), std::make_move_iterator(loose_.begin()),
               std::make_move_iterator(loose_.end()));
    return all;
  }

 private:
  std::unordered_map<std::string, size_t> index_;
  std::vector<UsageEvent> keyed_;
  std::vector<UsageEvent> loose_;
};

// The records of a run of session lines, in file order.
struct SessionPart {
  // Every accepted line of the run, with its id if any; de-duplication waits for the merge across
  // files.
  std::vector<std::pair<std::optional<std::string>, UsageEvent>> records;
  void add(std::optional<std::string> id, UsageEvent event) {
    records.emplace_back(std::move(id), std::move(event));
  }
  // A line depends on no line before it, so there is no per-file state to carry over.
  SessionPart continuation() const { return {}; }
  size_t memoryBytes() const {
    size_t total = records.capacity() * sizeof(records[0]);
    for (const auto& [id, e] : records) {
      if (id) total += jsonl::heapBytes(*id);
      total += jsonl::heapBytes(e.model) + jsonl::heapBytes(e.provider);
    }
    return total;
  }
};

// Adds a record only for a "type" "message" line whose message has role "assistant", a model
// string and a usage object, whose timestamp parses, and whose token count is at least 1. Every
// other line adds nothing.
void readSessionLine(records::JSONParser& parser, std::string_view line, SessionPart& out) {
  od::document doc;
  if (parser.parse(line).get(doc) != simdjson::SUCCESS) return;
  od::object root;
  if (doc.get_object().get(root) != simdjson::SUCCESS) return;
  if (jsonl::stringField(root, "type") != std::string_view("message")) return;
  std::optional<std::string> id;
  if (auto text = jsonl::stringField(root, "id")) id.emplace(*text);
  std::optional<std::string> timestamp;
  if (auto text = jsonl::stringField(root, "timestamp")) timestamp.emplace(*text);

  auto message = jsonl::objectField(root, "message");
  if (!message) return;
  if (jsonl::stringField(*message, "role") != std::string_view("assistant")) return;
  auto modelText = jsonl::stringField(*message, "model");
  if (!modelText) return;
  std::string model(*modelText);
  std::string provider(jsonl::stringField(*message, "provider").value_or(""));
  // The top-level timestamp wins, and the message's own is only a fallback.
  if (!timestamp) {
    if (auto text = jsonl::stringField(*message, "timestamp")) timestamp.emplace(*text);
  }
  auto usage = jsonl::objectField(*message, "usage");
  if (!usage || !timestamp) return;
  auto ts = parseISO8601(*timestamp);
  if (!ts) return;

  const int64_t input = jsonl::integralField(*usage, "input").value_or(0);
  const int64_t output = jsonl::integralField(*usage, "output").value_or(0);
  const int64_t cacheRead = jsonl::integralField(*usage, "cacheRead").value_or(0);
  const int64_t cacheWrite = jsonl::integralField(*usage, "cacheWrite").value_or(0);
  int64_t tokens = 0;
  // A stated totalTokens is used as is; otherwise the four counts are summed with saturation. For
  // example, input 10, output 5, cacheRead 100 and cacheWrite 0 give 115.
  if (auto total = jsonl::integralField(*usage, "totalTokens")) {
    tokens = *total;
  } else {
    tokens = addSaturating(addSaturating(input, output), addSaturating(cacheRead, cacheWrite));
  }
  // This also drops a stated total of zero or less.
  if (tokens < 1) return;
  std::optional<double> cost;
  if (auto breakdown = jsonl::objectField(*usage, "cost")) cost = jsonl::numberField(*breakdown, "total");

  UsageEvent event;
  event.ts = *ts;
  event.model = std::move(model);
  event.tokens = tokens;
  // pricedFrom is kept only when the cost is estimated from the counts rather than taken from the
  // line's cost.total.
  if (!cost) event.pricedFrom = PricedTokens{input, output, cacheRead, cacheWrite};
  event.cost = cost ? *cost : estimateCost(event.model, *event.pricedFrom);
  event.provider = std::move(provider);
  out.add(std::move(id), std::move(event));
}

}  // namespace

struct GJCStatsCache::Impl {
  jsonl::LineFileCache<SessionPart> sessions;
  jsonl::DocumentCache<DatabaseLoad> database;
};

GJCStatsCache::GJCStatsCache() : impl_(std::make_unique<Impl>()) {}
GJCStatsCache::~GJCStatsCache() = default;

// Each offsets entry is counted as a flat 64 bytes plus its key's capacity.
size_t GJCStatsCache::memoryBytes() const {
  return impl_->sessions.memoryBytes([](const SessionPart& p) { return p.memoryBytes(); }) +
         impl_->database.memoryBytes([](const DatabaseLoad& load) {
           size_t total = load.events.capacity() * sizeof(UsageEvent);
           for (const auto& [file, offset] : load.offsets) total += 64 + file.capacity();
           return total;
         });
}

namespace {

// Offsets are looked up by the full path root + "/" + relative, so the database's keys match only
// in that form.
std::vector<UsageEvent> sessionEvents(const std::string& root,
                                      const std::map<std::string, uint64_t>& offsets,
                                      jsonl::LineFileCache<SessionPart>& cache) {
  std::vector<std::string> files;
  std::vector<uint64_t> starts;
  // If listing fails, the file list is empty, and update() then drops every cached session entry.
  if (auto found = records::findFiles(root)) {
    for (const std::string& relative : *found) {
      if (!jsonl::endsWith(relative, ".jsonl")) continue;
      files.push_back(root + "/" + relative);
      auto offset = offsets.find(files.back());
      starts.push_back(offset == offsets.end() ? 0 : offset->second);
    }
  }
  // Each line is checked for UTF-8 on its own (the JSON parser does it), so
  // an offset inside a character or one bad byte costs that line only.
  records::JSONParser parser;
  // There is one worker because the single parser is used by every call of the callback.
  auto entries = cache.update(files, starts, 1,
                              [&](SessionPart& part, std::string_view piece, jsonl::FileBuffer&,
                                  size_t) {
                                jsonl::forEachLine(piece, [&](std::string_view line) {
                                  readSessionLine(parser, line, part);
                                });
                              });
  EventCollector collector;
  // Files come in listing order, each with its complete lines before its unfinished tail, so the
  // last record read for an id wins.
  for (const auto* e : entries) {
    if (!e) continue;
    for (const auto& [id, event] : e->whole.records) collector.add(id, event);
    if (e->tail)
      for (const auto& [id, event] : e->tail->records) collector.add(id, event);
  }
  return collector.take();
}

}  // namespace

// A fresh cache, so each file is read whole from its offset.
std::vector<UsageEvent> loadGJCSessionEvents(const std::string& root,
                                             const std::map<std::string, uint64_t>& offsets) {
  jsonl::LineFileCache<SessionPart> once;
  return sessionEvents(root, offsets, once);
}

Result<std::vector<UsageEvent>> loadGJCStats(const std::string& home) {
  GJCStatsCache once;
  return loadGJCStats(home, once);
}

// The sessions cache's lock is held across the use of both caches in this call.
Result<std::vector<UsageEvent>> loadGJCStats(const std::string& home, GJCStatsCache& cache) {
  auto& impl = *cache.impl_;
  std::lock_guard guard(impl.sessions.lock());
  const std::string database = paths::gjcStatsDB(home);
  const std::string sessions = paths::gjcSessions(home);
  // The database entry goes unused this cycle, so the sweep drops it.
  if (!records::fileExists(database)) {
    impl.database.sweep();
    return sessionEvents(sessions, {}, impl.sessions);
  }
  // The database is copied and read again only when it or its write-ahead
  // log changed; a failure is not kept, so the next refresh tries again.
  Result<const DatabaseLoad*> load = impl.database.tryGet(
      "stats", {database, database + "-wal"},
      [&] { return withSQLiteCopy(database, "gjc", readDatabase); });
  // The sweep runs after tryGet, so the "stats" entry just used is kept, even when the load
  // failed.
  impl.database.sweep();
  if (!load) return load.error();
  // The cached events are copied because the cache keeps its own list. Session events are appended
  // without being de-duplicated against the database rows.
  std::vector<UsageEvent> events = (*load)->events;
  std::vector<UsageEvent> tail = sessionEvents(sessions, (*load)->offsets, impl.sessions);
  events.insert(events.end(), std::make_move_iterator(tail.begin()),
                std::make_move_iterator(tail.end()));
  return events;
}

}  // namespace brimvale
