#include "cli/statusline.h"

#include <sys/stat.h>
#include <unistd.h>

#include <iostream>

#include <nlohmann/json.hpp>

#include "cli/hook_input.h"
#include "cli/pace_report.h"
#include "cli/statusline_limits.h"
#include "cli/terminal.h"
#include "cli/usage_data.h"
#include "collection/aggregation.h"
#include "model/formatting.h"
#include "model/kinds.h"
#include "model/snapshot_io.h"
#include "model/widget_payload.h"
#include "platform/capped_file.h"
#include "platform/paths.h"
#include "platform/utf8_text.h"

namespace brimvale::cli {
namespace {

constexpr Seconds kFreshFor{90};
constexpr auto kBurnWindow = std::chrono::minutes(30);
// Tokens per minute of the current block over the last 30 minutes (or since
// the block began, when that is sooner).
std::optional<double> burnRate(const std::vector<UsageEvent>& events, Time now) {
  const auto blocks = sessionBlocks(events);
  if (blocks.empty() || !isCurrentBlock(blocks.back(), now)) return std::nullopt;
  const Time from = std::max(blocks.back().start, now - kBurnWindow);
  int64_t tokens = 0;
  for (const auto& e : events)
    if (e.ts >= from && e.ts <= now) tokens += e.tokens;
  const double minutes = std::max(1.0, std::chrono::duration<double>(now - from).count() / 60);
  return static_cast<double>(tokens) / minutes;
}

// The exchange files keep no events: the block's average since it began.
std::optional<double> blockAverage(const UsageSnapshot& s, Time now) {
  if (!s.sessionStart || now < *s.sessionStart) return std::nullopt;
  const double minutes =
      std::max(1.0, std::chrono::duration<double>(now - *s.sessionStart).count() / 60);
  return static_cast<double>(s.sessionTokens) / minutes;
}

}  // namespace

std::string hookModelName(const std::string& hookJson) {
  return parseHookInput(hookJson).modelName;
}

std::optional<UsageSnapshot> freshExchangeSnapshot(const std::string& home, SourceKind kind,
                                                   Time now, Seconds maxAge) {
  const std::string path = paths::exchangeFolder(home) + "/widget-data.json";
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const Time modified = Clock::from_time_t(st.st_mtim.tv_sec);
  if (modified > now + Seconds(5) || now - modified >= maxAge) return std::nullopt;
  auto snapshot = SnapshotIO::readSource(home, rawValue(kind));
  if (!snapshot) {
    if (isFileProblem(snapshot.error(), FileProblem::tooLarge))
      std::cerr << "brimvale-cli: " << displaySafe(snapshot.error().description) << "\n";
    return std::nullopt;
  }
  return std::move(snapshot).value();
}

std::string renderStatusline(const StatusInput& in) {
  const UsageSnapshot& s = in.snapshot;
  std::string line = in.modelName.empty() ? in.toolName : in.modelName + " \u00b7 " + in.toolName;
  const bool limited = s.limitWindow("5h").has_value();
  if (auto f = s.fraction(MetricKind::session())) {
    line += " \u2502 session " + fmtPercent(*f) + (limited ? " of limit" : " of best");
  } else {
    line += " \u2502 session \u2014";
  }
  std::optional<Time> reset;
  if (auto w = s.limitWindow("5h"); w && w->resetsAt)
    reset = w->resetsAt;
  else
    reset = s.sessionEnd;
  if (reset && *reset > in.now) line += ", resets in " + fmtRemaining(*reset, in.now);
  line += " \u2502 today " + fmtCost(s.todayCost);
  line += statusPaceField(s, in.now);
  if (in.tokensPerMinute)
    line += " \u2502 " + fmtTokens(static_cast<int64_t>(*in.tokensPerMinute + 0.5)) + " tok/min";
  return truncateTo(line, kMaxStatusWidth);
}

std::string statusJson(const StatusInput& in, SourceKind kind) {
  const UsageSnapshot& s = in.snapshot;
  nlohmann::ordered_json j;
  j["report"] = "statusline";
  j["source"] = std::string(rawValue(kind));
  j["name"] = in.toolName;
  j["model"] =
      in.modelName.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(in.modelName);
  const auto fraction = s.fraction(MetricKind::session());
  j["sessionFraction"] = fraction ? nlohmann::ordered_json(*fraction) : nlohmann::ordered_json();
  j["sessionAgainst"] = !fraction             ? nlohmann::ordered_json()
                        : s.limitWindow("5h") ? nlohmann::ordered_json("limit")
                                              : nlohmann::ordered_json("best");
  std::optional<Time> reset;
  if (auto w = s.limitWindow("5h"); w && w->resetsAt)
    reset = w->resetsAt;
  else
    reset = s.sessionEnd;
  j["resetsAt"] = reset ? nlohmann::ordered_json(formatISO8601(*reset)) : nlohmann::ordered_json();
  j["todayCost"] = s.todayCost;
  const auto pace = statusPace(s, in.now);
  j["projectedFullAt"] = pace && pace->projectedFullAt
                             ? nlohmann::ordered_json(formatISO8601(*pace->projectedFullAt))
                             : nlohmann::ordered_json();
  j["tokensPerMinute"] =
      in.tokensPerMinute ? nlohmann::ordered_json(*in.tokensPerMinute) : nlohmann::ordered_json();
  j["from"] = in.fromExchange ? "exchange" : "records";
  return j.dump(2);
}

int runStatusline(const CliOptions& options) {
  // First the hook's input, read within its deadlines and parsed once; then
  // everything else acts on it.
  const HookInput hook = parseHookInput(readHookInput(STDIN_FILENO));

  const SourceKind kind = options.sources.empty() ? SourceKind::claudeCode : options.sources[0];
  StatusInput input;
  input.toolName = std::string(defaultName(kind));
  input.modelName = hook.modelName;
  input.now = options.now.value_or(Clock::now());
  // Claude Code's own rate-limit windows spare the application a request; a
  // run for another moment (--now) keeps nothing.
  if (!options.now) keepStatusLineLimits(homeFor(options), hook.json, input.now);

  // The tray application rewrites the exchange files every minute while it
  // runs; reading them is far cheaper than reading the records. A fixed --now
  // asks about another moment, which only the records can answer.
  std::optional<UsageSnapshot> fresh;
  if (!options.now) fresh = freshExchangeSnapshot(homeFor(options), kind, input.now, kFreshFor);
  if (fresh) {
    input.snapshot = *fresh;
    input.fromExchange = true;
    input.tokensPerMinute = blockAverage(*fresh, input.now);
  } else {
    // A status line runs on every prompt and must never wait for a server:
    // the records alone, so the live limits are left out.
    CliOptions one = options;
    one.sources = {kind};
    one.offline = true;
    UsageData data = collectUsage(one);
    if (!data.snapshots.empty()) input.snapshot = data.snapshots.begin()->second;
    input.now = data.now;
    if (auto it = data.events.find(kind); it != data.events.end())
      input.tokensPerMinute = burnRate(it->second, input.now);
  }
  std::cout << (options.json ? statusJson(input, kind) : renderStatusline(input)) << "\n";
  return 0;
}

}  // namespace brimvale::cli
