/*
 * The command table and what runs behind it. Each Command entry pairs a name and its help texts
 * with flags saying which options it accepts and the function that runs it. findCommand looks an
 * entry up by name; refusal checks the parsed CliOptions against that entry before it runs;
 * commandOwnsOption lets parseArguments leave a command's own options in its operands. The report
 * runners call collectUsage, then print either JSON or a table, and put the refresh's last error
 * on stderr.
 */
#include "cli/commands.h"

#include <algorithm>
#include <iostream>

#include "cli/account_command.h"
#include "cli/blocks_report.h"
#include "cli/doctor.h"
#include "cli/models_report.h"
#include "cli/pace_report.h"
#include "cli/period_report.h"
#include "cli/prices_report.h"
#include "cli/report.h"
#include "cli/statusline.h"
#include "cli/update_command.h"
#include "cli/usage_data.h"
#include "cli/waybar.h"
#include "model/snapshot_io.h"
#include "platform/paths.h"
#include "platform/utf8_text.h"

namespace brimvale::cli {
namespace {

// Appended to both programHelp and commandHelp, so every help text ends with the options that any
// command accepts.
const char* const kGlobalOptions =
    "options (before or after the command):\n"
    "  --source TOOL    a tool to read, repeatable: claude (claude-code), codex, gemini, gjc,\n"
    "                   cursor, grok; default: the saved connections, else every tool found\n"
    "  --home DIR       the home folder to read (default: yours)\n"
    "  --since DATE     from this local day on (YYYY-MM-DD)\n"
    "  --until DATE     up to and including this local day\n"
    "  --now TIME       report as of TIME (ISO 8601, or YYYY-MM-DD for the end of that day);\n"
    "                   records after it are left out\n"
    "  --breakdown      per-model lines under each row (daily, weekly, monthly)\n"
    "  --json           print JSON instead of a table\n"
    "  --offline        send no request to the providers (no live limits)\n"
    "  --no-color       no colours (they are only used on a terminal anyway)\n"
    "  -h, --help       help; after a command, that command's help\n"
    "  --version        print the version\n";

// Prints the report's JSON or its table, and the refresh's problems on stderr.
template <typename Text, typename Json>
int printReport(const CliOptions& options, const UsageData& data, Text text, Json json) {
  // Only the lambda for the chosen branch is called, so the other output is never built.
  if (options.json) {
    std::cout << json().dump(2) << "\n";
  } else {
    std::cout << text(outputStyle(options.noColor));
  }
  // The error goes to stderr after the report, and the exit status stays 0 even then.
  if (data.lastError) std::cerr << displaySafe(*data.lastError) << "\n";
  return 0;
}

// Does not go through printReport: its JSON is the widget payload with the paces, printed without
// re-indenting, and renderReport is given no OutputStyle.
int runSummary(const CliOptions& options) {
  UsageData data = collectUsage(options);
  if (options.json) {
    std::cout << payloadWithPaces(data.payload, data.connections, data.paces) << "\n";
  } else {
    std::cout << renderReport(ReportInput{data.connections, data.snapshots, data.grokBilling,
                                          data.cursorBilling, data.now, data.paces});
  }
  if (data.lastError) std::cerr << displaySafe(*data.lastError) << "\n";
  return 0;
}

// Instantiated once per period by the daily, weekly and monthly entries in commands(); DateRange
// is built from the options' --since and --until.
template <Period P>
int runPeriod(const CliOptions& options) {
  UsageData data = collectUsage(options);
  DateRange range(options);
  auto tools = periodRows(data, P, range);
  return printReport(
      options, data,
      [&](const OutputStyle& style) { return renderPeriods(tools, P, options.breakdown, style); },
      [&] { return periodsJson(tools, P, range); });
}

// renderBlocks gets data.now, the report's time, alongside the rows.
int runBlocks(const CliOptions& options) {
  UsageData data = collectUsage(options);
  DateRange range(options);
  auto tools = blockRows(data, range);
  return printReport(
      options, data, [&](const OutputStyle& style) { return renderBlocks(tools, data.now, style); },
      [&] { return blocksJson(tools, range); });
}

// The JSON form also carries data.prices, the price table in effect.
int runModels(const CliOptions& options) {
  UsageData data = collectUsage(options);
  DateRange range(options);
  auto tools = modelRows(data, range);
  return printReport(
      options, data, [&](const OutputStyle& style) { return renderModels(tools, style); },
      [&] { return modelsReportJson(tools, range, data.prices); });
}

// The home is handed on as "--home DIR" after the operands, so that runAccount parses it itself.
// For example, "account status --home /x" becomes {"status", "--home", "/x"}.
int runAccountCommand(const CliOptions& options) {
  std::vector<std::string> args = options.operands;
  if (options.home) {
    args.push_back("--home");
    args.push_back(*options.home);
  }
  return runAccount(args);
}

// "--check" only reaches the operands because it is in the entry's ownOptions; refusal has already
// rejected any other word, since update takes no operands.
int runUpdateCommand(const CliOptions& options) {
  const auto& words = options.operands;
  return runUpdate(std::find(words.begin(), words.end(), "--check") != words.end());
}

}  // namespace

// A function-local static, built on the first call. Its string_view fields point at string
// literals, so they stay valid for the whole run. Each entry lists name, summary, usage,
// takesOperands, takesRange, takesBreakdown, run and ownOptions. Only account takes operands;
// daily, weekly and monthly take both a range and --breakdown; blocks and models take a range
// only.
const std::vector<Command>& commands() {
  static const std::vector<Command> list = {
      {"report", "today's summary per tool, with limits (the default)",
       "[report] [options]\n  The totals, today, the last seven days, the current session, the "
       "top\n"
       "  models and the live limit windows per tool. --json prints the widget payload.\n",
       false, false, false, runSummary},
      {"daily", "usage per day, with a totals row",
       "daily [options]\n  One row per local day and tool; --breakdown adds the models.\n", false,
       true, true, runPeriod<Period::day>},
      {"weekly", "usage per week (weeks start on Sunday)",
       "weekly [options]\n  One row per week (named by its Sunday) and tool.\n", false, true, true,
       runPeriod<Period::week>},
      {"monthly", "usage per month", "monthly [options]\n  One row per calendar month and tool.\n",
       false, true, true, runPeriod<Period::month>},
      {"blocks", "every five-hour session block, the active one marked",
       "blocks [options]\n  Every five-hour block per tool; idle gaps between blocks are shown,\n"
       "  and the block still running is marked.\n",
       false, true, false, runBlocks},
      {"models", "usage per model", "models [options]\n  One row per model and tool.\n", false,
       true, false, runModels},
      {"statusline", "one line for Claude Code's status line",
       "statusline [--source TOOL] [--home DIR]\n"
       "  One line: the session's share of its limit (else of the best earlier\n"
       "  session), when it resets, today's cost and the burn rate. Reads the hook's\n"
       "  JSON on standard input when there is one. Uses the tray application's\n"
       "  exchange files when they are less than 90 s old, else reads the records.\n"
       "  With --source, that tool's figures (default: claude).\n",
       false, false, false, runStatusline},
      {"waybar", "one JSON line for waybar or polybar; --watch keeps printing",
       "waybar [--source TOOL] [--home DIR] [--watch]\n"
       "  One JSON object per line for a status bar's custom module: \"text\" (the\n"
       "  highest share of a limit window and today's cost), \"tooltip\" (each\n"
       "  window and when it resets), \"class\" (\"normal\", \"warning\" from 80 %,\n"
       "  \"critical\" from 90 %, \"unavailable\" without figures) and \"percentage\".\n"
       "  Reads only the tray application's exchange files. With --watch, prints a\n"
       "  new line whenever they change (and each minute if the line differs).\n"
       "  With --source, that tool's figures (default: all tools).\n",
       false, false, false, runWaybar, {"--watch"}},
      {"doctor", "what was read and skipped, and where the limits came from",
       "doctor [--source TOOL] [--home DIR] [--now TIME] [--offline] [--json]\n"
       "  For when a figure looks wrong. Per tool: the folders and files looked at,\n"
       "  the records counted and skipped (malformed, after --now), the models only\n"
       "  the catch-all price row prices, the newest record, whether the tray\n"
       "  application watches the folders, where the limit windows came from and\n"
       "  how old they are, the last probe's outcome; then the exchange files' age.\n"
       "  Names places by path and line; never prints a token or a record's text.\n",
       false, false, false, runDoctor},
      {"prices", "the price rows in effect, and which row priced each model",
       "prices [--models] [--source TOOL] [--home DIR] [--now TIME] [--json]\n"
       "  The table the costs are estimated with, in the order its rows are tried:\n"
       "  your own rows from ~/.config/Brimvale/prices.json first (marked *), then\n"
       "  the built-in ones. USD per million tokens. With --models, every model in\n"
       "  the records with the row that priced it; \"기본 단가\" marks the models only\n"
       "  the catch-all row priced, whose cost is a guess.\n",
       false, false, false, runPrices, {"--models"}},
      {"account", "log in to the Claude account, show its state, log out",
       "account login|status|logout [--home DIR]\n", true, false, false, runAccountCommand},
      {"update",
       "look for a newer release and install it",
       "update [--check]\n"
       "  Asks the update feed for the newest release; without --check downloads it\n"
       "  and installs it over the bundle this program runs from (a build tree is\n"
       "  never replaced). Prints each step. Exit status 0 when up to date, when\n"
       "  --check found a release or when it was installed; 1 on failure.\n",
       false,
       false,
       false,
       runUpdateCommand,
       {"--check"}},
  };
  return list;
}

// An empty name means no command word was given, so it maps to the summary. An unknown word gives
// nullptr.
const Command* findCommand(std::string_view name) {
  if (name.empty()) name = "report";
  for (const Command& c : commands())
    if (c.name == name) return &c;
  return nullptr;
}

// False both for an unknown command and for an option missing from ownOptions. The report entry
// lists none, so nothing passes for "".
bool commandOwnsOption(std::string_view command, std::string_view option) {
  const Command* c = findCommand(command);
  return c && std::find(c->ownOptions.begin(), c->ownOptions.end(), option) != c->ownOptions.end();
}

// The checks run in order: operands first, then the range and breakdown options, then the home
// folder. The home is therefore only looked at once the arguments are acceptable.
std::optional<std::string> refusal(const Command& command, const CliOptions& options) {
  // For a command without operands, every operand must be one of its own options. For account, any
  // word passes here.
  for (const std::string& operand : options.operands)
    if (!command.takesOperands && !commandOwnsOption(command.name, operand))
      return "unknown argument '" + operand + "'";
  // When several options do not apply, the last test that matches wins. For example, "report
  // --since X --breakdown" is refused for --breakdown.
  const char* unused = nullptr;
  if (!command.takesRange && options.since) unused = "--since";
  if (!command.takesRange && options.until) unused = "--until";
  if (!command.takesBreakdown && options.breakdown) unused = "--breakdown";
  if (unused) return std::string(unused) + " does not apply to " + std::string(command.name);
  // Only checked when --home was given; whatever paths::homeProblem reports is returned as the
  // refusal.
  if (options.home) return paths::homeProblem(*options.home);
  return std::nullopt;
}

std::string usageLine() {
  return "usage: brimvale-cli [COMMAND] [options]   (brimvale-cli --help for more)\n";
}

std::string programHelp() {
  std::string text =
      "brimvale-cli: how much your AI coding tools have been used, and how close you are to\n"
      "their limits.\n\nusage: brimvale-cli [COMMAND] [options]\n\ncommands:\n";
  for (const Command& c : commands()) {
    std::string name(c.name);
    // Pads each name to 12 columns so the summaries line up; for example, "daily" gets seven
    // spaces.
    name.resize(std::max<size_t>(name.size(), 12), ' ');
    text += "  " + name + std::string(c.summary) + "\n";
  }
  return text + "\n" + kGlobalOptions;
}

// The entry's usage text, then the same global options list as the program's help.
std::string commandHelp(const Command& command) {
  return "usage: brimvale-cli " + std::string(command.usage) + "\n" + kGlobalOptions;
}

}  // namespace brimvale::cli
