#include "platform/qt/qt_startup.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include <QString>
#include <QtGlobal>

namespace brimvale {
namespace {

// Platforms that draw without a display server.
bool drawsWithoutDisplay(std::string_view platform) {
  platform = platform.substr(0, platform.find(':'));  // "offscreen:size=..." etc.
  for (std::string_view name : {"offscreen", "minimal", "minimalegl", "vnc", "linuxfb", "eglfs"})
    if (platform == name) return true;
  return false;
}

// The guard's state: Qt's message handler is a plain function.
std::string fatal;
std::vector<std::string> held;
QtMessageHandler previous = nullptr;

void onMessage(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtFatalMsg) {
    // Qt's own advice ("reinstalling the application may fix this") misleads.
    std::fprintf(stderr, "%s\n", fatal.c_str());
    std::fflush(stderr);
    ::_exit(1);
  }
  held.push_back(message.toStdString());
}

}  // namespace

bool displayMissing(int argc, char** argv, const std::map<std::string, std::string>& environment) {
  auto env = [&](const char* key) -> std::string {
    auto it = environment.find(key);
    return it == environment.end() ? std::string() : it->second;
  };
  std::string platform = env("QT_QPA_PLATFORM");
  for (int i = 1; i + 1 < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "-platform" || arg == "--platform") platform = argv[i + 1];
  }
  if (!platform.empty()) {
    // A list ("wayland;xcb") is tried in order; one entry that needs no
    // display is enough.
    size_t start = 0;
    while (start <= platform.size()) {
      size_t end = platform.find(';', start);
      if (end == std::string::npos) end = platform.size();
      if (drawsWithoutDisplay(std::string_view(platform).substr(start, end - start))) return false;
      start = end + 1;
    }
  }
  return env("DISPLAY").empty() && env("WAYLAND_DISPLAY").empty();
}

bool displayMissing(int argc, char** argv) {
  std::map<std::string, std::string> environment;
  for (const char* key : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
    if (const char* value = std::getenv(key)) environment[key] = value;
  return displayMissing(argc, argv, environment);
}

StartupGuard::StartupGuard(std::string fatalLine) {
  fatal = std::move(fatalLine);
  previous = qInstallMessageHandler(onMessage);
}

StartupGuard::~StartupGuard() {
  qInstallMessageHandler(previous);
  for (const std::string& message : held) std::fprintf(stderr, "%s\n", message.c_str());
  held.clear();
}

}  // namespace brimvale
