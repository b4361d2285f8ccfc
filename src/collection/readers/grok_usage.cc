/*
 * Gathers xAI Grok usage into one list of UsageEvents from three sources: the usage_events table
 * of a copied grok.db (loadGrokDB), "shell.turn.inference_done" lines in the logs folder (readLog,
 * officialLogs), and per-session folders whose summary.json and updates.jsonl give one event per
 * session (countUpdates, buildSessions). usage runs them in that order. A database failure
 * therefore returns before any file is read, and the session ids that buildSessions must skip are
 * only known once the log pass has run. Every file's result goes through a Caches object: either a
 * throwaway one for the one-shot entry points, or the one held by GrokUsageCache, whose mutex
 * allows one refresh at a time.
 */
#include "collection/readers/grok_usage.h"

#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>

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

// Provider tag set on every event built here, whichever source it came from.
constexpr const char* kProvider = "xai";
// Model name used when neither the database row, the session summary nor the log's session map
// names one.
constexpr const char* kFallbackModel = "grok";

// Parses a file's text as one JSON object and hands it to read; false when it
// is no object.
template <typename Read>
bool withObject(records::JSONParser& parser, std::string_view text, Read&& read) {
  od::document doc;
  od::object object;
  if (parser.parse(text).get(doc) != simdjson::SUCCESS ||
      doc.get_object().get(object) != simdjson::SUCCESS)
    return false;
  // object points into doc and the parser's buffer, both of which end with this call, so read must
  // use it before withObject returns.
  read(object);
  return true;
}

// input is the sum of context peaks over all runs, output is the growth within prompts, and reread
// is how far the prompts' starting counts add up beyond input.
struct UpdateCounts {
  int64_t input = 0;
  int64_t output = 0;
  int64_t reread = 0;
};

// The context counter of one session's updates. It only grows within a run;
// a drop below half the previous value means the tool started a fresh
// context, whose peak is added to the earlier runs' peaks.
UpdateCounts countUpdates(std::string_view text) {
  // The first and last totalTokens seen for one promptId.
  struct Prompt {
    int64_t first;
    int64_t last;
  };
  int64_t runTotal = 0;
  int64_t runMax = 0;
  int64_t previous = -1;
  std::map<std::string, Prompt> prompts;
  records::JSONParser parser;
  for (std::string_view line : jsonl::splitLines(text, false)) {
    // A cheap text filter before parsing; lines without that key never count, even if the key
    // would sit in _meta.
    if (line.find("\"totalTokens\"") == std::string_view::npos) continue;
    od::document doc;
    od::object root;
    if (parser.parse(line).get(doc) != simdjson::SUCCESS ||
        doc.get_object().get(root) != simdjson::SUCCESS)
      continue;
    auto params = jsonl::objectField(root, "params");
    if (!params) continue;
    auto meta = jsonl::objectField(*params, "_meta");
    if (!meta) continue;
    std::optional<std::string> promptId;
    if (auto id = jsonl::stringField(*meta, "promptId")) promptId.emplace(*id);
    auto total = jsonl::integralField(*meta, "totalTokens");
    if (!total) continue;
    const int64_t t = *total;
    // Example: counts 100, 300, 120, 90. At 120 the previous value is 300 and 120 < 150, so a new
    // run starts with runTotal 300. At 90 the previous value is 120 and 90 >= 60, so the run
    // continues and runMax stays 120. The final input is 300 + 120 = 420.
    if (previous >= 0 && t < previous / 2) {
      runTotal = addSaturating(runTotal, runMax);
      runMax = 0;
    }
    runMax = std::max(runMax, t);
    if (promptId) {
      // try_emplace keeps the first total a prompt showed; later lines only move last, so a prompt
      // seen once adds nothing to output.
      auto [it, inserted] = prompts.try_emplace(*promptId, Prompt{t, t});
      if (!inserted) it->second.last = t;
    }
    previous = t;
  }
  UpdateCounts counts;
  counts.input = addSaturating(runTotal, runMax);
  int64_t firstSum = 0;
  for (const auto& [id, prompt] : prompts) {
    firstSum = addSaturating(firstSum, prompt.first);
    // A prompt whose count fell (for example across a context reset) adds no output rather than a
    // negative amount.
    if (prompt.last > prompt.first)
      counts.output = addSaturating(counts.output, records::subtractSaturating(prompt.last, prompt.first));
  }
  // Example with one run 100, 300, 320, 400, where prompt A covers 100 to 300 and prompt B covers
  // 320 to 400: input 400, output 200 + 80 = 280, firstSum 420, reread 20.
  if (firstSum > counts.input) counts.reread = records::subtractSaturating(firstSum, counts.input);
  return counts;
}

