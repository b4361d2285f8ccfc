/*
 * Checks the tray popover's placement, opening, closing and redrawing against a launched
 * AppDelegate, plus the single-instance handshake between two starts in one home. The fixture
 * saves connections into a temporary home, builds the AppContext over a manual main loop and a
 * manual background executor, and pins the presenter's clock to a field that tests move by hand.
 * Nothing runs until a test calls loop.advance, loop.runPending or background.runOne, so every
 * step is deterministic. The SingleInstance tests run the blocking request on a second thread
 * while the main thread pumps events.
 */
#include "shell/popover_presenter.h"

#include <cstdlib>
#include <thread>

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QSystemTrayIcon>
#include <gtest/gtest.h>

#include "connections/connection_store.h"
#include "gui_support/wait.h"
#include "platform/manual_loop.h"
#include "platform/user_defaults.h"
#include "shell/app_delegate.h"
#include "shell/popover_window.h"
#include "shell/single_instance.h"
#include "support/test_env.h"

namespace brimvale {
namespace {

using std::chrono::milliseconds;

// Only id and source vary between tests; the other fields are fixed so that every saved connection
// loads the same way.
AIConnection saved(std::string id, SourceKind source) {
  AIConnection c;
  c.id = std::move(id);
  c.source = source;
  c.name = std::string(defaultName(source));
  c.colorHex = "34C759";
  c.metricKey = "today";
  c.iconKey = "auto";
  return c;
}

TEST(PopoverWindowPlacement, HangsUnderOrOverTheIconInsideTheScreen) {
  const QRect screen(0, 0, 1280, 800);
  const QSize size(384, 500);
  struct Case {
    QRect anchor;
    QPoint pointer;
    QPoint expected;
  };
  // The first case's 419 is the anchor's integer centre, 600 + 23/2 = 611, less half the width,
  // 192; its 28 is the anchor's bottom, 24, plus a 4 px gap. Over the icon, 776 - 4 - 500 = 272.
  // With no geometry the pointer stands in for the anchor: 700 - 192 = 508 and 10 + 4 = 14.
  const Case cases[] = {
      {QRect(600, 0, 24, 24), {}, QPoint(419, 28)},            // top panel: under the icon
      {QRect(600, 776, 24, 24), {}, QPoint(419, 272)},         // bottom panel: over it
      {QRect(1260, 0, 20, 24), {}, QPoint(896, 28)},           // right edge: kept inside
      {QRect(2, 0, 20, 24), {}, QPoint(0, 28)},                // left edge
      {QRect(), QPoint(700, 10), QPoint(508, 14)},             // no geometry: at the pointer
      {QRect(), QPoint(700, 790), QPoint(508, 286)},
  };
  // Every case shares the one 1280 by 800 screen, and a failure names the anchor's corner.
  for (const Case& c : cases)
    EXPECT_EQ(PopoverWindow::placement(size, c.anchor, c.pointer, screen), c.expected)
        << c.anchor.x() << "," << c.anchor.y();
  // Taller than the screen: starts at its top.
  EXPECT_EQ(PopoverWindow::placement(QSize(384, 900), QRect(600, 0, 24, 24), {}, screen).y(), 0);
}

// The fixture members outlive each delegate that launch returns, because the delegate holds
// references into context, loop and background.
class PopoverPresenterTest : public ::testing::Test {
 protected:
  // The connections are written before the context is built, so the store finds them when it first
  // loads.
  std::unique_ptr<AppDelegate> launch(const std::vector<AIConnection>& connections) {
    UserDefaults defaults = UserDefaults::forHome(home.path());
    ConnectionStore(defaults).save(connections);
    AppContext::Options options;
    options.home = home.path();
    options.endpoints = Endpoints{};
    options.oauthPort = 0;
    options.sources = UsageSources{};
    options.loop = &loop;
    options.background = &background;
    context = std::make_unique<AppContext>(std::move(options));
    auto d = std::make_unique<AppDelegate>(*context, AppDelegate::Options{.showIcons = false});
    // The clock is set before launching, so every toggle decision reads the hand-driven now
    // instead of the real steady clock.
    d->popover().setClock([this] { return now; });
    d->applicationDidFinishLaunching();
    return d;
  }

