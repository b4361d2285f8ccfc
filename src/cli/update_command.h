#pragma once
// "brimvale-cli update [--check] [--home DIR]": the tray application's
// updater without the tray. Prints each phase as it changes (the percentage
// while downloading) and ends with the final one.

#include <string>
#include <vector>

namespace brimvale::cli {

extern const char* const kUpdateUsage;

// args after "update"; 0 when up to date, when --check found a release, or
// when the release was installed; 1 when the check or the install failed;
// 2 on a usage error.
int runUpdate(const std::vector<std::string>& args);

}  // namespace brimvale::cli
