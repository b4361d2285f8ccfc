/*
 * Turns the platform's display check into the one line main prints before ending with status 1.
 */
#include "shell/startup_checks.h"

#include "platform/qt/qt_startup.h"

namespace brimvale {
namespace {

constexpr const char* kNoDisplay =
    "brimvale: no display to show the tray application on; "
    "use brimvale-cli for the figures in a terminal";

}  // namespace

// Lets callers pass their own environment; both overloads give the same text.
std::optional<std::string> missingDisplay(int argc, char** argv,
                                          const std::map<std::string, std::string>& environment) {
  if (!displayMissing(argc, argv, environment)) return std::nullopt;
  return std::string(kNoDisplay);
}

std::optional<std::string> missingDisplay(int argc, char** argv) {
  if (!displayMissing(argc, argv)) return std::nullopt;
  return std::string(kNoDisplay);
}

}  // namespace brimvale
