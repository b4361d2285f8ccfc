#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/time_util.h"
#include "model/usage_event.h"
#include "model/usage_snapshot.h"

namespace brimvale {

struct CodexData {
  SharedEvents events = shareEvents({});
  std::vector<LimitWindow> limits;  // newest windows that have not reset yet
};

// A file's newest rate-limit windows and the time of the record carrying them.
struct CodexLimits {
  Time ts{};
  std::vector<LimitWindow> windows;
  bool operator==(const CodexLimits&) const = default;
};

// What one rollout file yields.
struct CodexRollout {
  std::vector<UsageEvent> events;
  std::optional<CodexLimits> newestLimits;
};

// What loadCodexSessions keeps of each rollout file between refreshes: a
// file that only grew is read on from its last complete line, one that
// shrank, was replaced or rewritten is read again whole, an unchanged one
// costs one stat. Vanished files drop out. The result is always the one a
// fresh read would give; while no file changed its events are the very list
// of the previous call.
class CodexSessionsCache {
 public:
  CodexSessionsCache();
  ~CodexSessionsCache();
  CodexSessionsCache(const CodexSessionsCache&) = delete;
  CodexSessionsCache& operator=(const CodexSessionsCache&) = delete;
  size_t memoryBytes() const;

 private:
  friend CodexData loadCodexSessions(const std::string&, Time, CodexSessionsCache&);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Token counts and rate limits in Codex's session rollouts: every "*.jsonl"
// file at any depth below home/.codex/sessions, one event per token record
// (provider "openai"), plus the newest rate-limit windows across all files
// that have not reset by `now`. A token record whose running totals
// ("info.total_token_usage") equal, count for count, those of the previous
// token record of the same file that carried any is that turn written again
// with refreshed limits: it makes no event, but its limits are read.
// Files are visited in the byte order of their paths below the folder; of
// windows with equal times the earlier file's stay. Never fails. Without a
// cache every file is read.
CodexData loadCodexSessions(const std::string& home, Time now, CodexSessionsCache& cache);
CodexData loadCodexSessions(const std::string& home, Time now);

// Parses one rollout file: token events (model: the latest "turn_context"
// above, "gpt" before the first; repeated totals make none, see above) and
// the file's newest windows. Only token records that are read (valid JSON
// with a usable time) and whose totals hold at least one count take part in
// the comparison; the state is per file, so a file gives the same events
// whether it is read fresh or from the cache. An
// unreadable file yields nothing; a line that is not valid UTF-8 or not
// valid JSON is skipped on its own, so one damaged line (a write cut inside
// a multi-byte character) does not cost the rest of the session.
CodexRollout parseCodexRollout(const std::string& path);

// The windows of one "rate_limits" object (given as JSON text) stamped with
// the record's time: the "primary" window first, then the "secondary" one
// unless a window with its id is already there. Malformed input gives fewer
// windows.
std::vector<LimitWindow> codexWindows(std::string_view rateLimitsJSON, Time recordTime);

}  // namespace brimvale
