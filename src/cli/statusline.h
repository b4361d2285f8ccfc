#pragma once
// "statusline": one short line for Claude Code's status-line hook: the
// session's share of its limit window (else of the best earlier session), the
// reset time, today's cost and the current block's burn rate.
//
// It runs on every prompt, so it never waits long: the hook's input is read
// with deadlines (cli/hook_input.h), the line comes from the exchange files
// while they are fresh, else from the records alone, and no request is ever
// sent (without fresh exchange files the live limits are simply left out).

#include <optional>
#include <string>

#include "cli/cli_options.h"
#include "model/usage_snapshot.h"

namespace brimvale::cli {

struct StatusInput {
  std::string toolName;
  std::string modelName;  // from the hook's JSON, may be empty
  UsageSnapshot snapshot;
  std::optional<double> tokensPerMinute;  // absent without an active block
  bool fromExchange = false;              // read from the exchange files
  Time now{};
};

// At most kMaxStatusWidth columns, no line feed.
std::string renderStatusline(const StatusInput& input);
inline constexpr int kMaxStatusWidth = 119;
// The same figures for scripts.
std::string statusJson(const StatusInput& input, SourceKind kind);

// The model's display name in the hook's JSON ("model"."display_name"); empty
// for anything else.
std::string hookModelName(const std::string& hookJson);

// The tool's snapshot from "widget-data.json" in the exchange folder when the
// file changed less than `maxAge` before `now`; reads nothing else and
// decodes only that tool's part. A file above the exchange files' cap is
// named on standard error and not used.
std::optional<UsageSnapshot> freshExchangeSnapshot(const std::string& home, SourceKind kind,
                                                   Time now, Seconds maxAge);

int runStatusline(const CliOptions& options);

}  // namespace brimvale::cli
