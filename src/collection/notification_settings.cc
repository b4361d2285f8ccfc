/*
 * Loads and saves the notification switch and thresholds through UserDefaults, with thresholds
 * validated strictly on the way in.
 */
#include "collection/notification_settings.h"

#include <algorithm>
#include <cmath>

namespace brimvale {

std::optional<std::vector<int>> thresholdsFromJSON(const nlohmann::ordered_json& value) {
  // Arrays of more than 100 items are refused up front. A single bad item rejects the whole list,
  // so [90, 80.5] gives nullopt while [100, 80, 80] gives [80, 100].
  if (!value.is_array() || value.empty() || value.size() > 100) return std::nullopt;
  std::vector<int> out;
  for (const auto& item : value) {
    if (!item.is_number()) return std::nullopt;
    const double number = item.get<double>();
    if (!(number >= 1 && number <= 100) || std::floor(number) != number) return std::nullopt;
    out.push_back(static_cast<int>(number));
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

NotificationSettings NotificationSettings::load(const UserDefaults& defaults) {
  NotificationSettings settings;
  settings.enabled = defaults.boolean(kEnabledKey, true);
  if (auto value = defaults.value(kThresholdsKey))
    if (auto thresholds = thresholdsFromJSON(*value)) settings.thresholds = std::move(*thresholds);
  return settings;
}

bool NotificationSettings::save(UserDefaults& defaults) const {
  // The switch is written first, in its own statement, so the thresholds are still written when it
  // fails.
  const bool wroteSwitch = defaults.set(kEnabledKey, enabled);
  return defaults.set(kThresholdsKey, thresholds) && wroteSwitch;
}

}  // namespace brimvale