// A log line that counts. Its model comes from the session's summary and,
// without a time of its own, its time is the refresh's: both are decided on
// every refresh.
struct LogRecord {
  // Empty when the line has no "ts" or it does not parse; officialLogs then uses the refresh's
  // time.
  std::optional<Time> ts;
  std::string sid;
  int64_t prompt = 0;
  int64_t cached = 0;  // part of prompt
  int64_t completion = 0;
};

// Reads the whole log and keeps only lines whose "msg" is exactly "shell.turn.inference_done" with
// a "ctx" object. A missing file or invalid UTF-8 gives no records at all.
std::vector<LogRecord> readLog(const std::string& path) {
  std::vector<LogRecord> records;
  auto text = jsonl::readFile(path);
  if (!text || !jsonl::validUTF8(*text)) return records;
  records::JSONParser parser;
  for (std::string_view line : jsonl::splitLines(*text, false)) {
    // Substring checks reject most lines without parsing; the exact "msg" test at the next step
    // still decides.
    if (line.find("inference_done") == std::string_view::npos ||
        line.find("prompt_tokens") == std::string_view::npos)
      continue;
    od::document doc;
    od::object root;
    if (parser.parse(line).get(doc) != simdjson::SUCCESS ||
        doc.get_object().get(root) != simdjson::SUCCESS)
      continue;
    if (jsonl::stringField(root, "msg") != std::string_view("shell.turn.inference_done")) continue;
    LogRecord record;
    if (auto text = jsonl::stringField(root, "ts")) record.ts = parseISO8601(*text);
    // An empty sid is kept: such a record gets the fallback model and does not exclude any session
    // folder.
    record.sid = std::string(jsonl::stringField(root, "sid").value_or(""));
    auto ctx = jsonl::objectField(root, "ctx");
    if (!ctx) continue;
    record.prompt = records::jsonIntField(*ctx, "prompt_tokens");
    const int64_t cachedRaw = records::jsonIntField(*ctx, "cached_prompt_tokens");
    record.completion = records::jsonIntField(*ctx, "completion_tokens");
    // Cached tokens are part of the prompt; a negative count is noise.
    record.cached = std::clamp<int64_t>(cachedRaw, 0, std::max<int64_t>(record.prompt, 0));
    // Lines reporting no tokens at all are dropped, so they produce no zero-token events.
    if (addSaturating(record.completion, record.prompt) < 1) continue;
    records.push_back(std::move(record));
  }
  return records;
}

// What a session's summary.json says; `object` is false when it is missing or
// no JSON object.
struct SessionSummary {
  bool object = false;
  std::optional<std::string> model;     // "current_model_id"
  std::optional<std::string> timeText;  // the first of updated_at, last_active_at, created_at
};

SessionSummary readSummary(const std::string& path) {
  SessionSummary summary;
  auto text = jsonl::readFile(path);
  if (!text) return summary;
  records::JSONParser parser;
  summary.object = withObject(parser, *text, [&](od::object& object) {
    if (auto id = jsonl::stringField(object, "current_model_id")) summary.model.emplace(*id);
    // The first key holding a string wins; a key that is present but not a string does not stop
    // the search.
    for (const char* key : {"updated_at", "last_active_at", "created_at"}) {
      if (auto time = jsonl::stringField(object, key)) {
        summary.timeText.emplace(*time);
        break;
      }
    }
  });
  return summary;
}

// A session's updates.jsonl counted; none when it is missing or not UTF-8.
std::optional<UpdateCounts> readUpdates(const std::string& path) {
  auto text = jsonl::readFile(path);
  // nullopt, not zero counts, marks a missing or unreadable file, so buildSessions can skip that
  // session.
  if (!text || !jsonl::validUTF8(*text)) return std::nullopt;
  return countUpdates(*text);
}

// What each file gave, read again only when its stamp changed. A read
// without a cache of its own uses a fresh one.
struct Caches {
  // One cache per source, each keyed by file path; the database entry is keyed by "grok" and
  // stamped by both grok.db and its -wal file.
  jsonl::DocumentCache<std::vector<UsageEvent>> database;
  jsonl::DocumentCache<std::vector<LogRecord>> logs;
  jsonl::DocumentCache<SessionSummary> summaries;
  jsonl::DocumentCache<std::optional<UpdateCounts>> updates;

  // sessionModels and buildSessions both go through here, so one summary.json shares a single
  // cache entry across both passes.
  const SessionSummary& summary(const std::string& path) {
    return summaries.get(path, {path}, [&] { return readSummary(path); });
  }
  void sweep() {
    database.sweep();
    logs.sweep();
    summaries.sweep();
    updates.sweep();
  }
};

