#pragma once
// Starting other programs: a tool whose output is collected, or a program
// left running on its own.

#include <optional>
#include <string>
#include <vector>

namespace brimvale {

struct ToolRun {
  std::optional<std::string> startError;  // set when the program could not start
  int exitStatus = -1;                    // -1 when it did not exit normally
  std::string output;                     // standard output and error, interleaved
};

// Runs argv[0] (an absolute path) with the arguments, standard input empty,
// standard output and error into one captured stream, and waits for it.
// Output beyond 1 MiB is read and dropped.
ToolRun runTool(const std::vector<std::string>& argv);

// Starts argv[0] in a session of its own, standard input empty, and does not
// wait for it (a helper thread reaps it). Nothing when started, else why not.
std::optional<std::string> spawnDetached(const std::vector<std::string>& argv);

}  // namespace brimvale
