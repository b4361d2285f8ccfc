#pragma once
// What can stop the tray application before it shows anything, turned into
// one clear line on standard error instead of Qt's abort: no display to
// connect to, a platform plugin that cannot start, no system tray.

#include <map>
#include <optional>
#include <string>

namespace brimvale {

// The line to print (and exit 1) when the Qt platform the program would use
// needs a display and none is named: no DISPLAY and no WAYLAND_DISPLAY, and
// neither "-platform" nor QT_QPA_PLATFORM picks a platform that draws without
// one (offscreen, minimal, vnc, ...). None when starting can be tried.
std::optional<std::string> missingDisplay(int argc, char** argv,
                                          const std::map<std::string, std::string>& environment);
std::optional<std::string> missingDisplay(int argc, char** argv);

// While it lives, a fatal Qt message (the platform plugin failing to connect
// to the display named) prints one line naming brimvale-cli and ends the
// process with status 1 instead of aborting; the other messages Qt prints
// meanwhile are held back and printed when start-up succeeded.
class StartupGuard {
 public:
  StartupGuard();
  ~StartupGuard();  // puts back the previous message handler, prints what was held
  StartupGuard(const StartupGuard&) = delete;
  StartupGuard& operator=(const StartupGuard&) = delete;
};

// The line printed when the desktop has no system tray.
inline constexpr const char* kNoTrayMessage =
    "brimvale: this desktop has no system tray; the popover is opened without it";

}  // namespace brimvale