// Calls f(name, folder) for every session folder, in name order.
template <typename F>
void forEachSession(const std::string& home, F&& f) {
  // Sessions sit two levels deep (sessions/project/name), and only the leaf name reaches f.
  // sessionModels keys by that name, so a later project's summary wins for a name repeated across
  // projects.
  const std::string sessions = paths::grokSessions(home);
  auto projects = records::listFolder(sessions);
  if (!projects) return;
  for (const std::string& project : *projects) {
    auto names = records::listFolder(sessions + "/" + project);
    if (!names) continue;
    for (const std::string& name : *names) f(name, sessions + "/" + project + "/" + name);
  }
}

// session folder name -> "current_model_id", for the sessions that name one.
std::map<std::string, std::string> sessionModels(const std::string& home, Caches& caches) {
  std::map<std::string, std::string> models;
  forEachSession(home, [&](const std::string& name, const std::string& folder) {
    const SessionSummary& summary = caches.summary(folder + "/summary.json");
    if (summary.object && summary.model && !summary.model->empty()) models[name] = *summary.model;
  });
  return models;
}

// Turns every counted log record into an event: its model comes from the session map or "grok",
// its time from the record or now. Priced input excludes cached tokens. Example: prompt 1000,
// cached 400, completion 50 give 1050 tokens, priced as 600 input, 50 output and 400 cached.
GrokLogLoad officialLogs(const std::string& home, Time now, Caches& caches) {
  GrokLogLoad load;
  const std::string logs = paths::grokLogs(home);
  auto names = records::listFolder(logs);
  if (!names) return load;
  // Summaries are only read once the logs folder can be listed.
  const auto models = sessionModels(home, caches);
  for (const std::string& name : *names) {
    if (!jsonl::endsWith(name, ".jsonl")) continue;
    const std::string path = logs + "/" + name;
    for (const LogRecord& record : caches.logs.get(path, {path}, [&] { return readLog(path); })) {
      if (!record.sid.empty()) load.sessions.insert(record.sid);
      UsageEvent event;
      event.ts = record.ts.value_or(now);
      auto model = models.find(record.sid);
      event.model = model != models.end() ? model->second : kFallbackModel;
      event.tokens = addSaturating(record.completion, record.prompt);
      event.pricedFrom =
          PricedTokens{record.prompt - record.cached, record.completion, record.cached, 0};
      event.cost = estimateCost(event.model, *event.pricedFrom);
      event.provider = kProvider;
      load.events.push_back(std::move(event));
    }
  }
  return load;
}

std::vector<UsageEvent> buildSessions(const std::string& home, const std::set<std::string>& excluded,
                                      Time now, Caches& caches) {
  std::vector<UsageEvent> events;
  forEachSession(home, [&](const std::string& name, const std::string& folder) {
    // Sessions already counted from the logs are skipped so their tokens are not counted twice.
    if (excluded.count(name)) return;
    const SessionSummary& summary = caches.summary(folder + "/summary.json");
    const std::string updatesPath = folder + "/updates.jsonl";
    const auto& counts =
        caches.updates.get(updatesPath, {updatesPath}, [&] { return readUpdates(updatesPath); });
    if (!summary.object || !counts) return;
    if (addSaturating(counts->input, counts->output) < 1) return;
    std::optional<Time> ts;
    if (summary.timeText) ts = parseISO8601(*summary.timeText);
    // The time falls back from the summary's time text, to the updates file's modification time,
    // to now.
    if (!ts) ts = records::modificationTime(updatesPath);

    UsageEvent event;
    event.ts = ts.value_or(now);
    event.model = summary.model.value_or(kFallbackModel);
    // With the counts from countUpdates' example (400 input, 20 reread, 280 output) this gives 700
    // tokens.
    event.tokens = addSaturating(addSaturating(counts->input, counts->reread), counts->output);
    event.pricedFrom = PricedTokens{counts->input, counts->output, counts->reread, 0};
    event.cost = estimateCost(event.model, *event.pricedFrom);
    event.provider = kProvider;
    events.push_back(std::move(event));
  });
  return events;
}

Result<std::vector<UsageEvent>> usage(const std::string& home, Time now, Caches& caches) {
  std::vector<UsageEvent> events;
  const std::string database = paths::grokDB(home);
  // Without grok.db the database pass is skipped, not failed.
  if (records::fileExists(database)) {
    // Copied and read again only when the database or its log changed; a
    // failure is not kept, so the next refresh tries again.
    auto stored = caches.database.tryGet("grok", {database, database + "-wal"}, [&] {
      return withSQLiteCopy(database, "grok", loadGrokDB);
    });
    if (!stored) return stored.error();  // what the files gave stays for the next try
    events = **stored;
  }
  GrokLogLoad logs = officialLogs(home, now, caches);
  events.insert(events.end(), std::make_move_iterator(logs.events.begin()),
                std::make_move_iterator(logs.events.end()));
  auto sessions = buildSessions(home, logs.sessions, now, caches);
  events.insert(events.end(), std::make_move_iterator(sessions.begin()),
                std::make_move_iterator(sessions.end()));
  // Reached only when the refresh succeeded; the early error return above skips the sweep.
  caches.sweep();
  return events;
}

}  // namespace

