/*
 * Turns the exchange payload that the tray application writes into waybar's one-line JSON.
 * waybarLine chooses the snapshot for the source, takes the highest used share for the percentage
 * and the class, and builds a tooltip block for each tool. barClass compares that share with
 * levels that come from the notification thresholds. With --watch, runWaybar loops: a folder
 * watcher sets a flag under a mutex and wakes the loop, a timer also redraws it, and a line is
 * printed only when it differs from the one before.
 */
#include "cli/waybar.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/usage_data.h"
#include "connections/ai_connection.h"
#include "model/formatting.h"
#include "model/snapshot_io.h"
#include "platform/folder_watcher.h"
#include "platform/paths.h"
#include "platform/user_defaults.h"

namespace brimvale::cli {
namespace {

// The tray application rewrites the files every minute; older figures are
// shown, but the tooltip says how old they are.
constexpr auto kStaleAfter = std::chrono::minutes(5);
// A line also follows the clock (the reset countdown) without file changes.
constexpr auto kRedrawEvery = std::chrono::seconds(60);
// While the exchange folder does not exist, how often to look for it.
constexpr auto kLookForFolderEvery = std::chrono::seconds(1);

// The highest share of the tool's limit windows, else its session's share.
std::optional<double> usedShare(const UsageSnapshot& s) {
  // Takes the highest used share of all limit windows; windows at 0.4 and 0.7 give 0.7. With no
  // windows, or an empty list, used stays empty and the session fraction is returned instead.
  std::optional<double> used;
  for (const LimitWindow& w : s.limits.value_or(std::vector<LimitWindow>{}))
    used = std::max(used.value_or(0.0), w.usedFraction);
  return used ? used : s.fraction(MetricKind::session());
}

std::optional<double> highest(std::optional<double> a, std::optional<double> b) {
  if (!a) return b;
  if (!b) return a;
  return std::max(*a, *b);
}

// The tool's lines of the tooltip: its name, each limit window and today.
std::string toolLines(const std::string& name, const UsageSnapshot& s, Time now) {
  std::string text = name;
  for (const LimitWindow& w : s.limits.value_or(std::vector<LimitWindow>{})) {
    text += "\n  " + (w.label.empty() ? w.id : w.label) + " " + fmtPercent(w.usedFraction);
    // The countdown is shown only for resets that still lie in the future.
    if (w.resetsAt && *w.resetsAt > now) text += ", resets in " + fmtRemaining(*w.resetsAt, now);
  }
  // The session line appears only when the tool has no limit windows.
  if (!s.limits || s.limits->empty()) {
    if (auto f = s.fraction(MetricKind::session()))
      text += "\n  session " + fmtPercent(*f) + " of best";
  }
  text += "\n  today " + fmtCost(s.todayCost);
  return text;
}

std::string lineOf(const std::string& text, const std::string& tooltip, std::string_view cls,
                   std::optional<double> used) {
  nlohmann::ordered_json j;
  j["text"] = text;
  j["tooltip"] = tooltip;
  j["class"] = std::string(cls);
  // The share is rounded to a whole percent and clamped to 0–100: 0.874 gives 87 and 1.3 gives
  // 100. Without a share the value is 0.
  j["percentage"] = used ? static_cast<int>(std::clamp(std::lround(*used * 100), 0L, 100L)) : 0;
  // Invalid UTF-8 from a file becomes U+FFFD instead of an exception.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The name comes from the payload's names, else from the default name of a known kind, else it is
// the raw string itself.
std::string nameOf(const WidgetPayload& payload, const std::string& source) {
  if (auto it = payload.names.find(source); it != payload.names.end()) return it->second;
  if (auto kind = sourceKindFromRaw(source)) return std::string(defaultName(*kind));
  return source;
}

}  // namespace

BarLevels levelsOf(const NotificationSettings& settings) {
  // The thresholds are sorted and duplicates removed: {90, 80, 80} becomes {80, 90}, which gives
  // warning 0.8 and critical 0.9. A single {70} gives warning 0.7 and critical max(0.7, 1.0) =
  // 1.0.
  std::vector<int> thresholds = settings.thresholds;
  std::sort(thresholds.begin(), thresholds.end());
  thresholds.erase(std::unique(thresholds.begin(), thresholds.end()), thresholds.end());
  if (thresholds.empty()) thresholds = NotificationSettings::defaultThresholds();
  const double warning = thresholds[0] / 100.0;
  const double critical = thresholds.size() > 1 ? thresholds[1] / 100.0 : std::max(warning, 1.0);
  return BarLevels{warning, critical};
}

BarLevels barLevels(const std::string& home) {
  const UserDefaults defaults(paths::defaultsFile(home), /*readOnly=*/true);
  return levelsOf(NotificationSettings::load(defaults));
}

std::string_view barClass(std::optional<double> used, const BarLevels& levels) {
  if (!used) return "normal";
  // Critical is tested first, so when both levels are equal (a single threshold of 100) a share at
  // that level is critical.
  if (*used >= levels.critical) return "critical";
  if (*used >= levels.warning) return "warning";
  return "normal";
}

std::string waybarLine(const std::optional<WidgetPayload>& payload, const std::string& source,
                       const BarLevels& levels, Time now) {
  // There is no snapshot when the payload is missing or holds nothing for the source, and in that
  // case the placeholder line is returned.
  const auto snapshot = payload ? payload->snapshot(WidgetConfig{source, "cost"}) : std::nullopt;
  if (!snapshot) {
    return lineOf("\u2014", "Brimvale: no figures yet (the tray application writes them)",
                  "unavailable", std::nullopt);
  }
  std::optional<double> used;
  std::string tooltip;
  // For "all", the highest share across the tools sets the class, and each tool's block joins the
  // tooltip. A payload without per-tool sources falls back to the combined snapshot, shown under
  // the name Brimvale.
  if (source == "all") {
    for (const auto& [raw, s] : payload->sources) {
      used = highest(used, usedShare(s));
      tooltip += (tooltip.empty() ? "" : "\n") + toolLines(nameOf(*payload, raw), s, now);
    }
    if (payload->sources.empty()) {
      used = usedShare(*snapshot);
      tooltip = toolLines("Brimvale", *snapshot, now);
    }
  } else {
    used = usedShare(*snapshot);
    tooltip = toolLines(nameOf(*payload, source), *snapshot, now);
  }
  // Staleness is measured from the chosen snapshot's generatedAt. The minutes are truncated, so an
  // age of 12.7 minutes reads "12 min ago".
  if (now - snapshot->generatedAt > kStaleAfter) {
    const auto minutes =
        std::chrono::duration_cast<std::chrono::minutes>(now - snapshot->generatedAt);
    tooltip +=
        "\nfigures from " + std::to_string(minutes.count()) + " min ago (is brimvale running?)";
  }
  // Without a share, the text shows only today's cost.
  const std::string text = used ? fmtPercent(*used) + " \u00b7 " + fmtCost(snapshot->todayCost)
                                : fmtCost(snapshot->todayCost);
  return lineOf(text, tooltip, barClass(used, levels), used);
}

int runWaybar(const CliOptions& options) {
  const std::string home = homeFor(options);
  const std::string source =
      options.sources.empty() ? "all" : std::string(rawValue(options.sources[0]));
  const bool watch = std::find(options.operands.begin(), options.operands.end(), "--watch") !=
                     options.operands.end();
  auto line = [&] {
    // --now applies only to a single line; with --watch the real clock is used so that countdowns
    // keep moving.
    const Time now = !watch && options.now ? *options.now : Clock::now();
    return waybarLine(SnapshotIO::loadPayload(home), source, barLevels(home), now);
  };
  if (!watch) {
    std::cout << line() << "\n";
    return 0;
  }

  std::mutex mutex;
  std::condition_variable wake;
  bool changed = false;
  // The flag is set and the loop notified under the mutex, and the wait below checks the flag, so
  // a change that arrives before the wait begins is still seen.
  FolderWatcher watcher([&] {
    std::lock_guard lock(mutex);
    changed = true;
    wake.notify_one();
  });
  const std::string folder = paths::exchangeFolder(home);
  bool watching = false;
  std::string last;
  for (;;) {
    // The folder may appear only when the tray application first runs.
    if (!watching) watching = watcher.watch({folder});
    std::string next = line();
    // Timer redraws that produce the same text print nothing.
    if (next != last) {
      std::cout << next << "\n" << std::flush;
      // Once writing to stdout fails, the command ends with status 0.
      if (!std::cout) return 0;  // the bar went away
      last = std::move(next);
    }
    std::unique_lock lock(mutex);
    // The wait ends early when changed is set. Resetting the flag afterwards lets later changes
    // wake the loop again.
    wake.wait_for(lock, watching ? kRedrawEvery : kLookForFolderEvery, [&] { return changed; });
    changed = false;
  }
}

}  // namespace brimvale::cli
