#pragma once
// The limit windows as the store saw them over time, kept in memory only:
// the rate at which a window fills comes from its own readings, so it holds
// for every provider, whatever the records say about tokens.
//
// A window is known by its provider and id ("claude/5h"), so the Claude
// windows that Claude Code and gjc both show are one window. A reset period
// is known by its reset time.

#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/kinds.h"
#include "model/time_util.h"
#include "model/usage_snapshot.h"

namespace brimvale {

// A window read longer ago than this is stale: its figure may no longer hold.
inline constexpr Seconds kStaleAfter{15 * 60};
// Reset times of one period that differ by less than this are the same period
// (providers derive them from "resets in N seconds" and drift by seconds).
inline constexpr Seconds kSamePeriodSlack{30 * 60};

// "claude/5h": the provider's raw value and the window's id.
std::string windowKey(ProviderKind provider, const LimitWindow& window);
// When the figure was read: asOf, or `now` for a window read just now.
Time readAt(const LimitWindow& window, Time now);
bool isStale(const LimitWindow& window, Time now);

struct WindowReading {
  Time at{};
  double usedFraction = 0;
  std::optional<Time> resetsAt;
  bool operator==(const WindowReading&) const = default;
};

// Whether `later` belongs to another reset period than `earlier`: it was
// read after the earlier reset time, its reset time moved, or (without reset
// times to compare) its share dropped by more than 0.3 below the period's
// highest, which only a reset does.
bool startsNewPeriod(const WindowReading& earlier, const WindowReading& later,
                     double periodHighest);

class WindowReadings {
 public:
  // What is kept per window: the readings of the current period from the
  // last two hours, at most kMaxPerWindow of them.
  static constexpr std::chrono::hours kKeepFor{2};
  static constexpr size_t kMaxPerWindow = 240;

  // Adds one reading of every window of the snapshots (a window already read
  // at the same time is not read twice) and forgets what is too old.
  void record(const std::map<std::string, UsageSnapshot>& snapshots, Time now);
  void add(const std::string& key, const WindowReading& reading, Time now);

  // Oldest first; empty for a window never read.
  const std::deque<WindowReading>& of(const std::string& key) const;
  size_t windowCount() const { return byKey_.size(); }

 private:
  std::map<std::string, std::deque<WindowReading>> byKey_;
};

}  // namespace brimvale