  test::TempDir home;
  ManualMainLoop loop;
  ManualExecutor background;
  std::unique_ptr<AppContext> context;
  PopoverPresenter::SteadyClock::time_point now = PopoverPresenter::SteadyClock::now();
};

// 599 ms leaves it closed and one more opens it, so the delay is exactly 600 ms on the manual
// loop; the placeholder has no anchor and no connection.
TEST_F(PopoverPresenterTest, AFirstStartOpensThePlaceholderPopoverAfterSixTenthsOfASecond) {
  auto d = launch({});
  loop.advance(milliseconds(599));
  EXPECT_FALSE(d->popover().isShown());
  loop.advance(milliseconds(1));
  ASSERT_TRUE(d->popover().isShown());
  EXPECT_EQ(d->popover().anchorID(), "");
  EXPECT_EQ(d->popover().view()->connection(), nullptr);
  EXPECT_EQ(d->popover().window()->width(), 384);
}

// With one saved connection, 2000 ms passes without the popover opening on its own.
TEST_F(PopoverPresenterTest, WithConnectionsNothingOpensByItself) {
  auto d = launch({saved("A", SourceKind::claudeCode)});
  loop.advance(milliseconds(2000));
  EXPECT_FALSE(d->popover().isShown());
}

TEST_F(PopoverPresenterTest, ToggleClosesMovesAndSwallowsTheClickThatClosedIt) {
  auto d = launch({saved("A", SourceKind::claudeCode), saved("B", SourceKind::codex)});
  const auto& entries = d->entries();
  ASSERT_EQ(entries.size(), 2u);

  d->togglePopover(entries[0]);
  ASSERT_TRUE(d->popover().isShown());
  PopoverView* first = d->popover().view();
  EXPECT_EQ(first->connection()->id, "A");
  // Settings are switched on here so the last check can show that a later opening resets them.
  first->setShowSettings(true);

  d->togglePopover(entries[1]);  // another icon: the popover moves
  ASSERT_TRUE(d->popover().isShown());
  EXPECT_EQ(d->popover().anchorID(), "B");
  EXPECT_EQ(d->popover().view()->connection()->id, "B");

  d->togglePopover(entries[1]);  // the same icon: closed, not reopened
  EXPECT_FALSE(d->popover().isShown());
  // Only 100 ms after closing, a toggle of that same icon is ignored, while entries[0] opens at
  // once; after a close and 300 ms, it opens normally again.
  now += milliseconds(100);
  d->togglePopover(entries[1]);  // the click that reached the icon after closing it
  EXPECT_FALSE(d->popover().isShown());
  d->togglePopover(entries[0]);  // another icon is not held back
  EXPECT_TRUE(d->popover().isShown());
  d->popover().close();
  now += milliseconds(300);
  d->togglePopover(entries[0]);
  ASSERT_TRUE(d->popover().isShown());
  // Every opening starts afresh.
  EXPECT_FALSE(d->popover().view()->showSettings());
}

TEST_F(PopoverPresenterTest, APressOnAnotherIconMovesThePopoverThere) {
  auto d = launch({saved("A", SourceKind::claudeCode), saved("B", SourceKind::codex)});
  // Tray icons have no geometry offscreen: place them by hand.
  d->popover().setIconLocator([](QPoint p) -> std::optional<PopoverPresenter::Icon> {
    // The press point (1260, 10) used below falls inside B's rectangle, not A's.
    if (QRect(1230, 0, 22, 22).contains(p)) return PopoverPresenter::Icon{"A", QRect(1230, 0, 22, 22)};
    if (QRect(1252, 0, 22, 22).contains(p)) return PopoverPresenter::Icon{"B", QRect(1252, 0, 22, 22)};
    return std::nullopt;
  });
  d->togglePopover(d->entries()[0]);
  // The popup closes on the press and keeps it from the icon.
  emit d->popover().window()->pressedOutside(QPoint(1260, 10));
  d->popover().close();
  // The reopening on B happens only after runPending, so the presenter posts it to the main loop
  // rather than acting during the press.
  loop.runPending();
  ASSERT_TRUE(d->popover().isShown());
  EXPECT_EQ(d->popover().anchorID(), "B");

  // A press on the popover's own icon or on no icon only closes it.
  for (QPoint p : {QPoint(1260, 10), QPoint(400, 400)}) {
    emit d->popover().window()->pressedOutside(p);
    d->popover().close();
    loop.runPending();
    EXPECT_FALSE(d->popover().isShown());
    now += milliseconds(300);
    d->togglePopover(d->entries()[1]);
  }
}

TEST_F(PopoverPresenterTest, EscapeClosesAndAPublicationRedrawsTheOpenPopover) {
  auto d = launch({saved("A", SourceKind::claudeCode)});
  d->openPopover(d->entries()[0]);
  PopoverView* view = d->popover().view();
  ASSERT_NE(view, nullptr);
  EXPECT_FALSE(view->data().lastRefresh);

  // lastRefresh is empty until this first cycle runs and its publication reaches the open view.
  ASSERT_TRUE(background.runOne());  // the store's first cycle
  loop.runPending();                  // its publication and the popover's redraw
  EXPECT_TRUE(view->data().lastRefresh);
  EXPECT_EQ(view->data().snapshots.count("A"), 1u);

  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(d->popover().window(), &escape);
  EXPECT_FALSE(d->popover().isShown());
  // Closing destroys the window, so window() returns null instead of a hidden one.
  EXPECT_EQ(d->popover().window(), nullptr);
}

TEST_F(PopoverPresenterTest, WithoutATrayThePopoverIsAnOrdinaryWindowInTheMiddleOfTheScreen) {
  auto d = launch({saved("A", SourceKind::claudeCode)});
  // Set before opening; the check on the centre allows 1 px for rounding when halving odd sizes.
  d->popover().setOpensAsWindow(true);
  d->openPopover(d->entries()[0]);
  PopoverWindow* window = d->popover().window();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->windowType(), Qt::Window);
  EXPECT_FALSE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_EQ(window->width(), 384);
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_LE(std::abs(window->geometry().center().x() - available.center().x()), 1);

