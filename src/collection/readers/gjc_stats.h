#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <map>
#include <string>
#include <vector>

#include "model/usage_event.h"
#include "platform/result.h"

namespace brimvale {

// The gjc agent's statistics database (home/.gjc/stats.db, read through a
// private copy) and the tails of its session logs under
// home/.gjc/agent/sessions beyond the offsets the database recorded. Fails
// (StoreError's message) when the database pass fails; a missing database
// only means no database events.
Result<std::vector<UsageEvent>> loadGJCStats(const std::string& home);

// What loadGJCStats keeps between refreshes: the database's result, read
// again only when the database or its "-wal" file changed, and each session
// file's records from its offset, read on from the last complete line when
// the file only grew (again whole when it shrank, was replaced or its
// offset moved).
class GJCStatsCache {
 public:
  GJCStatsCache();
  ~GJCStatsCache();
  GJCStatsCache(const GJCStatsCache&) = delete;
  GJCStatsCache& operator=(const GJCStatsCache&) = delete;
  size_t memoryBytes() const;

 private:
  friend Result<std::vector<UsageEvent>> loadGJCStats(const std::string&, GJCStatsCache&);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
Result<std::vector<UsageEvent>> loadGJCStats(const std::string& home, GJCStatsCache& cache);

// Assistant replies in the ".jsonl" files below root, each file read from the
// byte offset recorded under its full path (root + "/" + relative path), or
// from its start. Replies with the same "id" count once, the last read wins.
// Never fails.
std::vector<UsageEvent> loadGJCSessionEvents(const std::string& root,
                                             const std::map<std::string, uint64_t>& offsets);

}  // namespace brimvale
