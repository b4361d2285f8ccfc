/*
 * Wires the application's parts together in the constructor. The loop, the executors and the
 * opener are taken from Options or made and owned here. The usage store, the account controller
 * and the updater are then built from dependency structs that point at them. Last comes the
 * AppEvents that observes all three, and the destructor takes these heap-built parts down in the
 * opposite order.
 */
#include "views/app_context.h"

#include <QCoreApplication>
#include "model/snapshot_io.h"

#include "platform/event_loop.h"
#include "platform/paths.h"
#include "platform/qt/qt_main_loop.h"
#include "update/installed_bundle.h"

namespace brimvale {

namespace {

// Returns the given object as it is, or makes a Default, keeps it in owned and returns it; owned
// stays empty when an object was given. Default must derive from T.
template <typename T, typename Default>
T* givenOr(T* given, std::unique_ptr<T>& owned) {
  if (given) return given;
  owned = std::make_unique<Default>();
  return owned.get();
}

}  // namespace

AppContext::AppContext(Options options)
    : home_(std::move(options.home)),
      endpoints_(options.endpoints ? *options.endpoints : Endpoints::fromEnvironment()),
      loop_(givenOr<MainLoop, QtMainLoop>(options.loop, ownLoop_)),
      background_(givenOr<BackgroundExecutor, ThreadExecutor>(options.background, ownBackground_)),
      // Given executors (tests) run the updater's work too.
      updateBackground_(options.background ? options.background
                                           : givenOr<BackgroundExecutor, ThreadExecutor>(
                                                 nullptr, ownUpdateBackground_)),
      opener_(givenOr<UrlOpener, XdgUrlOpener>(options.opener, ownOpener_)),
      browser_(*opener_),
      defaults_(UserDefaults::forHome(home_)),
      connectionStore_(defaults_),
      icons_(SnapshotIO::directory(home_)),
      loginItem_(home_, options.program.value_or(paths::runningProgram())) {
  UsageStore::Dependencies store;
  store.loop = loop_;
  store.background = background_;
  store.connections = &connectionStore_;
  store.home = home_;
  store.writes = &writes_;
  store.sources = options.sources ? std::move(*options.sources)
                                  : defaultSources(SourceOptions{home_, false, options.clock});
  store.clock = options.clock;
  // A reply a tool writes shows up within seconds, not at the next tick.
  store.watchRecords = true;
  store_ = std::make_unique<UsageStore>(std::move(store));

  AccountAuth::Dependencies account;
  account.loop = loop_;
  account.background = background_;
  account.opener = &browser_;
  account.home = home_;
  account.endpoints = endpoints_;
  account.port = options.oauthPort;
  account_ = std::make_unique<AccountAuth>(std::move(account));

  Updater::Dependencies update;
  update.loop = loop_;
  update.background = updateBackground_;
  update.environment.endpoints = endpoints_;
  update.bundle = InstalledBundle::forProgram(options.program.value_or(paths::runningProgram()));
  // The setting is read each time the updater asks, so turning autoUpdate on or off applies to the
  // next found update without rebuilding the updater. The captured context outlives the updater,
  // which the destructor resets first.
  update.autoInstall = [this] { return defaults_.boolean("autoUpdate", false); };
  update.quit = options.quit ? std::move(options.quit) : [] { QCoreApplication::quit(); };
  updater_ = std::make_unique<Updater>(std::move(update));

  // Built last because it registers observers on the store, the account controller and the
  // updater. watch() then adds the write problems and the browser opener, members that outlive
  // events_.
  events_ = std::make_unique<AppEvents>(*store_, account_.get(), updater_.get());
  events_->watch(writes_, browser_);
}

AppContext::~AppContext() {
  // Reverse order of building, spelled out because the members are pointers.
  events_.reset();
  updater_.reset();
  account_.reset();
  store_.reset();
}

}  // namespace brimvale
