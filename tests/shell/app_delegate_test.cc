/*
 * Tests for the tray shell: one tray item per saved connection, or a placeholder item when there
 * are none. The fixture writes connections into a temporary home through `UserDefaults` and
 * `ConnectionStore` before launch. `launchWith` then builds an `AppContext` from the options and
 * an `AppDelegate` with icons hidden, and calls `applicationDidFinishLaunching`. Tests that pass
 * the fixture's `ManualMainLoop` and `ManualExecutor` step each background cycle, posted task and
 * timer by hand, so the tooltips, updater phase and request counts can be checked between steps.
 * The other tests wait with `processEventsUntil`.
 */
#include "shell/app_delegate.h"

#include <atomic>
#include <chrono>

#include <gtest/gtest.h>
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>

#include "connections/connection_store.h"
#include "gui_support/wait.h"
#include "platform/atomic_file.h"
#include "platform/login_item.h"
#include "platform/manual_loop.h"
#include "platform/user_defaults.h"
#include "support/loopback_server.h"
#include "support/test_env.h"
#include "views/lifetime_stats_view.h"

namespace brimvale {
namespace {

// Builds a saved connection whose name is the source's default name, so tooltips and window titles
// in these tests begin with it.
AIConnection saved(std::string id, SourceKind source, std::string metric) {
  AIConnection c;
  c.id = std::move(id);
  c.source = source;
  c.name = std::string(defaultName(source));
  c.colorHex = "34C759";
  c.metricKey = std::move(metric);
  c.iconKey = "auto";
  return c;
}

// A home with saved connections and sources that report one event of today.
class AppDelegateTest : public ::testing::Test {
 protected:
  void saveConnections(const std::vector<AIConnection>& list) {
    // Goes through the same defaults file the context reads at launch, so the store starts with
    // this list in this order.
    UserDefaults defaults = UserDefaults::forHome(home.path());
    ConnectionStore(defaults).save(list);
  }

  // Sources that report one event of today.
  static UsageSources oneEventToday() {
    UsageSources sources;
    sources.claudeCode = [] {
      UsageEvent e;
      e.ts = std::chrono::system_clock::now();
      e.model = "claude-sonnet-4";
      e.tokens = 1000;
      e.cost = 2.5;
      e.provider = "anthropic";
      return shareEvents({e});
    };
    return sources;
  }

  // Launches with the real event loop and sources that report one event of today.
  std::unique_ptr<AppDelegate> launch() {
    AppContext::Options options;
    options.sources = oneEventToday();
    return launchWith(std::move(options));
  }

  std::unique_ptr<AppDelegate> launchWith(AppContext::Options options) {
    options.home = home.path();
    // Endpoints are always present, so each test talks only to the endpoints it sets.
    if (!options.endpoints) options.endpoints = Endpoints{};
    options.oauthPort = 0;
    context = std::make_unique<AppContext>(std::move(options));
    // Icons are not shown, so no test puts anything in the desktop's tray.
    auto delegate =
        std::make_unique<AppDelegate>(*context, AppDelegate::Options{.showIcons = false});
    delegate->applicationDidFinishLaunching();
    return delegate;
  }

  static std::vector<std::string> ids(const AppDelegate& d) {
    std::vector<std::string> out;
    // The placeholder entry has the empty id.
    for (const auto& e : d.entries()) out.push_back(e.connectionID);
    return out;
  }

  static std::string tooltip(const AppDelegate::Entry& e) {
    return e.item->toolTip().toStdString();
  }

