#pragma once
// What can stop a Qt program before it shows anything, so the program can say
// so in one clear line on standard error instead of Qt's abort: no display to
// connect to, or a platform plugin that cannot start on the display named.

#include <map>
#include <optional>
#include <string>

namespace brimvale {

// Whether the Qt platform the program would start on needs a display and none
// is named: no DISPLAY and no WAYLAND_DISPLAY, and neither "-platform" nor
// QT_QPA_PLATFORM picks a platform that draws without one (offscreen,
// minimal, vnc, ...).
bool displayMissing(int argc, char** argv, const std::map<std::string, std::string>& environment);
bool displayMissing(int argc, char** argv);

// While it lives, a fatal Qt message (the platform plugin failing to connect
// to the display named) prints `fatalLine` and ends the process with status 1
// instead of aborting; the other messages Qt prints meanwhile are held back
// and printed when start-up succeeded. One at a time.
class StartupGuard {
 public:
  explicit StartupGuard(std::string fatalLine);
  ~StartupGuard();  // puts back the previous message handler, prints what was held
  StartupGuard(const StartupGuard&) = delete;
  StartupGuard& operator=(const StartupGuard&) = delete;
};

}  // namespace brimvale
