#include "collection/readers/codex_sessions.h"

#include <cmath>
#include <mutex>

#include "collection/cost_estimation.h"
#include "collection/readers/file_cache.h"
#include "collection/readers/jsonl_lines.h"
#include "platform/paths.h"

namespace brimvale {
namespace {

namespace ondemand = simdjson::ondemand;
using jsonl::countValue;
using jsonl::integralValue;
using jsonl::numberValue;
using jsonl::stringValue;

// The raw fields of one window object under "primary" or "secondary".
struct WindowFields {
  std::optional<double> usedPercent;
  std::optional<int64_t> windowMinutes;
  std::optional<double> resetsAt;
  std::optional<double> resetsInSeconds;
};

struct RateLimitFields {
  std::optional<WindowFields> primary, secondary;  // absent: missing or not an object
};

// Reads a window object; false on a structural error of the line.
bool readWindow(ondemand::value value, std::optional<WindowFields>& out) {
  out.reset();
  ondemand::object object;
  if (value.get_object().get(object)) return true;  // not an object: no window
  WindowFields w;
  const bool whole = jsonl::forEachField(object, [&](ondemand::raw_json_string key, ondemand::value v) {
    if (key == "used_percent") w.usedPercent = numberValue(v);
    else if (key == "window_minutes") w.windowMinutes = integralValue(v);
    else if (key == "resets_at") w.resetsAt = numberValue(v);
    else if (key == "resets_in_seconds") w.resetsInSeconds = numberValue(v);
    return true;
  });
  if (!whole) return false;
  out = w;
  return true;
}

bool readRateLimits(ondemand::object object, RateLimitFields& out) {
  out = {};
  return jsonl::forEachField(object, [&](ondemand::raw_json_string key, ondemand::value value) {
    if (key == "primary") return readWindow(value, out.primary);
    if (key == "secondary") return readWindow(value, out.secondary);
    return true;
  });
}

// The counts of a "last_token_usage" object.
struct TokenUsage {
  int64_t input = 0, cached = 0, output = 0;
  std::optional<int64_t> total;
};

// Reads a "last_token_usage" object; false on a structural error of the line.
bool readTokenUsage(ondemand::object& object, TokenUsage& out) {
  out = {};
  return jsonl::forEachField(object, [&](ondemand::raw_json_string key, ondemand::value value) {
    if (key == "input_tokens") out.input = countValue(value);
    else if (key == "cached_input_tokens") out.cached = countValue(value);
    else if (key == "output_tokens") out.output = countValue(value);
    else if (key == "total_tokens") out.total = integralValue(value);
    return true;
  });
}

// The running totals of a "total_token_usage" object. A record that repeats
// the totals of the file's previous one is the same turn written again.
struct TotalUsage {
  std::optional<int64_t> input, cached, output, reasoning, total;
  bool any() const { return input || cached || output || reasoning || total; }
  bool operator==(const TotalUsage&) const = default;
};

// Reads a "total_token_usage" object; false on a structural error of the line.
bool readTotalUsage(ondemand::object& object, TotalUsage& out) {
  out = {};
  return jsonl::forEachField(object, [&](ondemand::raw_json_string key, ondemand::value value) {
    if (key == "input_tokens") out.input = integralValue(value);
    else if (key == "cached_input_tokens") out.cached = integralValue(value);
    else if (key == "output_tokens") out.output = integralValue(value);
    else if (key == "reasoning_output_tokens") out.reasoning = integralValue(value);
    else if (key == "total_tokens") out.total = integralValue(value);
    return true;
  });
}

// Seconds beyond about 3000 years either way are no real reset time (and
// would overflow the clock's representation).
constexpr double kMaxSeconds = 1e11;

std::optional<Time> timeFromUnix(double seconds) {
  if (!std::isfinite(seconds) || std::fabs(seconds) > kMaxSeconds) return std::nullopt;
  return fromUnixSeconds(seconds);
}

std::optional<Time> timeAfter(Time base, double seconds) {
  if (!std::isfinite(seconds) || std::fabs(seconds) > kMaxSeconds) return std::nullopt;
  return base + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

std::optional<LimitWindow> windowFrom(const std::optional<WindowFields>& fields, Time recordTime) {
  if (!fields || !fields->usedPercent || !fields->windowMinutes) return std::nullopt;
  LimitWindow w;
  int64_t minutes = *fields->windowMinutes;
  if (minutes <= 360) {
    w.id = "5h";
    w.label = "GPT 5 Hour";
  } else if (minutes == 10080) {
    w.id = "7d";
    w.label = "GPT Weekly";
  } else {
    return std::nullopt;
  }
  w.usedFraction = *fields->usedPercent / 100.0;
  if (fields->resetsAt) w.resetsAt = timeFromUnix(*fields->resetsAt);
  else if (fields->resetsInSeconds) w.resetsAt = timeAfter(recordTime, *fields->resetsInSeconds);
  w.asOf = recordTime;
  return w;
}

std::vector<LimitWindow> windowsFrom(const RateLimitFields& fields, Time recordTime) {
  std::vector<LimitWindow> out;
  if (auto w = windowFrom(fields.primary, recordTime)) out.push_back(std::move(*w));
  if (auto w = windowFrom(fields.secondary, recordTime)) {
    bool taken = false;
    for (const auto& have : out) taken = taken || have.id == w->id;
    if (!taken) out.push_back(std::move(*w));
  }
  return out;
}

// What the lines of one file so far gave.
struct RolloutState {
  // Everything a later line depends on (kept apart from the events, so the
  // unfinished last line can be parsed on a copy of it).
  struct Carry {
    std::string model = "gpt";
    // The totals of the latest accepted token record that carried any.
    std::optional<TotalUsage> lastTotals;
    std::optional<CodexLimits> newestLimits;
  } carry;
  std::vector<UsageEvent> events;

  RolloutState continuation() const { return RolloutState{carry, {}}; }
  void finishRead() { events.shrink_to_fit(); }  // kept for many refreshes
  size_t memoryBytes() const { return jsonl::eventsBytes(events); }
};

void readLine(ondemand::parser& parser, simdjson::padded_string_view line, RolloutState& state) {
  ondemand::document doc;
  if (parser.iterate(line).get(doc)) return;
  ondemand::object object;
  if (doc.get_object().get(object)) return;

  std::optional<std::string_view> lineType, timestamp, payloadType, payloadModel;
  bool payloadObject = false;
  bool haveUsage = false;
  TokenUsage usageCounts;
  TotalUsage totals;
  bool haveRateLimits = false;
  RateLimitFields rates;

  const bool whole = jsonl::forEachField(object, [&](ondemand::raw_json_string key,
                                                    ondemand::value value) {
    if (key == "type") {
      lineType = stringValue(value);
    } else if (key == "timestamp") {
      timestamp = stringValue(value);
    } else if (key == "payload") {
      ondemand::object payload;
      payloadObject = !value.get_object().get(payload);
      if (!payloadObject) return false;
      return jsonl::forEachField(payload, [&](ondemand::raw_json_string pkey,
                                              ondemand::value pvalue) {
        if (pkey == "type") {
          payloadType = stringValue(pvalue);
        } else if (pkey == "model") {
          payloadModel = stringValue(pvalue);
        } else if (pkey == "info") {
          ondemand::object info;
          if (pvalue.get_object().get(info)) return true;  // null info: no usage
          return jsonl::forEachField(info, [&](ondemand::raw_json_string ikey,
                                               ondemand::value ivalue) {
            ondemand::object usage;
            if (ikey == "total_token_usage") {
              if (ivalue.get_object().get(usage)) return true;
              return readTotalUsage(usage, totals);
            }
            if (ikey != "last_token_usage") return true;
            if (ivalue.get_object().get(usage)) return true;
            haveUsage = true;
            return readTokenUsage(usage, usageCounts);
          });
        } else if (pkey == "rate_limits") {
          ondemand::object limits;
          if (pvalue.get_object().get(limits)) return true;
          haveRateLimits = true;
          return readRateLimits(limits, rates);
        }
        return true;
      });
    }
    return true;
  });
  if (!whole) return;
  if (!jsonl::atEnd(doc) || !payloadObject) return;
  const bool counts = (lineType && *lineType == "turn_context") ||
                      (payloadType && *payloadType == "token_count");
  // Views into the line stay valid: the check parses without touching it.
  if (!counts || !jsonl::wholeJSON(line)) return;

  if (lineType && *lineType == "turn_context") {
    if (payloadModel) state.carry.model = std::string(*payloadModel);
    return;
  }
  if (!payloadType || *payloadType != "token_count" || !timestamp) return;
  std::optional<Time> ts = parseISO8601Fractional(*timestamp);
  if (!ts) ts = parseISO8601Plain(*timestamp);
  if (!ts) return;

  // Codex writes each token record a second time when it refreshes the rate
  // limits: same totals, a later time, fresh limits. Only the limits of such
  // a repeat count. Totals without any count identify nothing.
  bool repeat = false;
  if (totals.any()) {
    repeat = state.carry.lastTotals == totals;
    state.carry.lastTotals = totals;
  }
  if (haveUsage && !repeat) {
    const auto [input, cached, output, total] = usageCounts;
    std::optional<int64_t> tokens = total ? total : jsonl::checkedAdd(input, output);
    int64_t fresh;
    // Counts that do not fit a 64-bit integer are no real record.
    if (tokens && *tokens >= 1 && !__builtin_sub_overflow(input, cached, &fresh)) {
      UsageEvent event;
      event.ts = *ts;
      event.model = state.carry.model;
      event.tokens = *tokens;
      event.pricedFrom = PricedTokens{std::max<int64_t>(0, fresh), output, cached, 0};
      event.cost = estimateCost(state.carry.model, *event.pricedFrom);
      event.provider = "openai";
      state.events.push_back(std::move(event));
    }
  }
  auto& newest = state.carry.newestLimits;
  if (haveRateLimits && (!newest || *ts > newest->ts)) {
    std::vector<LimitWindow> windows = windowsFrom(rates, *ts);
    if (!windows.empty()) newest = CodexLimits{*ts, std::move(windows)};
  }
}

void readPiece(std::string_view piece, jsonl::FileBuffer& buffer, ondemand::parser& parser,
               RolloutState& state) {
  // Only these two record kinds matter; the test runs on raw bytes before
  // any parsing.
  jsonl::forEachLineContaining(piece, {"\"token_count\"", "\"turn_context\""},
                               [&](std::string_view line) { readLine(parser, buffer.padded(line), state); });
}

}  // namespace

struct CodexSessionsCache::Impl {
  jsonl::LineFileCache<RolloutState> files;
  jsonl::MergedEvents merged;
};

CodexSessionsCache::CodexSessionsCache() : impl_(std::make_unique<Impl>()) {}
CodexSessionsCache::~CodexSessionsCache() = default;

size_t CodexSessionsCache::memoryBytes() const {
  return impl_->files.memoryBytes([](const RolloutState& r) { return r.memoryBytes(); }) +
         impl_->merged.memoryBytes();
}

CodexRollout parseCodexRollout(const std::string& path) {
  jsonl::FileBuffer buffer;
  ondemand::parser parser;
  RolloutState state;
  buffer.readPieces(path, [&](std::string_view piece) { readPiece(piece, buffer, parser, state); });
  return CodexRollout{std::move(state.events), std::move(state.carry.newestLimits)};
}

std::vector<LimitWindow> codexWindows(std::string_view rateLimitsJSON, Time recordTime) {
  simdjson::padded_string text(rateLimitsJSON);
  ondemand::parser parser;
  ondemand::document doc;
  if (parser.iterate(text).get(doc)) return {};
  ondemand::object object;
  if (doc.get_object().get(object)) return {};
  RateLimitFields fields;
  if (!readRateLimits(object, fields) || !jsonl::atEnd(doc)) return {};
  return windowsFrom(fields, recordTime);
}

CodexData loadCodexSessions(const std::string& home, Time now) {
  CodexSessionsCache once;
  return loadCodexSessions(home, now, once);
}

CodexData loadCodexSessions(const std::string& home, Time now, CodexSessionsCache& cache) {
  auto& fileCache = cache.impl_->files;
  std::lock_guard guard(fileCache.lock());
  std::vector<std::string> files;
  if (!home.empty())
    files = jsonl::findFiles(paths::codexSessions(home),
                             [](std::string_view rel) { return jsonl::endsWith(rel, ".jsonl"); });

  const size_t workers = std::max<size_t>(1, std::min(jsonl::workerCount(), files.size()));
  std::vector<ondemand::parser> parsers(workers);
  auto entries = fileCache.update(files, {}, workers,
                                  [&](RolloutState& part, std::string_view piece,
                                      jsonl::FileBuffer& buffer, size_t w) {
                                    readPiece(piece, buffer, parsers[w], part);
                                  });

  CodexData data;
  data.events = cache.impl_->merged.get(fileCache.changed(), [&] {
    std::vector<UsageEvent> events;
    for (const auto* e : entries) {
      if (!e) continue;
      events.insert(events.end(), e->whole.events.begin(), e->whole.events.end());
      if (e->tail) events.insert(events.end(), e->tail->events.begin(), e->tail->events.end());
    }
    return events;
  });
  // The windows are judged against `now` on every call.
  const CodexLimits* best = nullptr;
  for (const auto* e : entries) {
    if (!e) continue;
    const RolloutState& last = e->tail ? *e->tail : e->whole;
    // Strictly later replaces; on equal times the one offered first stays.
    const auto& newest = last.carry.newestLimits;
    if (newest && (!best || newest->ts > best->ts)) best = &*newest;
  }
  if (best) {
    for (auto& w : best->windows)
      if (!w.resetsAt || *w.resetsAt > now) data.limits.push_back(w);
  }
  return data;
}

}  // namespace brimvale
