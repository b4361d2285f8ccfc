#pragma once
// brimvale-cli's command line: one command word and options that may stand
// before or after it.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "connections/ai_connection.h"
#include "model/time_util.h"

namespace brimvale::cli {

struct CliOptions {
  std::string command;                // empty: the default report
  // Words after the command, and the command's own options (see parseArguments).
  std::vector<std::string> operands;
  std::vector<SourceKind> sources;    // empty: saved connections, else available tools
  std::optional<std::string> home;
  bool json = false;
  bool offline = false;
  bool breakdown = false;
  bool noColor = false;
  bool help = false;
  bool version = false;
  std::optional<Time> now;
  std::optional<std::string> since;  // local day keys, both ends included
  std::optional<std::string> until;
};

struct ParseResult {
  std::optional<CliOptions> options;
  std::string error;  // one line naming the argument, when options is absent
};

// `commands`: the command words; the first word that is one of them is the
// command, later words are its operands. An option after the command that
// `ownsOption(command, option)` accepts is left to the command, as an operand.
ParseResult parseArguments(
    const std::vector<std::string>& args, const std::vector<std::string_view>& commands,
    const std::function<bool(std::string_view, std::string_view)>& ownsOption = {});

// "claude", "claude-code", "codex", "gemini", "gjc", "cursor", "grok" and the
// stored names ("claudeCode", ...), in any letter case.
std::optional<SourceKind> sourceFromName(std::string_view name);
extern const char* const kSourceNames;  // the accepted names, for messages

// An ISO 8601 time with a zone, or a plain "YYYY-MM-DD": the last second of
// that local day.
std::optional<Time> parseNowArgument(std::string_view text);

}  // namespace brimvale::cli