  test::TempDir home;
  // These are declared before `context`, so they are destroyed after it. Tests hand them to the
  // context by pointer, and the context must not outlive them.
  ManualMainLoop loop;
  ManualExecutor background;
  std::unique_ptr<AppContext> context;  // outlives the delegate of each test
};

TEST_F(AppDelegateTest, WithoutConnectionsOnePlaceholderItemIsShown) {
  auto d = launch();
  // With no saved connection there is still exactly one item, whose menu lacks the combined
  // statistics.
  ASSERT_EQ(ids(*d), std::vector<std::string>{""});
  const auto& entry = d->entries().front();
  EXPECT_EQ(tooltip(entry), "Brimvale — 클릭해서 AI를 연결하세요");
  EXPECT_FALSE(entry.item->icon().isNull());

  std::vector<std::string> titles;
  for (QAction* a : entry.menu->actions())
    titles.push_back(a->isSeparator() ? "|" : a->text().toStdString());
  EXPECT_EQ(titles, (std::vector<std::string>{"전체 통계…", "|", "새로고침", "|", "종료"}));
}

TEST_F(AppDelegateTest, OneItemPerConnectionInOrderRedrawnOnEveryPublication) {
  saveConnections(
      {saved("B-ID", SourceKind::claudeCode, "today"), saved("A-ID", SourceKind::codex, "total")});
  auto d = launch();
  // Items follow the saved order, not the ids' order.
  EXPECT_EQ(ids(*d), (std::vector<std::string>{"B-ID", "A-ID"}));
  EXPECT_EQ(tooltip(d->entries()[0]), "Claude Code — 오늘 사용량");  // before the first cycle

  // Waits for the store's first refresh cycle to finish. The extra `processEvents` runs the redraw
  // that the publication posts, which is what changes the tooltip.
  ASSERT_TRUE(test::processEventsUntil([&] { return d->store().lastRefresh().has_value(); }));
  QCoreApplication::processEvents();  // the redraw task posted by the publication
  // Today's cost is also the best day's: 100 %.
  EXPECT_EQ(tooltip(d->entries()[0]), "Claude Code — 오늘 사용량 100%");
  EXPECT_EQ(tooltip(d->entries()[1]), "Codex CLI — 전체 사용량");
  // A publication redraws the items without rebuilding them.
  EXPECT_EQ(d->rebuildCount(), 1);
}

TEST_F(AppDelegateTest, ItemsAreRebuiltOnlyWhenTheListOfIdsChanges) {
  saveConnections(
      {saved("B-ID", SourceKind::claudeCode, "total"), saved("A-ID", SourceKind::codex, "total")});
  auto d = launch();
  const QSystemTrayIcon* first = d->entries()[0].item;
  ASSERT_EQ(d->rebuildCount(), 1);

  // Name and colour changes keep the same id list, so the same tray object is updated in place.
  AIConnection renamed = d->store().connections()[0];
  renamed.name = "Work Claude";
  renamed.colorHex = "FF3B30";
  d->store().updateConnection(renamed);
  ASSERT_TRUE(test::processEventsUntil(
      [&] { return tooltip(d->entries()[0]) == "Work Claude — 전체 사용량"; }));
  EXPECT_EQ(d->rebuildCount(), 1);
  EXPECT_EQ(d->entries()[0].item, first);

  d->store().removeConnection("B-ID");
  ASSERT_TRUE(
      test::processEventsUntil([&] { return ids(*d) == std::vector<std::string>{"A-ID"}; }));
  // Removing a connection changes the id list, and only that causes a rebuild.
  EXPECT_EQ(d->rebuildCount(), 2);

  d->store().removeConnection("A-ID");
  // Removing the last connection brings back the placeholder.
  ASSERT_TRUE(test::processEventsUntil([&] { return ids(*d) == std::vector<std::string>{""}; }));
  EXPECT_EQ(tooltip(d->entries()[0]), "Brimvale — 클릭해서 AI를 연결하세요");
}

TEST_F(AppDelegateTest, APhotoSavedForAConnectionIsShownFaintlyUntilUsed) {
  AIConnection photo = saved("P-ID", SourceKind::codex, "total");
  photo.iconKey = "photo";
  saveConnections({photo});
  auto d = launch();
  auto centre = [&] {
    const QImage shown = d->entries()[0].item->icon().pixmap(QSize(36, 36)).toImage();
    return shown.pixelColor(shown.width() / 2, shown.height() / 2);
  };
  // No photo yet: the app glyph's faint track in the connection's colour.
  EXPECT_NE(centre().red(), 255);

  QImage red(40, 40, QImage::Format_ARGB32);
  red.fill(Qt::red);
  ASSERT_TRUE(d->icons().save(red, "P-ID"));
  // Saving the photo alone does not redraw; the store's `iconChanged` asks for it.
  d->store().iconChanged();
  ASSERT_TRUE(
      test::processEventsUntil([&] { return centre().red() > 240 && centre().green() < 10; }));
  // A photo is drawn faintly while its connection's metric shows no use. The "total" metric keeps
  // it at 0.15 alpha.
  EXPECT_NEAR(centre().alpha(), 0.15 * 255, 1.5);  // the total metric never fills
}

// The shell on a manual loop and executor: every step of a refresh is taken
// by the test, so what the tray shows after each one is exact.
TEST_F(AppDelegateTest, OnAManualLoopTheItemsFollowEachStepOfARefresh) {
  saveConnections({saved("B-ID", SourceKind::claudeCode, "today")});
  AppContext::Options options;
  options.sources = oneEventToday();
  options.loop = &loop;
  options.background = &background;
  auto d = launchWith(std::move(options));
  ASSERT_EQ(ids(*d), std::vector<std::string>{"B-ID"});
  EXPECT_EQ(tooltip(d->entries()[0]), "Claude Code — 오늘 사용량");

  // Runs only the background cycle. Its result is published through the main loop, so the tooltip
  // does not change yet.
  ASSERT_TRUE(background.runOne());                                  // the cycle the store started
  EXPECT_EQ(tooltip(d->entries()[0]), "Claude Code — 오늘 사용량");  // not published yet
  loop.runPending();  // publication, then the redraw it asked for
  EXPECT_EQ(tooltip(d->entries()[0]), "Claude Code — 오늘 사용량 100%");

  // A redraw still queued when the shell goes away finds nothing to draw.
  d->store().iconChanged();
  EXPECT_GT(loop.pendingCount(), 0u);
  d.reset();
  loop.runPending();

  // A new shell on the same context starts from the store's current state.
  auto again = std::make_unique<AppDelegate>(*context, AppDelegate::Options{.showIcons = false});
  again->applicationDidFinishLaunching();
  EXPECT_EQ(tooltip(again->entries()[0]), "Claude Code — 오늘 사용량 100%");
}

TEST_F(AppDelegateTest, LaunchRefreshesTheLoginEntryAndChecksForUpdatesOnSchedule) {
  using namespace std::chrono_literals;
  // Atomic because the loopback server answers on its own thread.
  std::atomic<int> feedRequests{0};
  test::LoopbackServer server;
  server.server().Get("/latest.json", [&](const httplib::Request&, httplib::Response& res) {
    ++feedRequests;
    res.set_content(R"({"version": "99.0.0", "linux": "a.tar.gz"})", "application/json");
  });
  server.start();
  UserDefaults::forHome(home.path()).set("autoUpdate", true);
  // An autostart entry that points at an older program path. Launch rewrites it for the current
  // program.
  const std::string entry = home.write(".config/autostart/brimvale.desktop",
                                       "[Desktop Entry]\nExec=\"/old/place/bin/brimvale\"\n");

  AppContext::Options options;
  options.sources = UsageSources{};
  options.loop = &loop;
  options.background = &background;
  options.endpoints = Endpoints{};
  options.endpoints->updateFeed = server.url();
  options.endpoints->githubAPI = server.url();
  // An installed bundle whose release tarball the host does not have.
  home.write("opt/brimvale/bundle.json",
             R"({"identifier": "com.zubrik.kestrune", "version": "1.0.0"})");
  // The program lies in the installed bundle's `bin`, so update checks are enabled.
  options.program = home / "opt/brimvale/bin/brimvale";
  auto d = launchWith(std::move(options));
  EXPECT_EQ(LoginItem::programOf(*readWholeFile(entry)), home / "opt/brimvale/bin/brimvale");

  Updater& updater = context->updater();
  auto drive = [&] {
    // Runs background tasks and posted main-loop tasks until neither has anything left. Timers are
    // not fired here; only `loop.advance` moves time.
    while (background.runOne() || loop.runPending() > 0) {
    }
  };
  drive();
  // The first check is due 5 seconds after launch: at 4999 ms nothing has started, and the last
  // millisecond starts it.
  loop.advance(4999ms);
  EXPECT_TRUE(std::holds_alternative<phase::Idle>(updater.phase()));
  loop.advance(1ms);
  EXPECT_TRUE(std::holds_alternative<phase::Checking>(updater.phase()));
  drive();
  // "autoUpdate" is on, so the found release is installed at once, and that
  // fails here (no tarball) without touching anything.
  const auto* failed = std::get_if<phase::Failed>(&updater.phase());
  ASSERT_TRUE(failed);
  EXPECT_TRUE(failed->message.starts_with("업데이트 실패: ")) << failed->message;
  // The failed install made no second request to the feed.
  EXPECT_EQ(feedRequests.load(), 1);

  // Loop time is now 5 s plus this advance, 1 ms short of 21600 s since launch. The next check is
  // due exactly at 21600 s, so it waits for the last millisecond.
  loop.advance(21600s - 5s - 1ms);
  drive();
  EXPECT_EQ(feedRequests.load(), 1);
  loop.advance(1ms);
  drive();
  EXPECT_EQ(feedRequests.load(), 2);
  // The automatic install is not repeated for the same release.
  EXPECT_TRUE(std::holds_alternative<phase::Available>(updater.phase()));
}

// A program that does not run from an installed bundle never asks the update
// host, and its popover says it is a development build.
TEST_F(AppDelegateTest, ADevelopmentBuildNeverChecksForUpdates) {
  using namespace std::chrono_literals;
  std::atomic<int> feedRequests{0};
  test::LoopbackServer server;
  server.server().Get("/latest.json", [&](const httplib::Request&, httplib::Response& res) {
    ++feedRequests;
    res.set_content(R"({"version": "99.0.0", "linux": "a.tar.gz"})", "application/json");
  });
  server.start();
  AppContext::Options options;
  options.sources = UsageSources{};
  options.loop = &loop;
  options.background = &background;
  options.endpoints = Endpoints{};
  options.endpoints->updateFeed = server.url();
  // A program outside an installed bundle counts as a development build.
  options.program = home / "build/brimvale";
  saveConnections({saved("A", SourceKind::claudeCode, "today")});
  auto d = launchWith(std::move(options));
  d->openPopover(d->entries()[0]);
  ASSERT_NE(d->popover().view(), nullptr);
  // Opening the settings builds the part that holds the development-build label and, in other
  // builds, the check button.
  d->popover().view()->setShowSettings(true);
  const auto* dev = d->popover().view()->findChild<QLabel*>("developmentBuildLabel");
  ASSERT_NE(dev, nullptr);
  EXPECT_EQ(dev->text().toStdString(), "개발 빌드 — 업데이트를 확인하지 않습니다");
  EXPECT_EQ(d->popover().view()->findChild<QWidget*>("checkButton"), nullptr);
  d->popover().close();
  // Twelve hours of loop time, two full check intervals, still make no request.
  loop.advance(21600s * 2);
  while (background.runOne() || loop.runPending() > 0) {
  }
  EXPECT_EQ(feedRequests.load(), 0);
  EXPECT_TRUE(std::holds_alternative<phase::Idle>(context->updater().phase()));
}

std::vector<std::string> menuTitles(const AppDelegate::Entry& entry) {
  std::vector<std::string> titles;
  for (QAction* a : entry.menu->actions())
    titles.push_back(a->isSeparator() ? "|" : a->text().toStdString());
  return titles;
}

QAction* menuItem(const AppDelegate::Entry& entry, const std::string& title) {
  for (QAction* a : entry.menu->actions())
    if (a->text().toStdString() == title) return a;
  return nullptr;
}

std::string shownTitle(const AppDelegate& d) {
  const auto* view = const_cast<AppDelegate&>(d).stats().view();
  const auto* l = view ? view->findChild<QLabel*>("title") : nullptr;
  return l ? l->text().toStdString() : "<none>";
}

TEST_F(AppDelegateTest, TheMenuOffersEachConnectionsStatisticsAndWithSeveralTheCombinedOnes) {
  saveConnections({saved("B-ID", SourceKind::claudeCode, "total")});
  auto d = launch();
  EXPECT_EQ(menuTitles(d->entries()[0]),
            (std::vector<std::string>{"전체 통계…", "|", "새로고침", "|", "종료"}));

  // A second connection adds the combined statistics item to every entry's menu, not only the new
  // one's.
  d->store().addConnection(SourceKind::codex, RGBColor{0, 0, 1, 1});
  ASSERT_TRUE(test::processEventsUntil([&] { return d->entries().size() == 2; }));
  for (const auto& entry : d->entries())
    EXPECT_EQ(menuTitles(entry), (std::vector<std::string>{"전체 통계…", "연결한 AI 합산 통계…",
                                                           "|", "새로고침", "|", "종료"}));
  EXPECT_EQ(menuItem(d->entries()[0], "전체 통계…")->shortcut(),
            QKeySequence(Qt::CTRL | Qt::Key_S));
  EXPECT_EQ(menuItem(d->entries()[0], "새로고침")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
  EXPECT_EQ(menuItem(d->entries()[0], "종료")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));

  // Each entry's item opens its own connection's statistics.
  const std::string second = d->entries()[1].connectionID;
  // Each entry's item opens its own connection's key, here the second one's.
  menuItem(d->entries()[1], "전체 통계…")->trigger();
  ASSERT_NE(d->stats().window(), nullptr);
  EXPECT_EQ(d->stats().key(), second);
  EXPECT_EQ(shownTitle(*d), "Codex CLI 전체 통계");
  EXPECT_EQ(d->stats().window()->windowTitle().toStdString(), "Brimvale · 전체 통계");

  menuItem(d->entries()[0], "연결한 AI 합산 통계…")->trigger();
  // The combined view has its own key and a window title different from a single connection's.
  EXPECT_EQ(d->stats().key(), "__combined__");
  EXPECT_EQ(shownTitle(*d), "연결한 AI 합산 통계");
  EXPECT_EQ(d->stats().window()->windowTitle().toStdString(), "Brimvale · 합산 통계");
}

TEST_F(AppDelegateTest, TheSameStatisticsReuseTheirWindowAndOthersReplaceIt) {
  saveConnections(
      {saved("B-ID", SourceKind::claudeCode, "total"), saved("A-ID", SourceKind::codex, "total")});
  auto d = launch();
  d->showStatsWindow("B-ID", false);
  QPointer<QWidget> first = d->stats().window();
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->isVisible());
  // A new statistics window opens at 560 by 640 and cannot be made smaller than 480 by 420.
  EXPECT_EQ(first->size(), QSize(560, 640));
  EXPECT_EQ(first->minimumSize(), QSize(480, 420));

