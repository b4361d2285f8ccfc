#pragma once
// One refresh cycle through the store the tray application uses, keeping the
// readers' events as well so the reports can group them by day, week, month,
// block and model with the same aggregation.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "collection/price_file.h"
#include "collection/probe_schedule.h"
#include "collection/window_pace.h"
#include "connections/ai_connection.h"
#include "limits/probe_outcome.h"
#include "model/billing.h"
#include "model/status_line_limits.h"
#include "model/usage_event.h"
#include "model/usage_snapshot.h"
#include "model/widget_payload.h"

namespace brimvale::cli {

struct UsageData {
  std::vector<AIConnection> connections;           // the tools reported, in order
  std::map<std::string, UsageSnapshot> snapshots;  // by connection id
  std::map<SourceKind, std::vector<UsageEvent>> events;  // priced with `prices`
  std::map<SourceKind, int64_t> afterNow;  // records read but left out for lying after --now
  std::optional<GrokBilling> grokBilling;
  std::optional<CursorBilling> cursorBilling;
  WindowPaces paces;  // from this one reading: the average since each window began
  // What became of each probe that ran (a probe held back, or replaced by
  // Claude Code's status line, is not in it), and the waits that followed.
  std::map<SourceKind, ProbeOutcome> probeOutcomes;
  ProbeWaits probeWaits;
  // Claude's windows as Claude Code's status line had saved them, when read.
  std::optional<StatusLineLimits> statusLine;
  std::optional<std::string> lastError;
  WidgetPayload payload;
  Time now{};
  PriceTable prices;  // the effective table, read once for the whole run
};

// The home the options name, else the real home.
std::string homeFor(const CliOptions& options);

// The tools to read: --source, else the saved connections, else every tool
// whose files exist. With --now, records after it are left out.
UsageData collectUsage(const CliOptions& options);

// A connection with the tool's defaults, as the CLI makes for --source.
AIConnection defaultConnection(SourceKind kind);

}  // namespace brimvale::cli
