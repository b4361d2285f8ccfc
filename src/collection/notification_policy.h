#pragma once
// Which limit notifications to send. Pure: the state of what was sent, the
// windows as published, the user's settings and `now` in; the notifications
// and the new state out.
//
// For each window (by its key, so a window two connections share counts
// once) and each reset period: one notification when its share first
// reaches a threshold (the highest one reached, when a reading passes
// several), and one "available again" when a period that reached 90 %
// is over. A stale window (read more than 15 minutes ago) triggers nothing
// and changes nothing.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "collection/notification_settings.h"
#include "model/time_util.h"
#include "model/usage_snapshot.h"
#include "platform/notifier.h"

namespace brimvale {

// What is remembered of one window's current reset period.
struct PeriodRecord {
  std::optional<Time> resetsAt;
  Time lastReadAt{};
  double highest = 0;     // the highest share read in the period
  std::vector<int> sent;  // thresholds already notified, ascending
  bool operator==(const PeriodRecord&) const = default;
};
using NotificationState = std::map<std::string, PeriodRecord>;  // by window key

struct WatchedWindow {
  std::string key;       // windowKey(provider, window)
  std::string toolName;  // the connection's name
  LimitWindow window;
};

struct NotificationDecision {
  std::vector<Notification> notifications;
  NotificationState state;
};

// The share a window must have reached for "available again" after its reset.
inline constexpr double kAvailableAgainAfter = 0.9;

NotificationDecision decideNotifications(NotificationState state,
                                         const std::vector<WatchedWindow>& windows,
                                         const NotificationSettings& settings, Time now);

// "Claude 5 Hour 90 % — 14:30에 초기화" and "Claude 5 Hour 다시 사용 가능".
Notification thresholdNotification(const WatchedWindow& watched, int threshold, Time now);
Notification availableAgainNotification(const WatchedWindow& watched);

}  // namespace brimvale
