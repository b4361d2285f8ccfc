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
#include "model/time_util.h"
#include "model/widget_payload.h"

namespace brimvale::cli {

// The shares of a limit at which the module turns "warning" and "critical",
// the same points at which the application notifies.
struct BarLevels {
  double warning = 0.8;
  double critical = 0.9;
};

// The levels in force; the defaults until the notification levels are
// settings of their own.
BarLevels barLevels();

// "critical", "warning" or "normal" for a used share; "normal" without one.
std::string_view barClass(std::optional<double> used, const BarLevels& levels);

// The line for source ("all" or a tool's raw value) from the payload; a
// missing payload gives a line that says there are no figures yet.
std::string waybarLine(const std::optional<WidgetPayload>& payload, const std::string& source,
                       const BarLevels& levels, Time now);

int runWaybar(const CliOptions& options);

}  // namespace brimvale::cli