  // Escape still closes it; the next opening is a window again.
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(window, &escape);
  EXPECT_FALSE(d->popover().isShown());
  now += std::chrono::seconds(1);
  d->openPopover(d->entries()[0]);
  ASSERT_NE(d->popover().window(), nullptr);
  EXPECT_EQ(d->popover().window()->windowType(), Qt::Window);
}

TEST_F(PopoverPresenterTest, HeaderRequestsReachTheApplication) {
  auto d = launch({saved("A", SourceKind::claudeCode)});
  std::vector<std::optional<QString>> asked;
  QObject::connect(&context->events(), &AppEvents::openLifetimeStats,
                   [&](std::optional<QString> id, std::optional<bool>) { asked.push_back(id); });
  d->openPopover(d->entries()[0]);
  // The request carries the connection id to AppEvents, and the popover closes as it goes out.
  d->popover().view()->openLifetimeStats({"A", false});
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], QString("A"));
  EXPECT_FALSE(d->popover().isShown());  // the statistics window takes its place

  d->openPopover(d->entries()[0]);
  while (background.runOne()) loop.runPending();
  ASSERT_FALSE(context->store().refreshInFlight());
  emit d->popover().view()->refreshRequested();
  EXPECT_TRUE(context->store().refreshInFlight());
}

TEST(SingleInstance, ASecondStartAsksTheFirstForItsPopover) {
  test::TempDir home;
  SingleInstance first(home.path());
  SingleInstance second(home.path());
  // No instance listens yet, so the request fails and returns false.
  EXPECT_FALSE(second.askRunningInstance());  // nobody listens yet
  ASSERT_TRUE(first.listen());
  int requests = 0;
  QObject::connect(&first, &SingleInstance::popoverRequested, [&] { ++requests; });

  // The second start blocks while it waits for the answer; the first answers
  // from its event loop.
  std::atomic<int> answered{-1};
  // The request blocks until it gets an answer, so it runs on its own thread while the main thread
  // processes events and lets first reply.
  std::thread start([&] { answered = second.askRunningInstance() ? 1 : 0; });
  EXPECT_TRUE(test::processEventsUntil([&] { return answered >= 0; }));
  start.join();
  EXPECT_EQ(answered, 1);
  EXPECT_EQ(requests, 1);

  // Another home is another instance.
  test::TempDir elsewhere;
  // The server name depends on the home path, so two homes never share a socket.
  EXPECT_NE(SingleInstance::serverName(home.path()), SingleInstance::serverName(elsewhere.path()));
}

TEST(SingleInstance, ASocketLeftBehindDoesNotBlockTheNextStart) {
  test::TempDir home;
  {
    // Its scope ends without any further step, leaving the socket behind as a crashed process
    // would.
    SingleInstance crashed(home.path());
    ASSERT_TRUE(crashed.listen());
  }
  SingleInstance next(home.path());
  // The old socket gets no answer, and listen still succeeds over it.
  EXPECT_FALSE(next.askRunningInstance());
  EXPECT_TRUE(next.listen());
}

}  // namespace
}  // namespace brimvale