  // Closing hides the window and keeps it; asking again shows the same one.
  first->close();
  // Closing hides the window instead of deleting it, which is why the next request finds the same
  // pointer.
  EXPECT_FALSE(d->stats().isVisible());
  d->showStatsWindow("B-ID", false);
  EXPECT_EQ(d->stats().window(), first.data());
  EXPECT_TRUE(first->isVisible());
  EXPECT_TRUE(d->stats().isVisible());

  // A minimised window counts as unseen and is restored when asked for again.
  first->showMinimized();
  EXPECT_FALSE(d->stats().isVisible());
  d->showStatsWindow("B-ID", false);
  EXPECT_EQ(d->stats().window(), first.data());
  EXPECT_TRUE(d->stats().isVisible());

  // A different key replaces the window. The old one is hidden and scheduled for deletion, not
  // freed at once.
  d->showStatsWindow("A-ID", false);
  EXPECT_NE(d->stats().window(), first.data());
  EXPECT_EQ(d->stats().key(), "A-ID");
  EXPECT_FALSE(first && first->isVisible());
  EXPECT_EQ(shownTitle(*d), "Codex CLI 전체 통계");
  // Runs the deferred deletion so the `QPointer` can be seen to clear.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(first.isNull());  // the old one is freed
}

// The tray menu shows Ctrl+S, Ctrl+R and Ctrl+Q: they work in the popover
// and in the statistics window, which Escape and Ctrl+W close.
TEST_F(AppDelegateTest, TheMenusShortcutsWorkInThePopoverAndTheStatisticsWindow) {
  saveConnections({saved("B-ID", SourceKind::claudeCode, "total")});
  AppContext::Options options;
  options.sources = oneEventToday();
  options.loop = &loop;
  options.background = &background;
  auto d = launchWith(std::move(options));
  auto drain = [&] {
    while (background.runOne() || loop.runPending() > 0) {
    }
  };
  drain();
  ASSERT_EQ(ids(*d), std::vector<std::string>{"B-ID"});
  // The menu says which keys there are.
  QStringList shown;
  for (QAction* a : d->entries()[0].menu->actions())
    if (!a->shortcut().isEmpty()) shown << a->shortcut().toString();
  EXPECT_EQ(shown, (QStringList{"Ctrl+S", "Ctrl+R", "Ctrl+Q"}));

  // Activates the window and waits until it is active before clicking, since window shortcuts only
  // reach the active window.
  auto press = [](QWidget* window, QKeyCombination keys) {
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, keys.key(), keys.keyboardModifiers());
  };
  int quits = 0;
  QObject::connect(&d->popover(), &PopoverPresenter::quitRequested, [&] { ++quits; });
  QObject::connect(&d->stats(), &StatsWindowController::quitRequested, [&] { ++quits; });

