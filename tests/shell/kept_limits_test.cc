// Under the running application: after the usage endpoint answered 429, the
// tray tooltip and the popover still show the windows read before, the
// popover with their age and one line saying that the service asked us to
// wait.

#include <chrono>

#include <gtest/gtest.h>
#include <QLabel>
#include <QSystemTrayIcon>

#include "connections/connection_store.h"
#include "platform/manual_loop.h"
#include "platform/user_defaults.h"
#include "shell/app_delegate.h"
#include "shell/popover_presenter.h"
#include "support/test_env.h"
#include "views/app_context.h"
#include "views/popover_view.h"

namespace brimvale {
namespace {

using namespace std::chrono_literals;

TEST(KeptLimits, AfterA429TheTooltipAndThePopoverStillShowTheWindows) {
  test::TempDir home;
  ManualMainLoop loop;
  ManualExecutor background;
  // The store's clock starts 1000 s before the views' (the system clock), so
  // the first answer is that old when the popover opens.
  Time storeNow = Clock::now() - 1000s;
  const Time firstAnswer = storeNow;
  int asked = 0;
  UsageSources sources;
  sources.claudeCode = [] { return shareEvents({}); };
  sources.claudeLimits = [&]() -> ProbeAnswer<std::vector<LimitWindow>> {
    if (asked++ == 0)
      return std::vector<LimitWindow>{{"5h", "Claude 5 Hour", 0.37, firstAnswer + 3h, {}},
                                      {"7d", "Claude 7 Day", 0.6, firstAnswer + 72h, {}}};
    return {{}, ProbeOutcome{ProbeOutcome::Kind::rateLimited, 1800s}};
  };
  AIConnection c = newConnection(SourceKind::claudeCode);
  c.id = "CLAUDE";
  c.metricKey = "session";
  UserDefaults defaults = UserDefaults::forHome(home.path());
  ConnectionStore(defaults).save({c});

  AppContext::Options options;
  options.home = home.path();
  options.sources = std::move(sources);
  options.endpoints = Endpoints{};
  options.oauthPort = 0;
  options.loop = &loop;
  options.background = &background;
  options.clock = [&] { return storeNow; };
  AppContext context(std::move(options));
  AppDelegate delegate(context, AppDelegate::Options{.showIcons = false});
  delegate.applicationDidFinishLaunching();
  auto drain = [&] {
    loop.runPending();
    while (background.runOne()) loop.runPending();
  };
  drain();
  ASSERT_EQ(asked, 1);
  QSystemTrayIcon* item = delegate.entries().front().item;
  const std::string before = item->toolTip().toStdString();
  EXPECT_EQ(before.rfind("Claude Code — 세션 사용량 37% · ", 0), 0u) << before;

  // "새로고침" 16 s later meets a 429; the next one, 984 s later, waits.
  storeNow += 16s;
  context.store().refresh();
  drain();
  ASSERT_EQ(asked, 2);
  storeNow = Clock::now();
  context.store().refresh();
  drain();
  EXPECT_EQ(asked, 2);

  EXPECT_EQ(item->toolTip().toStdString().rfind("Claude Code — 세션 사용량 37% · ", 0), 0u)
      << item->toolTip().toStdString();
  delegate.openPopover(delegate.entries().front());
  PopoverView* view = delegate.popover().view();
  ASSERT_NE(view, nullptr);
  const UsageSnapshot* shown = view->snapshot();
  ASSERT_NE(shown, nullptr);
  ASSERT_TRUE(shown->limitWindow("5h"));
  EXPECT_EQ(shown->limitWindow("5h")->asOf, firstAnswer);
  const auto* notice = view->findChild<QLabel*>("limitWaitNotice");
  ASSERT_NE(notice, nullptr);
  const std::string text = notice->text().toStdString();
  EXPECT_EQ(text.rfind("서비스가 잠시 기다려 달라고 해 ", 0), 0u) << text;
  EXPECT_NE(text.find("분 후 다시 확인해요"), std::string::npos) << text;
  bool aged = false;
  for (const QLabel* label : view->findChildren<QLabel*>())
    aged |= label->text().contains("5시간 한도") && label->text().contains("분 전 기준");
  EXPECT_TRUE(aged);
}

}  // namespace
}  // namespace brimvale
