/*
 * Checks that AppEvents turns each change in a UsageStore and an AccountAuth into its own Qt
 * signal, and only after the new value is readable. The fixture puts both objects on a manual main
 * loop and a manual background executor, so a test decides when work runs: background.runOne runs
 * one queued background job, and loop.runPending delivers what it published. Every AppEvents
 * signal appends its name to seen, so tests compare the exact names and their order. The last test
 * checks that destroying the bridge silences it while the store and account keep working.
 */
#include "views/app_events.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "collection/usage_store.h"
#include "connections/connection_store.h"
#include "limits/account_auth.h"
#include "limits/account_token_store.h"
#include "platform/manual_loop.h"
#include "platform/url_opener.h"
#include "platform/user_defaults.h"
#include "support/test_env.h"

namespace brimvale {
namespace {

// Opens nothing and reports success, so AccountAuth never needs a real browser.
struct NoBrowser : UrlOpener {
  bool open(const std::string&) override { return true; }
};

// A store and an account controller on a manual loop, and the names of the
// signals their changes became, in order.
class AppEventsTest : public ::testing::Test {
 protected:
  // Members are initialised in declaration order: home, then defaults built from its path, then
  // connections built from defaults.
  AppEventsTest() : defaults(UserDefaults::forHome(home.path())), connections(defaults) {
    UsageStore::Dependencies deps;
    deps.loop = &loop;
    deps.background = &background;
    deps.connections = &connections;
    deps.home = home.path();
    deps.writeExchangeFiles = false;
    store = std::make_unique<UsageStore>(std::move(deps));
    AccountAuth::Dependencies account;
    account.loop = &loop;
    account.background = &background;
    account.opener = &browser;
    account.home = home.path();
    account.port = 0;
    auth = std::make_unique<AccountAuth>(std::move(account));
    // events keeps *store and the auth pointer. Because it is declared last, it is destroyed
    // before both of them.
    events = std::make_unique<AppEvents>(*store, auth.get());
    // Each signal paired with the name it records. A signal left out of this table never shows up
    // in seen, so no order check can catch it.
    const std::pair<void (AppEvents::*)(), const char*> names[] = {
        {&AppEvents::connectionsChanged, "connections"}, {&AppEvents::snapshotsChanged, "snapshots"},
        {&AppEvents::combinedChanged, "combined"},       {&AppEvents::billingChanged, "billing"},
        {&AppEvents::lastErrorChanged, "lastError"},     {&AppEvents::lastRefreshChanged, "lastRefresh"},
        {&AppEvents::accountChanged, "account"}};
    // The init-capture copies the name pointer into each lambda.
    for (const auto& [signal, name] : names)
      QObject::connect(events.get(), signal, [this, name = name] { seen.emplace_back(name); });
  }

  test::TempDir home;
  ManualMainLoop loop;
  ManualExecutor background;
  NoBrowser browser;
  UserDefaults defaults;
  ConnectionStore connections;
  std::unique_ptr<UsageStore> store;
  std::unique_ptr<AccountAuth> auth;
  std::unique_ptr<AppEvents> events;
  std::vector<std::string> seen;
};

TEST_F(AppEventsTest, EachPublishedChangeBecomesItsSignalAfterTheValueIsSet) {
  size_t countSeen = 0;
  // Reads the store inside the handler. A count of 1 proves the connection was already stored when
  // connectionsChanged fired.
  QObject::connect(events.get(), &AppEvents::connectionsChanged,
                   [&] { countSeen = store->connections().size(); });
  store->addConnection(SourceKind::codex, RGBColor{0.2, 0.4, 0.6});
  EXPECT_EQ(countSeen, 1u);

  EXPECT_EQ(seen, std::vector<std::string>{"connections"});

  seen.clear();
  // Adding a connection queued one background job. Running it and then the main loop publishes its
  // result.
  ASSERT_TRUE(background.runOne());
  loop.runPending();  // one publication: every field, in the order the store sets them
  EXPECT_EQ(seen, (std::vector<std::string>{"snapshots", "combined", "billing", "lastError",
                                            "lastRefresh"}));

  seen.clear();
  // The account signal comes straight from disconnect, without a loop run.
  auth->disconnect();
  EXPECT_EQ(seen, std::vector<std::string>{"account"});
}

TEST_F(AppEventsTest, NothingIsEmittedOnceTheBridgeIsGone) {
  // Only the bridge goes; the store and auth stay and go through a full refresh, with background
  // jobs run until none is left.
  events.reset();
  store->addConnection(SourceKind::codex, RGBColor{0.2, 0.4, 0.6});
  while (background.runOne()) loop.runPending();
  auth->disconnect();
  EXPECT_TRUE(seen.empty());
}

}  // namespace
}  // namespace brimvale