  d->openPopover(d->entries()[0]);
  QWidget* popover = d->popover().window();
  ASSERT_TRUE(popover);
  press(popover, Qt::CTRL | Qt::Key_R);
  // Ctrl+R queued exactly one refresh cycle. `drain` runs it so each later count starts from zero.
  EXPECT_EQ(background.queued(), 1u);  // a refresh cycle was asked for
  drain();
  press(popover, Qt::CTRL | Qt::Key_Q);
  EXPECT_EQ(quits, 1);
  // Ctrl+S from the popover opens the statistics for the popover's connection and closes the
  // popover.
  press(popover, Qt::CTRL | Qt::Key_S);  // the statistics replace the popover
  ASSERT_TRUE(d->stats().window());
  EXPECT_TRUE(d->stats().isVisible());
  EXPECT_EQ(d->stats().key(), "B-ID");
  EXPECT_FALSE(d->popover().isShown());

  QWidget* stats = d->stats().window();
  press(stats, Qt::CTRL | Qt::Key_R);
  EXPECT_EQ(background.queued(), 1u);
  drain();
  press(stats, Qt::CTRL | Qt::Key_Q);
  EXPECT_EQ(quits, 2);
  press(stats, QKeyCombination(Qt::Key_Escape));
  EXPECT_FALSE(d->stats().isVisible());
  // Shows the window again after Escape hid it, so Ctrl+W has a visible window to close.
  d->showStatsWindow("B-ID", false);
  press(stats, Qt::CTRL | Qt::Key_W);
  EXPECT_FALSE(d->stats().isVisible());

