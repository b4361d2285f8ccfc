#pragma once
// What the tray application says when it cannot start as usual: no display
// to connect to, a display that cannot be opened, no system tray.

#include <map>
#include <optional>
#include <string>

namespace brimvale {

// The line to print (and exit 1) when no display can be used (see
// displayMissing in platform/qt/qt_startup.h). None when starting can be
// tried.
std::optional<std::string> missingDisplay(int argc, char** argv,
                                          const std::map<std::string, std::string>& environment);
std::optional<std::string> missingDisplay(int argc, char** argv);

// The line printed when the display named cannot be opened.
inline constexpr const char* kDisplayNotOpened =
    "brimvale: the display could not be opened; use brimvale-cli for the figures in a terminal";

// The line printed when the desktop has no system tray.
inline constexpr const char* kNoTrayMessage =
    "brimvale: this desktop has no system tray; the popover is opened without it";

}  // namespace brimvale
