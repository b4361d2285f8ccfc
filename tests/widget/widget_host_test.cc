/*
 * Exercises WidgetHost, which opens one DesktopWidget window for each saved placement or requested
 * widget. It keeps the placements file in step with moves, size changes, removals and layout
 * fixes, redraws when the exchange files change, and opens a WidgetGallery when nothing is placed.
 * The host quits once no widget remains and the gallery is closed. Most tests pass a clock
 * returning kNow. The last two run the built widgets program through QProcess, checking its PNG
 * rendering and its handing of --add to an instance that is already running.
 */
#include "widget/widget_host.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QTimer>
#include <filesystem>
#include <map>

#include "gui_support/wait.h"
#include "model/snapshot_io.h"
#include "platform/atomic_file.h"
#include "support/test_env.h"
#include "widget/widget_blocks.h"
#include "widget/widget_test_util.h"

namespace brimvale {
namespace {

const Time kNow = *parseISO8601("2026-06-10T12:00:00Z");

// Tokens are the cost times one million, so a cost of 2 reads "$2.00" in cost units and "2.0M" in
// tokens.
UsageSnapshot costing(double totalCost) {
  UsageSnapshot s = test::sampleSnapshot(kNow);
  s.totalCost = totalCost;
  s.totalTokens = static_cast<int64_t>(totalCost * 1000000);
  return s;
}

// Options holding only widgets to add, with no render request.
HostOptions adding(std::vector<WidgetRequest> adds) {
  HostOptions o;
  o.adds = std::move(adds);
  return o;
}

// Every file of the exchange folder with its content.
std::map<std::string, std::string> exchangeFiles(const std::string& home) {
  std::map<std::string, std::string> files;
  const std::string folder = SnapshotIO::directory(home);
  // A missing exchange folder yields an empty map, so the before-and-after comparison below still
  // works.
  if (!std::filesystem::is_directory(folder)) return files;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    files[e.path().filename().string()] = readWholeFile(e.path().string()).value_or("?");
  return files;
}

TEST(WidgetHost, AddedWidgetIsAFramelessWindowBelowOthersAndKeepsItsPlace) {
  test::TempDir home;
  {
    // This host lives in an inner scope, so it is destroyed before the second host reads the
    // placements it saved.
    WidgetHost host(home.path(), [] { return kNow; });
    host.start(adding({{"summary", WidgetFamily::medium}}));
    ASSERT_EQ(host.windows().size(), 1u);
    DesktopWidget* w = host.windows()[0];
    // The medium family is 364 by 170 pixels, the same size WidgetLayout tests use.
    EXPECT_EQ(w->size(), QSize(364, 170));
    const Qt::WindowFlags flags = w->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnBottomHint));
    // Only the window-type bits are compared, because the flag tests above share the same
    // WindowFlags value.
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_TRUE(w->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(host.gallery(), nullptr);

    w->move(310, 205);
    // The move is saved from event handling, so the test pumps events until the placements file
    // shows the new position.
    ASSERT_TRUE(test::processEventsUntil([&] {
      auto placed = WidgetPlacements::load(home.path());
      return placed.size() == 1 && placed[0].x == 310 && placed[0].y == 205;
    }));
  }
  // Starting with no adds restores each widget from the placements file, both its position and its
  // family.
  WidgetHost again(home.path(), [] { return kNow; });
  again.start(HostOptions{});
  ASSERT_EQ(again.windows().size(), 1u);
  EXPECT_EQ(again.windows()[0]->pos(), QPoint(310, 205));
  EXPECT_EQ(again.windows()[0]->card()->family(), WidgetFamily::medium);
  EXPECT_EQ(again.gallery(), nullptr);  // widgets are placed: no gallery
}

TEST(WidgetHost, RedrawsWhenTheApplicationReplacesTheExchangeFiles) {
  test::TempDir home;
  // No exchange folder yet: the host waits for it to appear.
  WidgetHost host(home.path());
  host.start(adding({{"summary", WidgetFamily::medium}}));
  DesktopWidget* w = host.windows()[0];
  EXPECT_NE(w->findChild<NoDataView*>(), nullptr);
  // The fallback reload timer is about 900,000 ms, or 15 minutes, with one second of tolerance.
  EXPECT_NEAR(host.reloadTimerInterval(), 900000, 1000);

  auto showsWhenDone = [&](const std::string& text) {
    return test::processEventsUntil([&] { return test::shows(w, text); });
  };
  // Each payload write must show up long before that timer fires, so the redraw has to come from
  // the file change itself.
  test::writePayload(home.path(), costing(1));
  EXPECT_TRUE(showsWhenDone("$1.00"));
  test::writePayload(home.path(), costing(2));
  EXPECT_TRUE(showsWhenDone("$2.00"));

  ASSERT_TRUE(writeFileAtomically(SnapshotIO::directory(home.path()) + "/widget-config.json",
                                  R"({"summary": {"source": "all", "unit": "tokens"}})"));
  // Switching only the config to tokens turns the same snapshot into "2.0M".
  EXPECT_TRUE(showsWhenDone("2.0M"));

  // A torn payload shows the no-data view rather than old or broken figures.
  const std::map<std::string, std::string> before = exchangeFiles(home.path());
  // The payload is cut off inside a key, so it is not valid JSON.
  ASSERT_TRUE(
      writeFileAtomically(SnapshotIO::directory(home.path()) + "/widget-data.json",
                          R"({"combined": {"generatedAt": "2026-06-10T12:00:00Z", "totalC)"));
  EXPECT_TRUE(test::processEventsUntil([&] { return w->findChild<NoDataView*>() != nullptr; }));

  // The host only reads: the folder holds exactly what the test wrote.
  auto after = exchangeFiles(home.path());
  // Same file count and an unchanged config show that the host wrote nothing into the exchange
  // folder.
  EXPECT_EQ(after.size(), before.size());
  EXPECT_EQ(after["widget-config.json"], before.at("widget-config.json"));
}

TEST(WidgetHost, MenuChangesTheSizeOpensTheGalleryAndRemoves) {
  test::TempDir home;
  WidgetHost host(home.path(), [] { return kNow; });
  host.start(adding({{"models", WidgetFamily::small}}));
  DesktopWidget* w = host.windows()[0];

  // buildMenu is called again on every lookup, and the result is null when no entry has that text.
  auto action = [&](const QString& text) -> QAction* {
    QMenu* menu = w->buildMenu();
    for (QAction* a : menu->actions())
      if (a->text() == text) return a;
    return nullptr;
  };
  QStringList texts;
  for (QAction* a : w->buildMenu()->actions()) texts << a->text();
  // For this kind the menu offers two sizes, then an entry with empty text, then remove and add.
  EXPECT_EQ(texts, (QStringList{"작은 크기", "중간 크기", "", "위젯 제거", "위젯 추가…"}));

  action("중간 크기")->trigger();
  EXPECT_EQ(w->size(), QSize(364, 170));
  // A size change from the menu both resizes the window and is saved to the placements file.
  EXPECT_EQ(WidgetPlacements::load(home.path())[0].family, WidgetFamily::medium);

  action("위젯 추가…")->trigger();
  ASSERT_NE(host.gallery(), nullptr);
  // Every kind at every size, drawn from demonstration data while there is none.
  const auto previews = host.gallery()->previews();
  // Seven previews cover every kind at each of its sizes, the first a contribution card and the
  // last a session card.
  ASSERT_EQ(previews.size(), 7u);
  for (const WidgetCard* card : previews) {
    // The home has no exchange files, yet every preview has a snapshot and no NoDataView, so the
    // gallery uses demonstration data.
    ASSERT_TRUE(card->entry());
    EXPECT_TRUE(card->entry()->snapshot);
    EXPECT_EQ(card->findChild<NoDataView*>(), nullptr);
  }
  EXPECT_EQ(previews[0]->kind(), "contribution");
  EXPECT_EQ(previews[6]->kind(), "session");
  EXPECT_TRUE(test::shows(host.gallery(), "AI 세션 사용량"));

  action("위젯 제거")->trigger();
  EXPECT_TRUE(host.windows().empty());
  // Removing the only widget closes its window and leaves the placements file empty.
  EXPECT_TRUE(WidgetPlacements::load(home.path()).empty());
}

// No two widgets meet, margins included.
bool apart(const std::vector<DesktopWidget*>& windows) {
  // Each rectangle is widened by half the margin on every side, so two widgets closer than about
  // one kMargin count as meeting.
  const int m = WidgetLayout::kMargin / 2;
  for (size_t i = 0; i < windows.size(); ++i)
    for (size_t j = i + 1; j < windows.size(); ++j)
      if (windows[i]
              ->geometry()
              .adjusted(-m, -m, m, m)
              .intersects(windows[j]->geometry().adjusted(-m, -m, m, m)))
        return false;
  return true;
}

// Three widgets are placed apart. The contribution widget then grows from 364 by 170 to 364 by 382
// over the widgets below it, and the host must move things so that none meet.
TEST(WidgetHost, AWidgetGrownToALargerSizeMovesAwayFromItsNeighbour) {
  test::TempDir home;
  {
    WidgetHost host(home.path(), [] { return kNow; });
    host.start(adding({{"contribution", WidgetFamily::medium},
                       {"summary", WidgetFamily::small},
                       {"session", WidgetFamily::small}}));
    ASSERT_EQ(host.windows().size(), 3u);
    ASSERT_TRUE(apart(host.windows()));
    // The contribution widget grows downwards over what stands below it.
    emit host.windows()[0]->familyChosen(WidgetFamily::large);
    EXPECT_EQ(host.windows()[0]->size(), QSize(364, 382));
    EXPECT_TRUE(apart(host.windows()));
    const auto saved = WidgetPlacements::load(home.path());
    ASSERT_EQ(saved.size(), 3u);
    // The saved position must match where the grown widget actually ended up, not where it was
    // asked to be.
    EXPECT_EQ(QPoint(saved[0].x, saved[0].y), host.windows()[0]->pos());
  }
  // A file with widgets on top of each other and one far off screen (a
  // larger display before, or an older version) is laid out again on start.
  ASSERT_TRUE(
      WidgetPlacements::save(home.path(), {{"summary", WidgetFamily::medium, 30, 30, {}},
                                           {"models", WidgetFamily::medium, 40, 40, {}},
                                           {"session", WidgetFamily::small, 5000, 3000, {}}}));
  WidgetHost again(home.path(), [] { return kNow; });
  again.start(HostOptions{});
  ASSERT_EQ(again.windows().size(), 3u);
  EXPECT_TRUE(apart(again.windows()));
  // The first widget, which comes first and is on screen, keeps its saved spot, while the
  // overlapping one and the one at 5000,3000 are moved.
  EXPECT_EQ(again.windows()[0]->pos(), QPoint(30, 30));  // the first keeps its place
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  // Every widget must end wholly inside the primary screen's available area.
  for (DesktopWidget* w : again.windows()) EXPECT_TRUE(screen.contains(w->geometry()));
  const auto saved = WidgetPlacements::load(home.path());
  ASSERT_EQ(saved.size(), 3u);
  // The place a widget was moved to is written back, so the next start need not move it again.
  EXPECT_EQ(QPoint(saved[2].x, saved[2].y), again.windows()[2]->pos());
}

TEST(WidgetHost, ClosedWindowsAreForgottenWithoutLosingTheirPlaces) {
  test::TempDir home;
  WidgetHost host(home.path(), [] { return kNow; });
  host.start(adding({{"summary", WidgetFamily::small}, {"session", WidgetFamily::small}}));
  const auto before = WidgetPlacements::load(home.path());
  ASSERT_EQ(before.size(), 2u);
  // What quitting the application does to every window: close (and so delete) it.
  QPointer<DesktopWidget> first = host.windows()[0];
  // close deletes the window later, so the deferred delete is flushed before checking that the
  // QPointer is null.
  first->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(first.isNull());
  EXPECT_EQ(host.windows().size(), 1u);
  // Losing the window removes it from windows() but leaves the placements file as it was, so
  // quitting does not erase the layout.
  EXPECT_EQ(WidgetPlacements::load(home.path()), before);
}

TEST(WidgetHost, RefusesMoreThanASaneNumberOfWidgets) {
  test::TempDir home;
  // 50 more placements than the cap, all at one spot.
  std::vector<PlacedWidget> many(WidgetHost::kMaxWidgets + 50,
                                 PlacedWidget{"session", WidgetFamily::small, 24, 24, {}});
  ASSERT_TRUE(WidgetPlacements::save(home.path(), many));
  WidgetHost host(home.path(), [] { return kNow; });
  host.start(HostOptions{});
  // Only kMaxWidgets windows are opened, and addWidget then refuses and returns false.
  EXPECT_EQ(host.windows().size(), WidgetHost::kMaxWidgets);
  EXPECT_FALSE(host.addWidget({"summary", WidgetFamily::small}));
  EXPECT_EQ(host.windows().size(), WidgetHost::kMaxWidgets);
}

TEST(DesktopWidget, WithoutACompositorTheCornersAreCutOffInsteadOfBlack) {
  DesktopWidget w("summary", WidgetFamily::medium);
  // Without compositing, the rounded corners are cut out with a window mask. On the 364 by 170
  // medium window, the corner pixels and (3,3) inside the 20-pixel radius are outside it, while
  // the centre and the edge midpoints are inside.
  w.fitCornersToCompositing(false);
  const QRegion mask = w.mask();
  EXPECT_FALSE(mask.contains(QPoint(0, 0)));
  EXPECT_FALSE(mask.contains(QPoint(363, 169)));
  EXPECT_FALSE(mask.contains(QPoint(3, 3)));  // inside the 20-pixel rounding
  EXPECT_TRUE(mask.contains(QPoint(182, 85)));
  EXPECT_TRUE(mask.contains(QPoint(182, 2)));  // the straight edges stay
  EXPECT_TRUE(mask.contains(QPoint(2, 85)));
  // With a compositor the antialiased corners are blended: no mask.
  w.fitCornersToCompositing(true);
  EXPECT_TRUE(w.mask().isEmpty());
}

// Runs the event loop until the host ends it (0) or a guard gives up (7).
int runUntilQuit(const std::function<void()>& act) {
  // The action runs 50 ms after the loop starts. The 10-second guard exits with 7, so a return of
  // 0 means the host ended the loop itself.
  QTimer::singleShot(50, act);
  QTimer::singleShot(10000, [] { QCoreApplication::exit(7); });
  return QCoreApplication::exec();
}

TEST(WidgetHost, EndsOnceNothingIsPlacedAndTheGalleryIsClosed) {
  test::TempDir home;
  {
    WidgetHost host(home.path());
    // Starting with nothing placed opens the gallery, and rejecting it with no widgets must end
    // the application.
    host.start(HostOptions{});  // nothing placed: the gallery opens
    ASSERT_NE(host.gallery(), nullptr);
    QPointer<WidgetGallery> gallery = host.gallery();
    EXPECT_EQ(runUntilQuit([gallery] { gallery->reject(); }), 0);
  }
  WidgetHost host(home.path());
  host.start(adding({{"session", WidgetFamily::small}}));
  ASSERT_EQ(host.gallery(), nullptr);
  DesktopWidget* w = host.windows()[0];
  // The second host ends as soon as its only widget asks to be removed, since no gallery is open.
  EXPECT_EQ(runUntilQuit([w] { emit w->removeRequested(); }), 0);
}

// The program itself ----------------------------------------------------------

struct ProgramRun {
  // The process exit code, or -1 if it did not finish within the time limit.
  int exitCode;
  // The program's standard error, left empty after a timeout.
  QString err;
};

// Runs the built widgets program with a 30-second limit. On timeout it kills the process and waits
// again so it is reaped before returning.
ProgramRun runWidgets(const QStringList& args) {
  QProcess p;
  p.setProgram(BRIMVALE_WIDGETS_PATH);
  p.setArguments(args);
  p.start();
  if (!p.waitForFinished(30000)) {
    p.kill();
    p.waitForFinished();
    return {-1, {}};
  }
  return {p.exitCode(), QString::fromUtf8(p.readAllStandardError())};
}

TEST(WidgetProgram, RendersEachSupportedSizeAndRefusesTheOthers) {
  test::TempDir home;
  const QString h = QString::fromStdString(home.path());
  const QString out = QString::fromStdString(home / "w.png");
  // Each kind declared in widgetBundle is rendered at each of its families, at dpr 2 with the dark
  // scheme, into the same file.
  for (const WidgetDeclaration& w : widgetBundle())
    for (WidgetFamily f : w.families) {
      const QString kind = QString::fromStdString(w.kind);
      const QString size = QString::fromLatin1(rawValue(f).data());
      SCOPED_TRACE((kind + ":" + size).toStdString());
      ProgramRun run = runWidgets({"--home", h, "--render", kind, "--size", size, "--out", out,
                                   "--dpr", "2", "--scheme", "dark"});
      ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
      QImage image(out);
      // At dpr 2 the image is twice the family's pixel size in each direction.
      EXPECT_EQ(image.size(), widgetPixelSize(f) * 2);
      // Without exchange files: the no-data view, as the library draws it.
      UsageEntry none{kNow, std::nullopt, UnitKind::cost, std::nullopt, false};
      // With no exchange files, the program's image must equal, pixel for pixel, what renderWidget
      // draws for an empty entry, with true as the last argument for dark.
      const QImage expected = renderWidget(w.kind, f, none, 2, true);
      EXPECT_EQ(image.convertToFormat(QImage::Format_ARGB32),
                expected.convertToFormat(QImage::Format_ARGB32));
    }

  ProgramRun refused = runWidgets({"--render", "summary", "--size", "large", "--out", out});
  // A size the kind does not support exits with code 2 and names the supported sizes on standard
  // error.
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_TRUE(refused.err.contains("small, medium")) << refused.err.toStdString();
}

TEST(WidgetProgram, ALaterStartHandsItsRequestToTheRunningHost) {
  test::TempDir home;
  const QString h = QString::fromStdString(home.path());
  QProcess first;
  first.start(BRIMVALE_WIDGETS_PATH, {"--home", h, "--add", "session"});
  ASSERT_TRUE(first.waitForStarted());
  // The first instance counts as up once it has saved its one placement.
  ASSERT_TRUE(
      test::processEventsUntil([&] { return WidgetPlacements::load(home.path()).size() == 1; }));

  // The second run must finish with code 0 while the first keeps running. The second widget then
  // appears through the first instance's host, in the same placements file.
  ProgramRun second = runWidgets({"--home", h, "--add", "summary:medium"});
  EXPECT_EQ(second.exitCode, 0) << second.err.toStdString();
  EXPECT_TRUE(
      test::processEventsUntil([&] { return WidgetPlacements::load(home.path()).size() == 2; }));
  EXPECT_EQ(first.state(), QProcess::Running);

  first.terminate();
  EXPECT_TRUE(first.waitForFinished(10000));
  const auto placed = WidgetPlacements::load(home.path());
  ASSERT_EQ(placed.size(), 2u);
  // After terminate, both placements are kept in order, with the forwarded summary at medium size.
  EXPECT_EQ(placed[0].kind, "session");
  EXPECT_EQ(placed[1].family, WidgetFamily::medium);
}

}  // namespace
}  // namespace brimvale