  d->openPopover(d->entries()[0]);
  ASSERT_TRUE(d->popover().window());
  press(d->popover().window(), Qt::CTRL | Qt::Key_W);
  EXPECT_FALSE(d->popover().isShown());

  // The open tray menu itself: Ctrl+S there opens the statistics.
  d->stats().window()->hide();
  QMenu* menu = d->entries()[0].menu;
  // Keys sent straight to the tray menu, with no window activation.
  QTest::keyClick(menu, Qt::Key_S, Qt::ControlModifier);
  EXPECT_TRUE(d->stats().isVisible());
  QTest::keyClick(menu, Qt::Key_R, Qt::ControlModifier);
  EXPECT_EQ(background.queued(), 1u);
  drain();
  int menuQuits = 0;
  // Counts triggers of the quit action itself. Ctrl+Q in the menu must trigger that action.
  for (QAction* a : menu->actions())
    if (a->text() == "종료") QObject::connect(a, &QAction::triggered, [&] { ++menuQuits; });
  QTest::keyClick(menu, Qt::Key_Q, Qt::ControlModifier);
  EXPECT_EQ(menuQuits, 1);
}

TEST_F(AppDelegateTest, ThePlaceholdersItemOpensStatisticsOfNoConnection) {
  auto d = launch();
  ASSERT_EQ(ids(*d), std::vector<std::string>{""});
  menuItem(d->entries()[0], "전체 통계…")->trigger();
  ASSERT_NE(d->stats().view(), nullptr);
  // The placeholder opens statistics under the empty key, with no connection and not combined.
  EXPECT_EQ(d->stats().key(), "");
  EXPECT_EQ(d->stats().view()->connectionID(), std::nullopt);
  EXPECT_FALSE(d->stats().view()->combined());
  EXPECT_EQ(shownTitle(*d), "전체 통계");
}

