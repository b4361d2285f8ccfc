#pragma once
// Everything the tray application keeps for the life of the process, built
// once at start in dependency order and taken down in reverse: the main loop,
// the background executor, the user defaults, the connection store, the icon
// store, the usage store, the account controller, the updater, the login
// item and the Qt signals of their changes. The shell and the views are handed this context instead
// of building any of it.
//
// The loop and the executor may come from outside (tests pass a manual loop
// and executor); otherwise the context runs on Qt's event loop and one
// background thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "collection/usage_store.h"
#include "connections/connection_store.h"
#include "limits/account_auth.h"
#include "net/endpoints.h"
#include "platform/login_item.h"
#include "platform/main_loop.h"
#include "platform/url_opener.h"
#include "platform/user_defaults.h"
#include "platform/write_problems.h"
#include "update/updater.h"
#include "views/app_events.h"
#include "views/icon_store.h"

namespace brimvale {

class AppContext {
 public:
  struct Options {
    std::string home;                                  // the real home, or the one the user named
    std::optional<UsageSources> sources;               // default: the real readers and probes
    std::optional<Endpoints> endpoints;                // default: Endpoints::fromEnvironment()
    MainLoop* loop = nullptr;                          // default: Qt's event loop
    BackgroundExecutor* background = nullptr;          // default: one background thread
    std::function<Time()> clock;                       // the store's; default: the system clock
    UrlOpener* opener = nullptr;                       // default: xdg-open
    int oauthPort = OAuthCallbackServer::defaultPort;  // 0: any free port (tests)
    // The running program: the updater replaces the bundle it runs from and
    // the login item starts it. Default: this process's program.
    std::optional<std::string> program;
    // Ends the application once the updater's relaunch started; default:
    // quitting Qt's event loop.
    std::function<void()> quit;
  };

  explicit AppContext(Options options);
  ~AppContext();
  AppContext(const AppContext&) = delete;
  AppContext& operator=(const AppContext&) = delete;

  const std::string& home() const { return home_; }
  const Endpoints& endpoints() const { return endpoints_; }
  MainLoop& loop() { return *loop_; }
  BackgroundExecutor& background() { return *background_; }
  UrlOpener& opener() { return *opener_; }
  // The login's browser opener, which tells whether the browser started.
  ReportingUrlOpener& browser() { return browser_; }
  // The writes of settings, photos and exchange files that failed.
  WriteProblems& writes() { return writes_; }
  UserDefaults& defaults() { return defaults_; }
  ConnectionStore& connectionStore() { return connectionStore_; }
  IconStore& icons() { return icons_; }
  UsageStore& store() { return *store_; }
  AccountAuth& account() { return *account_; }
  Updater& updater() { return *updater_; }
  const LoginItem& loginItem() const { return loginItem_; }
  AppEvents& events() { return *events_; }

 private:
  std::string home_;
  Endpoints endpoints_;
  // Owned only when not given; declared first so they outlive every user.
  std::unique_ptr<MainLoop> ownLoop_;
  std::unique_ptr<BackgroundExecutor> ownBackground_;
  // Downloads run on a thread of their own, so a long one never holds up a
  // refresh cycle.
  std::unique_ptr<BackgroundExecutor> ownUpdateBackground_;
  std::unique_ptr<UrlOpener> ownOpener_;
  MainLoop* loop_;
  BackgroundExecutor* background_;
  BackgroundExecutor* updateBackground_;
  UrlOpener* opener_;
  ReportingUrlOpener browser_;
  WriteProblems writes_;
  UserDefaults defaults_;
  ConnectionStore connectionStore_;
  IconStore icons_;
  LoginItem loginItem_;
  // The stores submit to the executor and post to the loop, so they go first.
  std::unique_ptr<UsageStore> store_;
  std::unique_ptr<AccountAuth> account_;
  std::unique_ptr<Updater> updater_;
  std::unique_ptr<AppEvents> events_;
};

}  // namespace brimvale
