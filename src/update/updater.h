#pragma once
// The self-update controller. It asks the update feed which version is
// current (falling back to the GitHub release of that version for the
// tarball), downloads the release tarball, checks that it holds this very
// application and copies it over the running bundle, then starts the new
// program and asks the application to quit.
//
// The published phase and lastChecked belong to the main loop; the network
// and the bundle replacement run on the background executor and hand their
// results back with MainLoop::post. Nothing is ever replaced when the
// program does not run from an installed bundle (bundle.json beside its bin/).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "model/time_util.h"
#include "net/endpoints.h"
#include "platform/main_loop.h"
#include "platform/observer_list.h"
#include "platform/result.h"
#include "update/installed_bundle.h"
#include "update/update_phase.h"

namespace brimvale {

class HttpClient;

class Updater {
 public:
  // Where the network and the files are, and whom to tell.
  struct Environment {
    Endpoints endpoints;
    std::string tempDir;                       // the system temporary directory by default
    std::chrono::milliseconds timeout{15000};  // feed, release lookup, idle download
    std::uint64_t maxDownloadBytes = std::uint64_t{512} << 20;
  };

  struct Dependencies {
    MainLoop* loop = nullptr;
    BackgroundExecutor* background = nullptr;  // network and bundle replacement
    Environment environment;
    // The bundle the program runs from; nothing when it does not run from one.
    std::optional<InstalledBundle> bundle;
    // Whether a found update is installed without a click ("autoUpdate").
    std::function<bool()> autoInstall;
    std::function<Time()> clock;  // default: system clock
    // Starts the installed bundle's program; default: relaunch().
    std::function<bool(const std::string& bundlePath)> relaunch;
    // Ends the application in order after the relaunch started (main loop).
    std::function<void()> quit;
    std::ostream* log = nullptr;  // default: standard error
  };

  explicit Updater(Dependencies deps);
  // Stops a running download, so quitting does not wait for it; a bundle
  // replacement under way is finished.
  ~Updater();
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  // Published state (main loop).
  const Phase& phase() const { return phase_; }
  const std::optional<Time>& lastChecked() const { return lastChecked_; }
  const std::set<std::string>& autoInstalledTags() const { return autoInstalledTags_; }
  // Observers run on the main loop after the value changed; a download's
  // progress is announced as further Downloading phases.
  int observePhase(std::function<void(const Phase&)> observer) {
    return phaseObservers_.add(std::move(observer));
  }
  void removePhaseObserver(int token) { phaseObservers_.remove(token); }
  int observeLastChecked(std::function<void()> observer) {
    return lastCheckedObservers_.add(std::move(observer));
  }
  void removeLastCheckedObserver(int token) { lastCheckedObservers_.remove(token); }

  // "version" of bundle.json, or "0" when there is no bundle or no version.
  std::string currentVersionText() const;
  std::vector<int64_t> currentVersion() const;

  // Who asked for a check: the user (every outcome is shown) or a timer (a
  // check that reaches no update host leaves the phase as it was).
  enum class CheckKind { asked, automatic };
  // Starts a check unless one is running or an install is under way.
  void check(CheckKind kind = CheckKind::asked);
  // When a check last reached the update host and read its answer.
  const std::optional<Time>& lastSucceeded() const { return lastSucceeded_; }
  // Whether the program runs from an installed bundle (else it is a
  // development build, which the application never checks for).
  bool runsFromBundle() const { return deps_.bundle.has_value(); }
  // Starts downloading and installing unless an install is under way.
  void install(const Release& release);

  // Version text to numbers: "v1.4.2" and "1.4.2-beta" give 1, 4, 2; "1.x"
  // and "" give nothing.
  static std::optional<std::vector<int64_t>> parse(const std::string& text);
  // a newer than b, a missing number counting as 0 (1.4 equals 1.4.0).
  static bool isNewer(const std::vector<int64_t>& a, const std::vector<int64_t>& than);

  // Blocking steps, run on the background executor.
  static Result<Release> fetchLatest(HttpClient& http, const Environment& env);
  static Result<Release> fetchReleaseAsset(HttpClient& http, const Environment& env,
                                           const std::string& tag,
                                           const std::vector<int64_t>& version);
  // Streams url into a fresh file in the temporary directory; progress gets
  // the bytes so far and the announced total (0 when unknown).
  // cancelled is polled while the transfer runs; true stops it.
  static Result<std::string> download(
      HttpClient& http, const Environment& env, const std::string& url,
      const std::function<void(std::uint64_t, std::uint64_t)>& progress = {},
      const std::function<bool()>& cancelled = {});
  // Replaces bundle with the bundle of the same identifier in the tarball;
  // returns the bundle's path. Removes the extraction folder and the
  // tarball whatever happens, and puts the old bundle back when the copy fails.
  static Result<std::string> replaceBundle(const std::string& tarball,
                                           const InstalledBundle& bundle, const Environment& env);
  // Starts /bin/sh -c 'sleep 1; exec "$0"' with the bundle's bin/brimvale;
  // false (logged) when it could not start.
  static bool relaunch(const std::string& bundlePath, std::ostream& log);
  // Runs a tool; its output, or the tool message when it fails.
  static Result<std::string> run(const std::vector<std::string>& argv);

 private:
  struct Shared;
  void setPhase(Phase phase);
  void finishCheck(Result<Release> latest);
  void downloaded(const Release& release, Result<std::string> file);
  void replaced(const Release& release, Result<std::string> bundle);
  void fail(const std::string& message, bool logged);
  std::ostream& log() const;

  Dependencies deps_;
  std::shared_ptr<Shared> shared_;
  Phase phase_ = phase::Idle{};
  std::optional<Time> lastChecked_;
  std::optional<Time> lastSucceeded_;
  CheckKind checkKind_ = CheckKind::asked;
  Phase phaseBeforeCheck_ = phase::Idle{};
  std::set<std::string> autoInstalledTags_;
  ObserverList<const Phase&> phaseObservers_;
  ObserverList<> lastCheckedObservers_;
  // Lets background work that outlives the updater drop its result.
  std::shared_ptr<Updater*> self_;
};

}  // namespace brimvale
