#pragma once
// Folds usage events into one snapshot. Pure: depends only on its arguments
// and the local calendar (TZ).

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/kinds.h"
#include "model/usage_event.h"
#include "model/usage_snapshot.h"

namespace brimvale {

struct AggregationLimits {
  std::vector<LimitWindow> claude;
  std::vector<LimitWindow> gpt;
  std::vector<LimitWindow> grok;
  std::vector<LimitWindow> cursor;
};

// A five-hour session block: an event joins the latest block when it lies
// less than five hours after both the block's start and its latest event;
// otherwise it opens a new block at its own full local hour.
struct SessionBlock {
  Time start{};
  Time end{};   // start + 5 h
  Time last{};  // the latest event's time
  double cost = 0;
  int64_t tokens = 0;
  int64_t messages = 0;
  bool operator==(const SessionBlock&) const = default;
};

// What a list of events adds up to at any time: the totals, the days, the
// models, the session blocks and the kind that accounts for most of the cost.
// A snapshot is a tally seen at one moment, so a refresh whose events did not
// change can keep the tally and pay only for that last step.
struct UsageTally {
  double totalCost = 0;
  int64_t totalTokens = 0;
  int64_t totalMessages = 0;
  std::vector<DayUsage> days;        // oldest first, as the snapshot holds them
  std::vector<int64_t> dayNumbers;   // days since 1970-01-01 of each of days
  std::vector<ModelUsage> models;    // highest cost first
  std::vector<SessionBlock> blocks;  // oldest first
  ProviderKind dominant = ProviderKind::generic;
  bool operator==(const UsageTally&) const = default;
};

UsageTally tally(const std::vector<UsageEvent>& events);
// The tally of the lists read one after the other, as if they were one list.
UsageTally tally(const std::vector<const std::vector<UsageEvent>*>& lists);

// The snapshot of a tally at `now`: today, the last seven local days, the
// current session and the limits of the provider (the preferred one, else
// the dominant one).
UsageSnapshot snapshotAt(const UsageTally& tally, Time now, const AggregationLimits& limits = {},
                         std::optional<ProviderKind> preferredProvider = std::nullopt);

// snapshotAt(tally(events), ...).
UsageSnapshot aggregate(const std::vector<UsageEvent>& events, Time now,
                        const AggregationLimits& limits = {},
                        std::optional<ProviderKind> preferredProvider = std::nullopt);

// Every block of the events (any order), oldest first.
std::vector<SessionBlock> sessionBlocks(const std::vector<UsageEvent>& events);
// Whether the block is the current session at `now` (only the last block can be).
bool isCurrentBlock(const SessionBlock& block, Time now);

// The model rows of each local day (day key -> rows as `aggregate` makes them,
// highest cost first), for tables that break a day down by model.
std::map<std::string, std::vector<ModelUsage>> modelsByDay(const std::vector<UsageEvent>& events);

// The kind that accounts for most of the cost (most events when all are free).
ProviderKind dominantProvider(const std::vector<UsageEvent>& events);

}  // namespace brimvale