// Rows without a parsable created_at, or with an out-of-range count or cost, are skipped. Tokens
// is the larger of total_tokens and input + output.
std::vector<UsageEvent> loadGrokDB(sqlite3* db) {
  SQLiteStatement stmt;
  if (sqlite3_prepare_v2(db,
                         "SELECT created_at, model, input_tokens, output_tokens, total_tokens, "
                         "cost_micros FROM usage_events",
                         -1, &stmt.stmt, nullptr) != SQLITE_OK)
    throw StoreError::sqlite(sqlite3_errmsg(db));
  std::vector<UsageEvent> events;
  int rc = 0;
  while ((rc = stepRow(stmt.stmt)) == SQLITE_ROW) {
    auto created = optionalColumnText(stmt.stmt, 0);
    if (!created) continue;
    auto ts = parseISO8601(*created);
    if (!ts) continue;
    // A count or cost out of range (9e999 is kept as +Inf) is no real value.
    const auto input = integerColumn(stmt.stmt, 2);
    const auto output = integerColumn(stmt.stmt, 3);
    const auto total = integerColumn(stmt.stmt, 4);
    const auto micros = realColumn(stmt.stmt, 5);
    if (!input || !output || !total || !micros) continue;
    // Example: total 90 with input 60 and output 50 gives 110.
    const int64_t tokens = std::max(*total, addSaturating(*input, *output));
    if (tokens < 1) continue;
    UsageEvent event;
    event.ts = *ts;
    event.model = optionalColumnText(stmt.stmt, 1).value_or(kFallbackModel);
    event.tokens = tokens;
    // pricedFrom is set only when the row carries no positive cost, which is the only branch at
    // the next step that dereferences it. Example: 2500 micros give a cost of 0.0025.
    if (*micros <= 0) event.pricedFrom = PricedTokens{*input, *output, 0, 0};
    event.cost = *micros > 0 ? *micros / 1'000'000 : estimateCost(event.model, *event.pricedFrom);
    event.provider = kProvider;
    events.push_back(std::move(event));
  }
  // A table that breaks off half way (a corrupt page) is a failure, not a
  // silently shorter list.
  if (rc != SQLITE_DONE) throw StoreError::sqlite(sqlite3_errmsg(db));
  return events;
}

GrokLogLoad loadGrokOfficialLogs(const std::string& home, Time now) {
  // A fresh cache that is dropped on return, so every call reads all files again.
  Caches once;
  return officialLogs(home, now, once);
}

std::vector<UsageEvent> loadGrokBuildSessions(const std::string& home,
                                              const std::set<std::string>& excluded, Time now) {
  Caches once;
  return buildSessions(home, excluded, now, once);
}

// The caches and the lock live behind impl_ so the header need not show Caches or LogRecord.
struct GrokUsageCache::Impl {
  Caches caches;
  std::mutex lock;  // one refresh at a time
};

GrokUsageCache::GrokUsageCache() : impl_(std::make_unique<Impl>()) {}
GrokUsageCache::~GrokUsageCache() = default;

// Sums each cache's own estimate. Update counts own no heap memory, so they add only what the
// cache itself counts.
size_t GrokUsageCache::memoryBytes() const {
  const Caches& c = impl_->caches;
  return c.database.memoryBytes([](const std::vector<UsageEvent>& e) { return jsonl::eventsBytes(e); }) +
         c.logs.memoryBytes([](const std::vector<LogRecord>& records) {
           // Record storage by capacity, plus each sid's heap bytes.
           size_t total = records.capacity() * sizeof(LogRecord);
           for (const auto& r : records) total += jsonl::heapBytes(r.sid);
           return total;
         }) +
         c.summaries.memoryBytes([](const SessionSummary& s) {
           return (s.model ? jsonl::heapBytes(*s.model) : 0) +
                  (s.timeText ? jsonl::heapBytes(*s.timeText) : 0);
         }) +
         c.updates.memoryBytes([](const std::optional<UpdateCounts>&) { return size_t{0}; });
}

Result<std::vector<UsageEvent>> loadGrokUsage(const std::string& home, Time now) {
  Caches once;
  return usage(home, now, once);
}

Result<std::vector<UsageEvent>> loadGrokUsage(const std::string& home, Time now,
                                              GrokUsageCache& cache) {
  // Held for the whole refresh, database copy included, so two refreshes never share the caches at
  // once.
  std::lock_guard guard(cache.impl_->lock);
  return usage(home, now, cache.impl_->caches);
}

}  // namespace brimvale