TEST_F(AppDelegateTest, TheRequestSignalIsReadWithDefaultsForMissingValues) {
  saveConnections(
      {saved("B-ID", SourceKind::claudeCode, "total"), saved("A-ID", SourceKind::codex, "total")});
  auto d = launch();
  struct Case {
    std::optional<QString> id;
    std::optional<bool> combined;
    std::string key;
    std::string title;
  };
  // A combined value of true wins over any id. A missing combined value counts as false. With
  // neither value the key is empty, yet the view shows the first connection's statistics.
  const Case cases[] = {
      {QStringLiteral("A-ID"), std::nullopt, "A-ID", "Codex CLI 전체 통계"},
      {std::nullopt, true, "__combined__", "연결한 AI 합산 통계"},
      {QStringLiteral("A-ID"), true, "__combined__", "연결한 AI 합산 통계"},
      {std::nullopt, std::nullopt, "", "Claude Code 전체 통계"},
      {QStringLiteral("A-ID"), false, "A-ID", "Codex CLI 전체 통계"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // The signal is emitted on the context's shared events, not on the delegate, and is handled
    // synchronously.
    emit context->events().openLifetimeStats(c.id, c.combined);
    EXPECT_EQ(d->stats().key(), c.key);
    EXPECT_EQ(shownTitle(*d), c.title);
  }
}

TEST_F(AppDelegateTest, ThePopoversStatisticsButtonOpensTheSameWindowAsTheMenu) {
  saveConnections(
      {saved("B-ID", SourceKind::claudeCode, "total"), saved("A-ID", SourceKind::codex, "total")});
  auto d = launch();
  menuItem(d->entries()[1], "전체 통계…")->trigger();
  const QWidget* fromMenu = d->stats().window();
  ASSERT_NE(fromMenu, nullptr);

  d->openPopover(d->entries()[1]);
  ASSERT_TRUE(d->popover().isShown());
  // The popover's button goes through the same path as the menu: the popover closes and the window
  // already open for that key is reused.
  emit d->popover().view()->openLifetimeStats({"A-ID", false});
  EXPECT_FALSE(d->popover().isShown());
  EXPECT_EQ(d->stats().window(), fromMenu);
  EXPECT_TRUE(fromMenu->isVisible());
}

TEST_F(AppDelegateTest, TheOpenWindowFollowsTheStoreAndFallsBackWhenItsConnectionGoes) {
  saveConnections(
      {saved("B-ID", SourceKind::claudeCode, "total"), saved("A-ID", SourceKind::codex, "total")});
  auto d = launch();
  d->showStatsWindow("B-ID", false);
  auto totalTokens = [&] {
    for (const LifetimeStat* t : d->stats().view()->findChildren<LifetimeStat*>())
      if (t->title() == "총 토큰") return t->value();
    return std::string("<none>");
  };
  // The first cycle's figures arrive in the open window.
  ASSERT_TRUE(test::processEventsUntil([&] { return totalTokens() == "1.0K"; }));

  d->store().removeConnection("B-ID");
  // With B-ID gone, the open window falls back to the remaining connection, while its key stays
  // the one asked for.
  ASSERT_TRUE(test::processEventsUntil([&] { return shownTitle(*d) == "Codex CLI 전체 통계"; }));
  EXPECT_EQ(d->stats().key(), "B-ID");  // still the window that was asked for
}

TEST(AppDelegateActivity, TrayIconsCountAsVisibleUnlessTheScreensAreOff) {
  struct Case {
    size_t entries;
    bool screensOff, popover, stats, active;
  };
  // With any item and the screens on, the app is active. With the screens off it is active only
  // while the popover or the statistics are shown. With no items it is inactive even with the
  // screens on.
  const Case cases[] = {
      {1, false, false, false, true}, {3, false, false, false, true},
      {1, true, false, false, false}, {1, true, true, false, true},
      {1, true, false, true, true},   {0, false, false, false, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AppDelegate::activityFor(c.entries, c.screensOff, c.popover, c.stats), c.active);
}

TEST_F(AppDelegateTest, ThePopoverShowsTheUpdatersPhaseAndSwitchesTheLoginEntry) {
  test::LoopbackServer server;
  server.server().Get("/latest.json", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"version": "99.0.0", "tag": "v99.0.0", "linux": "a.tar.gz"})",
                    "application/json");
  });
  server.start();
  AppContext::Options options;
  options.sources = UsageSources{};
  options.loop = &loop;
  options.background = &background;
  options.endpoints = Endpoints{};
  options.endpoints->updateFeed = server.url();
  options.program = home / "opt/brimvale/bin/brimvale";
  saveConnections({saved("A", SourceKind::claudeCode, "today")});
  auto d = launchWith(std::move(options));
  d->openPopover(d->entries()[0]);
  ASSERT_TRUE(d->popover().isShown());

  // The found release reaches the open popover's banner.
  context->updater().check();
  while (background.runOne() || loop.runPending() > 0) {
  }
  ASSERT_TRUE(std::holds_alternative<phase::Available>(context->updater().phase()));
  const auto hasText = [&](const std::string& text) {
    for (const QLabel* l : d->popover().view()->findChildren<QLabel*>())
      if (l->text().toStdString() == text) return true;
    return false;
  };
  // The banner update goes through the manual loop, so each wait step also runs its pending tasks.
  EXPECT_TRUE(test::processEventsUntil([&] {
    loop.runPending();
    return hasText("새 버전 v99.0.0 사용 가능");
  }));

  // The settings' switch writes and removes the autostart entry of this program.
  d->popover().view()->setShowSettings(true);
  loop.runPending();
  auto* toggle = d->popover().view()->findChild<QCheckBox*>("launchAtLoginSwitch");
  ASSERT_NE(toggle, nullptr);
  // No autostart entry exists in this home, so the switch starts off.
  EXPECT_FALSE(toggle->isChecked());
  toggle->click();
  const std::string entry = home / ".config/autostart/brimvale.desktop";
  // Clicking the switch writes the entry asynchronously, so the test waits for the file to appear.
  EXPECT_TRUE(test::processEventsUntil([&] { return readWholeFile(entry).has_value(); }));
  const auto text = readWholeFile(entry);
  ASSERT_TRUE(text);
  EXPECT_EQ(LoginItem::programOf(*text), home / "opt/brimvale/bin/brimvale");
  EXPECT_TRUE(context->loginItem().isEnabled());
}

}  // namespace
}  // namespace brimvale
