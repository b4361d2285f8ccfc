#pragma once
// The user's choices for limit notifications, kept with the other settings
// in defaults.json under keys older versions ignore: "limitNotifications"
// (true or false) and "limitThresholds" (whole percentages, 1 to 100). A
// value that cannot be read counts as the default.

#include <vector>

#include "platform/user_defaults.h"

namespace brimvale {

struct NotificationSettings {
  static constexpr const char* kEnabledKey = "limitNotifications";
  static constexpr const char* kThresholdsKey = "limitThresholds";

  bool enabled = true;
  std::vector<int> thresholds = defaultThresholds();  // ascending, no repeats
  bool operator==(const NotificationSettings&) const = default;

  static std::vector<int> defaultThresholds() { return {80, 90, 100}; }

  static NotificationSettings load(const UserDefaults& defaults);
  // Writes both keys; false when the file could not be written.
  bool save(UserDefaults& defaults) const;
};

// The thresholds a JSON value names: a non-empty array of whole numbers from
// 1 to 100, sorted and without repeats; absent for anything else.
std::optional<std::vector<int>> thresholdsFromJSON(const nlohmann::ordered_json& value);

}  // namespace brimvale
