// brimvale-cli: the tray application's figures in a terminal. Reads only.

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "cli/commands.h"

#ifndef BRIMVALE_VERSION
#define BRIMVALE_VERSION "unknown"
#endif

int main(int argc, char** argv) {
  using namespace brimvale::cli;
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::vector<std::string_view> names;
  for (const Command& c : commands()) names.push_back(c.name);

  auto parsed = parseArguments(args, names, commandOwnsOption);
  if (!parsed.options) {
    std::cerr << "brimvale-cli: " << parsed.error << "\n" << usageLine();
    return 2;
  }
  const CliOptions& options = *parsed.options;
  const Command* command = findCommand(options.command);
  if (options.help) {
    std::cout << (options.command.empty() ? programHelp() : commandHelp(*command));
    return 0;
  }
  if (options.version) {
    std::cout << "brimvale-cli " << BRIMVALE_VERSION << "\n";
    return 0;
  }
  for (const std::string& operand : options.operands) {
    if (command->takesOperands || commandOwnsOption(command->name, operand)) continue;
    std::cerr << "brimvale-cli: unknown argument '" << operand << "'\n" << usageLine();
    return 2;
  }
  const char* unused = nullptr;
  if (!command->takesRange && options.since) unused = "--since";
  if (!command->takesRange && options.until) unused = "--until";
  if (!command->takesBreakdown && options.breakdown) unused = "--breakdown";
  if (unused) {
    std::cerr << "brimvale-cli: " << unused << " does not apply to "
              << (options.command.empty() ? "report" : options.command) << "\n"
              << usageLine();
    return 2;
  }
  if (options.home) {
    std::error_code ec;
    if (!std::filesystem::is_directory(*options.home, ec)) {
      std::cerr << "brimvale-cli: --home '" << *options.home << "' "
                << (std::filesystem::exists(*options.home, ec) ? "is not a folder"
                                                               : "does not exist")
                << "\n";
      return 2;
    }
  }
  return command->run(options);
}
