// Under the running application, with the real readers and the real folder
// watcher: a reply Claude Code appends to its log shows in the tray icon's
// tooltip within seconds, long before the periodic refresh.

#include <chrono>
#include <fstream>

#include <QSystemTrayIcon>
#include <gtest/gtest.h>

#include "connections/connection_store.h"
#include "gui_support/wait.h"
#include "model/time_util.h"
#include "platform/user_defaults.h"
#include "shell/app_delegate.h"
#include "views/app_context.h"
#include "support/test_env.h"

namespace brimvale {
namespace {

std::string reply(const std::string& id, Time ts, double cost) {
  return "{\"type\":\"assistant\",\"timestamp\":\"" + formatISO8601(ts) +
         "\",\"costUSD\":" + std::to_string(cost) + ",\"message\":{\"id\":\"" + id +
         "\",\"model\":\"claude-sonnet-4-5\",\"usage\":{\"input_tokens\":100,\"output_tokens\":50}}}\n";
}

TEST(RecordWatch, AnAppendedReplyReachesTheTooltipWithinThreeSeconds) {
  test::TempDir home;
  const Time now = Clock::now();
  // Yesterday's reply sets the best day; today has nothing yet: 0 %.
  const std::string log = home.write(".claude/projects/p/session.jsonl",
                                     reply("msg_1", now - std::chrono::hours(30), 4.0));
  AIConnection c;
  c.id = "CLAUDE";
  c.source = SourceKind::claudeCode;
  c.name = "Claude";
  c.colorHex = "D97757";
  c.metricKey = "today";
  c.iconKey = "auto";
  UserDefaults defaults = UserDefaults::forHome(home.path());
  ConnectionStore(defaults).save({c});

  // The real readers (probes offline), Qt's loop, a background thread.
  AppContext::Options options;
  options.home = home.path();
  options.sources = defaultSources(SourceOptions{home.path(), true, {}});
  options.endpoints = Endpoints{};
  options.oauthPort = 0;
  AppContext context(std::move(options));
  AppDelegate delegate(context, AppDelegate::Options{.showIcons = false});
  delegate.applicationDidFinishLaunching();
  ASSERT_EQ(delegate.entries().size(), 1u);
  QSystemTrayIcon* item = delegate.entries().front().item;
  ASSERT_TRUE(test::processEventsUntil([&] { return item->toolTip().endsWith(" 0%"); }))
      << item->toolTip().toStdString();
  // Let the start-up cycles finish before the change.
  ASSERT_TRUE(test::processEventsUntil([&] { return !context.store().refreshInFlight(); }));

  // A reply of half yesterday's cost, written now.
  const auto written = std::chrono::steady_clock::now();
  std::ofstream(log, std::ios::app) << reply("msg_2", Clock::now(), 2.0);
  const bool seen = test::processEventsUntil([&] { return item->toolTip().endsWith(" 50%"); },
                                             std::chrono::seconds(3));
  const auto took = std::chrono::steady_clock::now() - written;
  EXPECT_TRUE(seen) << item->toolTip().toStdString() << " after "
                    << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
}

}  // namespace
}  // namespace brimvale
