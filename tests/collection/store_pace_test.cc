// The store keeps each window's readings between cycles and publishes the
// pace they give with the snapshots.

#include <gtest/gtest.h>

#include "collection/usage_store.h"
#include "connections/connection_store.h"
#include "platform/manual_loop.h"
#include "platform/user_defaults.h"
#include "support/test_env.h"

namespace brimvale {
namespace {

using std::chrono::hours;
using std::chrono::minutes;

TEST(StorePace, ComesFromTheReadingsOfTheLastHour) {
  const Time kNow = *parseISO8601("2026-06-10T12:00:00Z");
  const Time reset = kNow + hours(2);  // the window began three hours before kNow
  test::TempDir home;
  UserDefaults defaults = UserDefaults::forHome(home.path());
  ConnectionStore connections{defaults};
  AIConnection claude = newConnection(SourceKind::claudeCode);
  connections.save({claude});

  ManualMainLoop loop;
  ManualExecutor background;
  Time now = kNow - minutes(60);
  double used = 0.5;
  UsageStore::Dependencies deps;
  deps.loop = &loop;
  deps.background = &background;
  deps.connections = &connections;
  deps.home = home.path();
  deps.writeExchangeFiles = false;
  deps.clock = [&] { return now; };
  deps.sources.claudeLimits = [&] {
    return std::vector<LimitWindow>{{"5h", "Claude 5 Hour", used, reset, std::nullopt}};
  };
  UsageStore store(std::move(deps));
  auto cycle = [&] {
    while (background.runOne()) loop.runPending();
    loop.runPending();
  };
  cycle();
  // One reading: the average since the window began (0.5 in two hours).
  ASSERT_TRUE(store.paces().count(claude.id));
  EXPECT_EQ(store.paces().at(claude.id).at("5h").projectedFullAt, kNow + hours(1));

  now = kNow;
  used = 0.7;
  store.refresh();
  cycle();
  // 0.2 in the last hour: full 90 minutes from now (the average since the
  // window began, 0.7 in three hours, would say 77 minutes).
  const WindowPace& pace = store.paces().at(claude.id).at("5h");
  EXPECT_EQ(pace.projectedFullAt, kNow + minutes(90));
  EXPECT_DOUBLE_EQ(pace.elapsedFraction, 0.6);
  EXPECT_DOUBLE_EQ(pace.usedFraction, 0.7);
}

}  // namespace
}  // namespace brimvale
