#pragma once
// The Grok command-line tool leaves usage in up to three places under
// home/.grok, depending on its version: the usage_events table of grok.db,
// "shell.turn.inference_done" records in the JSON-lines logs, and per-session
// folders whose updates.jsonl reports a running context-token count. Sessions
// seen in the logs are not read again from their folders.

#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "model/time_util.h"
#include "model/usage_event.h"
#include "platform/result.h"

struct sqlite3;

namespace brimvale {

// All three sources; fails (StoreError's message) when the database exists
// but cannot be read (copy, open or statement). `now` stamps records without
// a time.
Result<std::vector<UsageEvent>> loadGrokUsage(const std::string& home, Time now);

// What loadGrokUsage keeps between refreshes: the database's events, copied
// and read again only when grok.db or its "-wal" file changed, and what each
// log, session summary and session update file gave, read again only when
// the file's size, time or identity changed. A failed database read is not
// kept. The result is always the one a fresh read would give.
class GrokUsageCache {
 public:
  GrokUsageCache();
  ~GrokUsageCache();
  GrokUsageCache(const GrokUsageCache&) = delete;
  GrokUsageCache& operator=(const GrokUsageCache&) = delete;
  size_t memoryBytes() const;

 private:
  friend Result<std::vector<UsageEvent>> loadGrokUsage(const std::string&, Time, GrokUsageCache&);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
Result<std::vector<UsageEvent>> loadGrokUsage(const std::string& home, Time now,
                                              GrokUsageCache& cache);

// The database pass over an open grok.db; throws StoreError with SQLite's
// message when its statement does not prepare.
std::vector<UsageEvent> loadGrokDB(sqlite3* db);

struct GrokLogLoad {
  std::vector<UsageEvent> events;
  std::set<std::string> sessions;  // session ids that produced events
};
GrokLogLoad loadGrokOfficialLogs(const std::string& home, Time now);

// One event per session folder whose name is not in `excluded`.
std::vector<UsageEvent> loadGrokBuildSessions(const std::string& home,
                                              const std::set<std::string>& excluded, Time now);

}  // namespace brimvale
