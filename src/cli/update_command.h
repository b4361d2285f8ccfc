#pragma once
// "brimvale-cli update [--check]": the tray application's updater without the
// tray. Prints each phase as it changes (the percentage while downloading)
// and ends with the final one.

namespace brimvale::cli {

// 0 when up to date, when checkOnly found a release, or when the release was
// installed; 1 when the check or the install failed.
int runUpdate(bool checkOnly);

}  // namespace brimvale::cli
