/*
 * Drives the updater from the command line. It builds an Updater on a local event loop and
 * background executor, prints each phase the updater reports, and leaves the loop when a phase
 * ends the run. The flow is: check() reports phases to the observer, and an available release
 * posts install() on the loop. run() returns once a handler or the updater's quit stops the loop.
 * A recorded install path then marks success.
 */
#include "cli/update_command.h"

#include <unistd.h>

#include <iostream>

#include "net/endpoints.h"
#include "platform/event_loop.h"
#include "platform/paths.h"
#include "update/installed_bundle.h"
#include "update/updater.h"

namespace brimvale::cli {

namespace {

// midLine marks an unfinished progress line written with a carriage return, so the next full line
// first moves to a new line.
struct Printer {
  bool terminal = isatty(STDOUT_FILENO) != 0;
  int lastPercent = -1;
  bool midLine = false;

  void line(const std::string& text) {
    if (midLine) std::cout << "\n";
    midLine = false;
    std::cout << text << "\n" << std::flush;
  }

  void progress(const Release& release, double share) {
    // A negative share means the size is unknown; runUpdate prints a plain line for that case
    // instead.
    if (share < 0) return;
    const int percent = static_cast<int>(share * 100 + 0.5);
    // A terminal gets every step on one line; a log gets one line per tenth.
    if (percent == lastPercent || (!terminal && percent / 10 == lastPercent / 10)) return;
    lastPercent = percent;
    const std::string text = "Downloading " + release.versionText() + ": " +
                             std::to_string(percent) + "%";
    if (terminal) {
      std::cout << "\r" << text << std::flush;
      midLine = true;
    } else {
      line(text);
    }
  }
};

}  // namespace

int runUpdate(bool checkOnly) {
  EventLoop loop;
  ThreadExecutor background;
  std::optional<std::string> installedAt;
  Updater::Dependencies deps;
  deps.loop = &loop;
  deps.background = &background;
  deps.environment.endpoints = Endpoints::fromEnvironment();
  deps.bundle = InstalledBundle::forProgram(paths::runningProgram());
  // Installing from a terminal does not start the tray application.
  deps.relaunch = [&installedAt](const std::string& path) {
    installedAt = path;
    return true;
  };
  deps.quit = [&loop] { loop.quit(); };
  Updater updater(std::move(deps));

  Printer print;
  // Starts as failure, so a loop that ends without a deciding phase exits with 1.
  int status = 1;
  updater.observePhase([&](const Phase& phase) {
    if (std::holds_alternative<phase::Checking>(phase)) {
      print.line("Checking for updates (installed version " + updater.currentVersionText() +
                 ")…");
    } else if (std::holds_alternative<phase::UpToDate>(phase)) {
      print.line("Up to date.");
      status = 0;
      loop.quit();
    } else if (const auto* available = std::get_if<phase::Available>(&phase)) {
      print.line("Update available: " + available->release.versionText() + " (" +
                 available->release.tag + ")");
      if (checkOnly) {
        status = 0;
        loop.quit();
      } else {
        // Posted: the updater finishes announcing this phase first.
        loop.post([&updater, release = available->release] { updater.install(release); });
      }
    } else if (const auto* downloading = std::get_if<phase::Downloading>(&phase)) {
      if (downloading->progress < 0) {
        print.line("Downloading " + downloading->release.versionText() + "…");
      } else {
        print.progress(downloading->release, downloading->progress);
      }
    } else if (const auto* installing = std::get_if<phase::Installing>(&phase)) {
      print.line("Installing " + installing->release.versionText() + "…");
    } else if (const auto* failed = std::get_if<phase::Failed>(&phase)) {
      print.line(failed->message);
      status = 1;
      loop.quit();
    }
  });
  updater.check();
  loop.run();
  // A recorded install counts as success whatever status the phases left.
  if (installedAt) {
    print.line("Installed in " + *installedAt + ". Start brimvale again to use the new version.");
    status = 0;
  }
  return status;
}

}  // namespace brimvale::cli
