// brimvale-cli: the tray application's figures in a terminal. Reads only, but for
// "update", which replaces the installed bundle it runs from.

#include <iostream>
#include <string>
#include <vector>

#include "cli/commands.h"

#ifndef BRIMVALE_VERSION
// --version prints "unknown" when the build does not define BRIMVALE_VERSION.
#define BRIMVALE_VERSION "unknown"
#endif

int main(int argc, char** argv) {
  using namespace brimvale::cli;
  // The command names come from commands(), so the parser recognises exactly the registered
  // commands.
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::vector<std::string_view> names;
  for (const Command& c : commands()) names.push_back(c.name);

  auto parsed = parseArguments(args, names, commandOwnsOption);
  // A parse failure exits with status 2 and the usage line, before help or version are looked at.
  if (!parsed.options) {
    std::cerr << "brimvale-cli: " << parsed.error << "\n" << usageLine();
    return 2;
  }
  const CliOptions& options = *parsed.options;
  const Command* command = findCommand(options.command);
  // Help wins over version; with no command named it prints the program's help rather than a
  // command's.
  if (options.help) {
    std::cout << (options.command.empty() ? programHelp() : commandHelp(*command));
    return 0;
  }
  if (options.version) {
    std::cout << "brimvale-cli " << BRIMVALE_VERSION << "\n";
    return 0;
  }
  // refusal gives the reason these options are rejected for this command, which also exits with
  // status 2.
  if (auto problem = refusal(*command, options)) {
    std::cerr << "brimvale-cli: " << *problem << "\n" << usageLine();
    return 2;
  }
  // The command's return value becomes the process exit status.
  return command->run(options);
}
