#pragma once
// Claude's five-hour and seven-day windows as Claude Code last handed them to
// its status-line command, kept in the exchange folder ("claude-limits.json")
// so that the application and the CLI need not ask Anthropic for them while
// Claude Code keeps telling us.
//
// Claude Code pipes a JSON object to the command; for subscribers it holds
// "rate_limits"."five_hour" and "rate_limits"."seven_day", each with
// "used_percentage" (0 to 100) and "resets_at" (seconds since 1970). Both
// windows must be there and sound, otherwise nothing is kept: older versions
// and API-key users send none, and a half-read object is no news.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "model/time_util.h"
#include "model/usage_snapshot.h"
#include "platform/result.h"

namespace brimvale {

struct StatusLineLimits {
  // "5h" then "7d", labelled as the usage endpoint's windows, asOf = seenAt.
  std::vector<LimitWindow> windows;
  Time seenAt{};
  bool operator==(const StatusLineLimits&) const = default;

  static constexpr const char* kFileName = "claude-limits.json";
  // The file is written by one command and holds a few hundred bytes.
  static constexpr size_t kMaxFileBytes = 64 * 1024;

  // The windows of Claude Code's status-line input, seen at now; nothing
  // when either window is missing or holds a value out of range (a share
  // outside 0–100, not a number, a reset that has passed or lies more than
  // eight days ahead).
  static std::optional<StatusLineLimits> fromHookInput(const nlohmann::json& hook, Time now);

  // Written atomically into the exchange folder (created when missing).
  static Result<> save(const std::string& home, const StatusLineLimits& limits);
  // Absent when the file is missing, too large or not what save writes.
  static std::optional<StatusLineLimits> load(const std::string& home);

  static std::string encode(const StatusLineLimits& limits);
  static std::optional<StatusLineLimits> decode(const std::string& text);
};

}  // namespace brimvale
