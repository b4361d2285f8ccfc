#pragma once
// brimvale-cli's commands. Adding a command is one entry in commands().

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_options.h"

namespace brimvale::cli {

struct Command {
  std::string_view name;
  std::string_view summary;  // one line for the program's help
  std::string_view usage;    // the command's own help, after "usage: brimvale-cli "
  bool takesOperands = false;
  bool takesRange = false;      // --since, --until
  bool takesBreakdown = false;  // --breakdown
  int (*run)(const CliOptions& options);
  std::vector<std::string_view> ownOptions = {};  // e.g. "--check": handed over as operands
};

const std::vector<Command>& commands();
const Command* findCommand(std::string_view name);  // "" is the default report

// Whether the command takes the option itself (parseArguments' ownsOption).
bool commandOwnsOption(std::string_view command, std::string_view option);

// Why the options cannot run the command (a word or option it does not take,
// a --home that is not a folder), one line naming the argument; nothing when
// they can.
std::optional<std::string> refusal(const Command& command, const CliOptions& options);

// The program's help (usage, commands, global options) and one command's.
std::string programHelp();
std::string commandHelp(const Command& command);
// The short reminder after an argument error.
std::string usageLine();

}  // namespace brimvale::cli
