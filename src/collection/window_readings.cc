/*
 * Keeps, per window key, a short in-memory run of readings from one reset period, which the pace
 * code uses to find a rate. record turns every limit window of the snapshots into a reading, then
 * forgets keys whose newest reading is older than kKeepFor. add drops readings that are not newer
 * than the last one and clears the run when a reset came between. It then trims the oldest
 * readings by age and count.
 */
#include "collection/window_readings.h"

#include <algorithm>

namespace brimvale {

namespace {
// A share this far below the period's highest can only follow a reset.
constexpr double kDropMeansReset = 0.3;
}  // namespace

std::string windowKey(ProviderKind provider, const LimitWindow& window) {
  return std::string(rawValue(provider)) + "/" + window.id;
}

Time readAt(const LimitWindow& window, Time now) { return window.asOf.value_or(now); }

bool isStale(const LimitWindow& window, Time now) {
  return now - readAt(window, now) > kStaleAfter;
}

bool startsNewPeriod(const WindowReading& earlier, const WindowReading& later,
                     double periodHighest) {
  // Checked first, so a reading taken at or after the earlier reset is a new period even when both
  // reset times agree.
  if (earlier.resetsAt && later.at >= *earlier.resetsAt) return true;
  if (earlier.resetsAt && later.resetsAt) {
    const auto moved = *later.resetsAt - *earlier.resetsAt;
    return moved > kSamePeriodSlack || moved < -kSamePeriodSlack;
  }
  // For example, with a period highest of 0.8, a later 0.45 means a reset because it is below 0.5.
  return later.usedFraction < periodHighest - kDropMeansReset;
}

void WindowReadings::record(const std::map<std::string, UsageSnapshot>& snapshots, Time now) {
  for (const auto& [id, snapshot] : snapshots) {
    if (!snapshot.limits) continue;
    for (const LimitWindow& w : *snapshot.limits)
      add(windowKey(snapshot.providerKind(), w),
          WindowReading{readAt(w, now), w.usedFraction, w.resetsAt}, now);
  }
  std::erase_if(byKey_, [&](const auto& kv) {
    return kv.second.empty() || now - kv.second.back().at > kKeepFor;
  });
}

void WindowReadings::add(const std::string& key, const WindowReading& reading, Time now) {
  std::deque<WindowReading>& list = byKey_[key];
  if (!list.empty()) {
    if (reading.at <= list.back().at) return;  // the same figure again, or an older one
    double highest = 0;
    for (const WindowReading& r : list) highest = std::max(highest, r.usedFraction);
    if (startsNewPeriod(list.back(), reading, highest)) list.clear();
  }
  list.push_back(reading);
  while (!list.empty() && (now - list.front().at > kKeepFor || list.size() > kMaxPerWindow))
    list.pop_front();
}

const std::deque<WindowReading>& WindowReadings::of(const std::string& key) const {
  static const std::deque<WindowReading> kNone;
  auto it = byKey_.find(key);
  return it == byKey_.end() ? kNone : it->second;
}

}  // namespace brimvale
