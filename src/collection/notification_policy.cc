/*
 * Decides notifications per watched window. A fresh reading that is not older than the one
 * remembered is compared with the window's PeriodRecord. A new period clears the record and adds
 * an "available again" notice if the old peak was high enough. Newly crossed thresholds then yield
 * one notice, for the highest of them. Finally the record takes the reading's reset time, read
 * time and any new peak.
 */
#include "collection/notification_policy.h"

#include <algorithm>
#include <set>

#include "collection/window_readings.h"
#include "model/formatting.h"

namespace brimvale {

namespace {

// Falls back to the window id when the label is empty.
std::string labelOf(const LimitWindow& w) { return w.label.empty() ? w.id : w.label; }

// The thresholds the share reaches that were not sent yet.
std::vector<int> newlyReached(const std::vector<int>& thresholds, const PeriodRecord& record,
                              double used) {
  std::vector<int> reached;
  for (int t : thresholds)
    if (used >= t / 100.0 && !std::binary_search(record.sent.begin(), record.sent.end(), t))
      reached.push_back(t);
  return reached;
}

}  // namespace

Notification thresholdNotification(const WatchedWindow& watched, int threshold, Time now) {
  const LimitWindow& w = watched.window;
  std::string summary = labelOf(w) + " " + std::to_string(threshold) + " %";
  // The reset time is appended only while it is still ahead of now.
  if (w.resetsAt && *w.resetsAt > now) summary += " — " + fmtClock(*w.resetsAt, now) + "에 초기화";
  return Notification{summary, watched.toolName + " · 사용량 " + fmtPercent(w.usedFraction)};
}

Notification availableAgainNotification(const WatchedWindow& watched) {
  return Notification{labelOf(watched.window) + " 다시 사용 가능",
                      watched.toolName + " · 한도가 초기화됐어요"};
}

NotificationDecision decideNotifications(NotificationState state,
                                         const std::vector<WatchedWindow>& windows,
                                         const NotificationSettings& settings, Time now) {
  NotificationDecision decision;
  std::set<std::string> seen;
  for (const WatchedWindow& watched : windows) {
    const LimitWindow& w = watched.window;
    // Repeated keys and stale windows are skipped before state[...] runs, so they never create an
    // entry.
    if (!seen.insert(watched.key).second || isStale(w, now)) continue;
    const WindowReading reading{readAt(w, now), w.usedFraction, w.resetsAt};

    PeriodRecord& record = state[watched.key];
    // A default Time marks a record that operator[] has just created.
    const bool known = record.lastReadAt != Time{};
    if (known && reading.at < record.lastReadAt) continue;  // older than what was seen
    if (known && startsNewPeriod(WindowReading{record.lastReadAt, record.highest, record.resetsAt},
                                 reading, record.highest)) {
      if (record.highest >= kAvailableAgainAfter)
        decision.notifications.push_back(availableAgainNotification(watched));
      // The record is cleared before the threshold check, so thresholds can fire again in the new
      // period.
      record = PeriodRecord{};
    }
    // A reading past several thresholds says the highest one only.
    const std::vector<int> reached = newlyReached(settings.thresholds, record, w.usedFraction);
    if (!reached.empty()) {
      decision.notifications.push_back(thresholdNotification(watched, reached.back(), now));
      // Every reached threshold is recorded, not only the one announced, so the lower ones never
      // fire later in the same period.
      record.sent.insert(record.sent.end(), reached.begin(), reached.end());
      std::sort(record.sent.begin(), record.sent.end());
    }
    record.resetsAt = w.resetsAt;
    record.lastReadAt = reading.at;
    // highest only rises within a period; it returns to 0 only when the record is cleared.
    if (w.usedFraction > record.highest) record.highest = w.usedFraction;
  }
  decision.state = std::move(state);
  return decision;
}

}  // namespace brimvale
