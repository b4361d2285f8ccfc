#pragma once
// "waybar": one JSON object per line in the custom-module format of waybar
// (and readable by polybar's tail mode through a small filter): "text",
// "tooltip", "class" and "percentage", from the tray application's exchange
// files only, so it is as fast as statusline and never reads records or asks
// the network. With --watch it keeps running and prints a new line whenever
// the exchange files change.

#include <optional>
#include <string>
#include <string_view>

#include "cli/cli_options.h"
#include "collection/notification_settings.h"
#include "model/time_util.h"
#include "model/widget_payload.h"

namespace brimvale::cli {

// The shares of a limit at which the module turns "warning" and "critical",
// the same points at which the application notifies.
struct BarLevels {
  double warning = 0.8;
  double critical = 0.9;
  bool operator==(const BarLevels&) const = default;
};

// The levels of the notification thresholds: "warning" from the lowest,
// "critical" from the second lowest. A single threshold below 100 % warns
// from it and turns critical at the limit itself (100 %); a single threshold
// of 100 % is critical at once. The levels hold whether or not the
// notifications are switched on: the switch silences the messages, not the
// bar.
BarLevels levelsOf(const NotificationSettings& settings);

// The levels the settings in home's defaults.json name (read only).
BarLevels barLevels(const std::string& home);

// "critical", "warning" or "normal" for a used share; "normal" without one.
std::string_view barClass(std::optional<double> used, const BarLevels& levels);

// The line for source ("all" or a tool's raw value) from the payload; a
// missing payload gives a line that says there are no figures yet.
std::string waybarLine(const std::optional<WidgetPayload>& payload, const std::string& source,
                       const BarLevels& levels, Time now);

int runWaybar(const CliOptions& options);

}  // namespace brimvale::cli
