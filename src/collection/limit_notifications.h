#pragma once
// Watches the published limit windows and sends what the notification policy
// decides. What was sent is remembered in the application's own state file
// ("notification-state.json" in the data folder), written atomically before
// the notifications go out, so a restart never repeats one; the file is read
// leniently (a missing, huge or malformed file, or entry, is none).

#include <map>
#include <string>
#include <vector>

#include "collection/notification_policy.h"
#include "collection/notification_settings.h"
#include "connections/ai_connection.h"
#include "model/usage_snapshot.h"
#include "platform/notifier.h"

namespace brimvale {

// The state file's JSON form and back.
nlohmann::json notificationStateToJSON(const NotificationState& state);
NotificationState notificationStateFromJSON(const nlohmann::json& json);

// The windows of the connections' snapshots, in connection order.
std::vector<WatchedWindow> watchedWindows(const std::vector<AIConnection>& connections,
                                          const std::map<std::string, UsageSnapshot>& snapshots);

class LimitNotifications {
 public:
  // The state file is read once, here.
  LimitNotifications(Notifier& notifier, std::string statePath);

  // "notification-state.json" in the exchange folder under home.
  static std::string statePathFor(const std::string& home);
  // Entries not read for this long are forgotten, so the file stays small.
  static constexpr std::chrono::hours kForgetAfter{24 * 45};

  // One publication of the store: decides, remembers, sends. Does nothing
  // while the user turned notifications off.
  void observe(const std::vector<AIConnection>& connections,
               const std::map<std::string, UsageSnapshot>& snapshots,
               const NotificationSettings& settings, Time now);

  const NotificationState& state() const { return state_; }

 private:
  Notifier& notifier_;
  std::string path_;
  NotificationState state_;
};

}  // namespace brimvale
