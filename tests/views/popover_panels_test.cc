// The popover's settings, widget, connect and account panels, driven as a
// person would through the built widget tree, with the real application
// context (stores on a temporary home, Qt's event loop, a background thread),
// the real tray delegate and, for the login, the real loopback listener and a
// loopback token endpoint.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSystemTrayIcon>
#include <QWheelEvent>
#include <nlohmann/json.hpp>

#include "connections/connection_store.h"
#include "gui_support/wait.h"
#include "limits/oauth_callback_server.h"
#include "model/snapshot_io.h"
#include "platform/atomic_file.h"
#include "platform/user_defaults.h"
#include "shared_views/qt_color.h"
#include "shell/app_delegate.h"
#include "shell/status_label.h"
#include "support/browser_stub.h"
#include "support/loopback_server.h"
#include "support/test_env.h"
#include "views/account_panel.h"
#include "views/connect_panel.h"
#include "views/icon_store.h"
#include "views/panel_controls.h"
#include "views/popover_page.h"
#include "views/settings_panel.h"

namespace brimvale {
namespace {

using std::chrono::hours;
using ::testing::Contains;
using ::testing::Not;

// Stands in for the browser launcher: open() records every URL it is given and answers with
// `starts`; the mutex lets open() and opened() run on different threads.
class RecordingOpener : public UrlOpener {
 public:
  // Records the URL before answering, so even a refused start shows up in opened(). Whatever
  // `starts` holds at the moment of the call is returned.
  bool open(const std::string& url) override {
    std::lock_guard lock(mutex_);
    urls_.push_back(url);
    return starts;
  }
  // Atomic, so a test can change it without taking the lock.
  std::atomic<bool> starts{true};  // false: no browser can be started
  // Returns a copy made under the lock, so the caller can look at it while later calls append to
  // the list.
  std::vector<std::string> opened() {
    std::lock_guard lock(mutex_);
    return urls_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> urls_;
};

using test::queryOf;
using test::sendToListener;

// Builds a connection the way the store would hold it: the caller's id (the tests use it as the
// key for snapshots and the icon store), the source's default name, colour 34C759, icon "app", and
// "session" as the fill basis unless another is given.
AIConnection saved(std::string id, SourceKind source, std::string metricKey = "session") {
  AIConnection c;
  c.id = std::move(id);
  c.source = source;
  c.name = std::string(defaultName(source));
  c.colorHex = "34C759";
  c.metricKey = std::move(metricKey);
  c.iconKey = "app";
  return c;
}

// Gathers the visible text under `root`: labels first, then buttons. A label's accessible name
// wins over its text when set. isVisibleTo(&root) judges visibility relative to root, so this
// works on a page that is not on screen.
std::vector<std::string> texts(const QWidget& root) {
  std::vector<std::string> out;
  for (const QLabel* label : root.findChildren<QLabel*>()) {
    // A label whose accessible name is set contributes that name instead of its text.
    const QString text =
        label->accessibleName().isEmpty() ? label->text() : label->accessibleName();
    if (!text.isEmpty() && label->isVisibleTo(&root)) out.push_back(text.toStdString());
  }
  // Buttons with an empty text, such as icon-only controls, are skipped.
  for (const QAbstractButton* button : root.findChildren<QAbstractButton*>())
    if (!button->text().isEmpty() && button->isVisibleTo(&root))
      out.push_back(button->text().toStdString());
  return out;
}

template <typename T = QWidget>
T* find(const QWidget* root, const char* name) {
  // A null root yields null, so nested lookups such as find(find(v, "offer_codex"),
  // "connectButton") chain without a separate check.
  return root ? root->findChild<T*>(QString::fromLatin1(name)) : nullptr;
}

// The number of opaque pixels whose colour is near `target`.
int pixelsNear(const QImage& image, QColor target) {
  // Converting first gives pixelColor one known format, whatever format the source image had.
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  int count = 0;
  for (int y = 0; y < argb.height(); ++y)
    for (int x = 0; x < argb.width(); ++x) {
      const QColor c = argb.pixelColor(x, y);
      // Alpha must be above 200, and each channel within 39 of the target. For a target of (255,
      // 0, 0), the colour (230, 30, 20) counts, but (200, 0, 0) does not.
      if (c.alpha() > 200 && std::abs(c.red() - target.red()) < 40 &&
          std::abs(c.green() - target.green()) < 40 && std::abs(c.blue() - target.blue()) < 40)
        ++count;
    }
  return count;
}

// Pixels that show red at all (a faint photo still does).
int reddish(const QImage& image) {
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  int count = 0;
  for (int y = 0; y < argb.height(); ++y)
    for (int x = 0; x < argb.width(); ++x) {
      const QColor c = argb.pixelColor(x, y);
      // Red must beat both green and blue by more than 80, with alpha above 10. So (255, 0, 0, 20)
      // counts, grey (128, 128, 128) does not, and neither does (180, 120, 0), since its red leads
      // green by only 60.
      if (c.alpha() > 10 && c.red() > c.green() + 80 && c.red() > c.blue() + 80) ++count;
    }
  return count;
}

// Renders the entry's tray icon at one fixed size each time, so images taken before and after a
// change can be compared for equality.
QImage trayImage(const AppDelegate::Entry& entry) {
  return entry.item->icon().pixmap(QSize(36, 36)).toImage();
}

// Each test gets a fresh temporary home, a loopback token server and a recording opener. A test
// adjusts the fields below, then calls launch(), which builds the context and the delegate on that
// home.
class PopoverPanelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The handler reads tokenStatus and tokenAnswer at request time, so a test can change them
    // after SetUp.
    tokenServer.server().Post("/v1/oauth/token",
                              [this](const httplib::Request&, httplib::Response& response) {
                                response.status = tokenStatus;
                                response.set_content(tokenAnswer, "application/json");
                              });
    tokenServer.start();
  }

  // Saves the given connections first, so the context finds them when it starts. Any damaged
  // settings text is then written over the file the save produced.
  void launch(const std::vector<AIConnection>& connections, int oauthPort = 0) {
    UserDefaults defaults = UserDefaults::forHome(home.path());
    ConnectionStore(defaults).save(connections);
    // Truncates the file and replaces it with the given text after the save. The context therefore
    // starts from damaged content.
    if (damagedSettings) std::ofstream(defaults.path(), std::ios::trunc) << *damagedSettings;
    AppContext::Options options;
    options.home = home.path();
    Endpoints endpoints;
    // Both the console and the API point at the local server, so the login's token exchange
    // reaches the handler installed in SetUp.
    endpoints.anthropicConsole = tokenServer.url();
    endpoints.anthropicAPI = tokenServer.url();
    endpoints.claudeWeb = "https://claude.example";
    options.endpoints = endpoints;
    options.oauthPort = oauthPort;
    options.opener = &opener;
    UsageSources sources;
    // Today $5; the best day, three days ago, $20.
    sources.claudeCode = [this] {
      // Counting reads lets a test see that a refresh happened. The counter is atomic because the
      // source may be called off the main thread.
      ++claudeReads;
      const Time now = Clock::now();
      // Two events. One is a minute old and costs 5, so it falls today. The other is 72 hours old
      // and costs 20, so it is the best day. Filling by today against the best day gives 5 / 20 =
      // 0.25.
      return shareEvents({{now - std::chrono::minutes(1), "claude-sonnet-4", 1000, 5, "anthropic"},
                          {now - hours(72), "claude-sonnet-4", 4000, 20, "anthropic"}});
    };
    // The second source contributes no data.
    sources.codex = [] { return CodexData{}; };
    options.sources = sources;
    context = std::make_unique<AppContext>(std::move(options));
    delegate = std::make_unique<AppDelegate>(*context, AppDelegate::Options{.showIcons = false});
    // The choosers replace the real dialogs. The photo chooser returns photoFile (empty means
    // cancelled), the colour chooser returns pickedColor, opening the gallery is only counted, and
    // a copy lands in `copied`. Tests set these before clicking.
    delegate->popover().setChoosers([this](QWidget*) { return photoFile; },
                                    [this](QColor, QWidget*) { return pickedColor; },
                                    [this] { ++galleryOpenings; },
                                    [this](const QString& text) { copied = text.toStdString(); });
    delegate->popover().setLoginItem(loginItem);
    delegate->applicationDidFinishLaunching();
    // Waits for the first refresh to finish, so every test starts with snapshots in the store.
    waitFor([&] { return !context->store().refreshInFlight() && context->store().lastRefresh(); });
  }

  // Polls the event loop for up to 10 seconds, then processes once more so work queued by the
  // final step is handled too. Returns whether the condition was met, so callers can ASSERT on it.
  bool waitFor(const std::function<bool()>& done) {
    const bool ok = test::processEventsUntil(done, std::chrono::seconds(10));
    QApplication::processEvents();
    return ok;
  }
  // Runs queued clicks, the store's publications and the popover's redraw.
  void settle() {
    // Two rounds of processing around sendPostedEvents: events posted during the first round are
    // delivered, and then the redraws they trigger are run.
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    QApplication::sendPostedEvents();
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
  }

  // Opens the popover of the chosen tray entry and switches it to its settings page. The view can
  // be null, so callers check it before use.
  PopoverView* openSettings(size_t entry = 0) {
    delegate->openPopover(delegate->entries().at(entry));
    PopoverView* view = delegate->popover().view();
    if (view) view->setShowSettings(true);
    settle();
    return view;
  }
  // Always asks the presenter again, because the presenter can replace or close the view. Tests
  // therefore refetch the view after actions that may rebuild it.
  PopoverView* view() { return delegate->popover().view(); }

  // Returns a pointer into the store's map, or null when no snapshot exists for the id. It is only
  // valid until the store changes its snapshots.
  const UsageSnapshot* snapshotOf(const std::string& id) {
    const auto& all = context->store().snapshots();
    const auto it = all.find(id);
    return it == all.end() ? nullptr : &it->second;
  }

  test::TempDir home;
  test::LoopbackServer tokenServer;
  int tokenStatus = 200;
  // Distinct token strings, so filesHolding can tell exactly which files on disk hold them.
  std::string tokenAnswer =
      R"({"access_token": "panel-access-9f3", "refresh_token": "panel-refresh-7c1"})";
  RecordingOpener opener;
  std::atomic<int> claudeReads{0};
  // An empty value makes the photo chooser behave as if cancelled.
  std::optional<QString> photoFile;
  std::optional<QColor> pickedColor;
  int galleryOpenings = 0;
  std::string copied;
  std::optional<std::string> damagedSettings;
  LoginItemAccess loginItem;
  // The context is declared before the delegate, so it is destroyed after it. The delegate is
  // built on a reference to the context.
  std::unique_ptr<AppContext> context;
  std::unique_ptr<AppDelegate> delegate;
};

TEST_F(PopoverPanelsTest, TodayStoresItsKeyAndTheTrayIconFillsByTodayAgainstTheBestDay) {
  // "total" is the fill basis here, so none of the three segment buttons should start checked.
  launch({saved("A", SourceKind::claudeCode, "total")});
  PopoverView* v = openSettings();
  ASSERT_NE(v, nullptr);
  // "total" is none of the three segments: none is selected.
  for (const char* name : {"metric_session", "metric_today", "metric_week"})
    EXPECT_FALSE(find<QAbstractButton>(v, name)->isChecked()) << name;
  // The rebuild count and the icon image taken now let the test tell a redraw of the same tray
  // item apart from a rebuild.
  const int rebuilds = delegate->rebuildCount();
  const QImage before = trayImage(delegate->entries()[0]);

  find<QAbstractButton>(v, "metric_today")->click();
  // The store changes first; reading the settings back from disk then shows that the choice was
  // written, not only held in memory.
  ASSERT_TRUE(waitFor([&] { return context->store().connections()[0].metricKey == "today"; }));
  settle();
  UserDefaults reread = UserDefaults::forHome(home.path());
  EXPECT_EQ(ConnectionStore(reread).load().at(0).metricKey, "today");
  EXPECT_TRUE(find<QAbstractButton>(view(), "metric_today")->isChecked());
  EXPECT_FALSE(find<QAbstractButton>(view(), "metric_session")->isChecked());

  const AIConnection& c = context->store().connections()[0];
  // Today's cost of 5 against the best day's 20 gives a fraction of 0.25.
  const StatusLabel label = statusLabel(&c, snapshotOf("A"), Clock::now(), {});
  ASSERT_TRUE(label.icon.fraction.has_value());
  EXPECT_NEAR(*label.icon.fraction, 5.0 / 20.0, 1e-9);
  // The same tray icon, redrawn.
  EXPECT_EQ(delegate->rebuildCount(), rebuilds);
  EXPECT_NE(trayImage(delegate->entries()[0]), before);
  // Changing a setting leaves the popover open.
  EXPECT_TRUE(delegate->popover().isShown());
}

TEST_F(PopoverPanelsTest, ThePhotoStyleShowsTheAppGlyphUntilAPhotoIsChosenThenThePhoto) {
  launch({saved("A", SourceKind::claudeCode)});
  PopoverView* v = openSettings();
  auto* shapes = find<QComboBox>(v, "iconPicker");
  ASSERT_NE(shapes, nullptr);
  // The photo style is expected to be the last entry of the icon picker.
  const int photoIndex = shapes->findData(QStringLiteral("photo"));
  ASSERT_EQ(photoIndex, shapes->count() - 1);
  // The preview taken before any photo exists is the app glyph; later checks compare against it.
  const QImage appPreview = v->findChild<SettingsPanel*>()->preview();
  ASSERT_FALSE(appPreview.isNull());
  // Emitting activated is how a user's pick reaches the panel; only that signal is used here to
  // change the style.
  emit shapes->activated(photoIndex);
  ASSERT_TRUE(waitFor([&] { return context->store().connections()[0].iconKey == "photo"; }));
  settle();

  v = view();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(find<QAbstractButton>(v, "photoButton")->text().toStdString(), "사진 선택…");
  // The remove button exists only while a photo is stored.
  EXPECT_EQ(find<QAbstractButton>(v, "removePhotoButton"), nullptr);
  EXPECT_EQ(v->findChild<SettingsPanel*>()->preview(), appPreview);
  const QImage appTray = trayImage(delegate->entries()[0]);

  // An unreadable file changes nothing.
  const std::string junk = home / "junk.png";
  // A file with an image extension but no image data. Choosing it must leave the icon store empty.
  std::ofstream(junk) << "not an image";
  photoFile = QString::fromStdString(junk);
  find<QAbstractButton>(v, "photoButton")->click();
  settle();
  EXPECT_FALSE(context->icons().exists("A"));
  EXPECT_EQ(find<QAbstractButton>(view(), "photoButton")->text().toStdString(), "사진 선택…");

  // A pure red picture becomes the photo of preview and tray icon at once.
  QImage red(200, 100, QImage::Format_ARGB32);
  red.fill(QColor(255, 0, 0));
  const std::string file = home / "red.png";
  ASSERT_TRUE(red.save(QString::fromStdString(file)));
  photoFile = QString::fromStdString(file);
  find<QAbstractButton>(view(), "photoButton")->click();
  // The remove button appearing is the sign that the photo was stored and the panel redrawn.
  ASSERT_TRUE(
      waitFor([&] { return find<QAbstractButton>(view(), "removePhotoButton") != nullptr; }));
  v = view();
  EXPECT_TRUE(context->icons().exists("A"));
  EXPECT_EQ(find<QAbstractButton>(v, "photoButton")->text().toStdString(), "사진 변경…");
  // Over 100 near-red pixels shows the red picture in the preview. The tray check below then waits
  // for its own redraw.
  EXPECT_GT(pixelsNear(v->findChild<SettingsPanel*>()->preview(), QColor(255, 0, 0)), 100);
  ASSERT_TRUE(waitFor([&] { return trayImage(delegate->entries()[0]) != appTray; }));
  EXPECT_GT(reddish(trayImage(delegate->entries()[0])), 100);
  // The app glyph has no red, so any red pixel in the tray icon comes from the photo.
  EXPECT_EQ(reddish(appTray), 0);

  // "제거" brings the app glyph back.
  find<QAbstractButton>(v, "removePhotoButton")->click();
  ASSERT_TRUE(
      waitFor([&] { return find<QAbstractButton>(view(), "removePhotoButton") == nullptr; }));
  EXPECT_FALSE(context->icons().exists("A"));
  EXPECT_EQ(find<QAbstractButton>(view(), "photoButton")->text().toStdString(), "사진 선택…");
  EXPECT_EQ(view()->findChild<SettingsPanel*>()->preview(), appPreview);
}

TEST_F(PopoverPanelsTest, ColourAndUnitTakeEffectAtOnce) {
  launch({saved("A", SourceKind::claudeCode)});
  PopoverView* v = openSettings();
  const QImage before = trayImage(delegate->entries()[0]);
  // The chosen alpha of 40 is dropped: only the six hex digits of the RGB are stored.
  pickedColor = QColor(0x12, 0x34, 0xF6, 40);  // opacity is not kept
  find<ColorWell>(v, "colorWell")->click();
  ASSERT_TRUE(waitFor([&] { return context->store().connections()[0].colorHex == "1234F6"; }));
  ASSERT_TRUE(waitFor([&] { return trayImage(delegate->entries()[0]) != before; }));
  // At least one tray pixel near the new colour shows the icon was redrawn with it.
  EXPECT_GT(pixelsNear(trayImage(delegate->entries()[0]), QColor(0x12, 0x34, 0xF6)), 0);

  auto* units = find<QComboBox>(view(), "unitPicker");
  // "percent" is the unit before any change.
  ASSERT_EQ(units->currentData().toString(), "percent");
  // Scrolling the popover across a picker leaves the setting alone.
  QWheelEvent wheel(QPointF(5, 5), units->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(units, &wheel);
  settle();
  EXPECT_EQ(context->defaults().string("menuBarUnit", "percent"), "percent");
  EXPECT_EQ(find<QComboBox>(view(), "unitPicker")->currentData().toString(), "percent");
  units = find<QComboBox>(view(), "unitPicker");
  // Picking "tokens" writes "menuBarUnit" at once and redraws the picker with it.
  emit units->activated(units->findData(QStringLiteral("tokens")));
  settle();
  EXPECT_EQ(context->defaults().string("menuBarUnit", ""), "tokens");
  EXPECT_EQ(find<QComboBox>(view(), "unitPicker")->currentData().toString(), "tokens");
  // The calendar is on the figures page, behind the settings page.
  EXPECT_THAT(texts(*view()->figuresPage()), Contains("일일 토큰 기준"));

  // Auto-update starts off. One click writes true to the defaults, and the redrawn switch shows
  // it.
  auto* autoUpdate = find<QCheckBox>(view(), "autoUpdateSwitch");
  EXPECT_FALSE(autoUpdate->isChecked());
  autoUpdate->click();
  settle();
  EXPECT_TRUE(context->defaults().boolean("autoUpdate", false));
  EXPECT_TRUE(find<QCheckBox>(view(), "autoUpdateSwitch")->isChecked());
}

TEST_F(PopoverPanelsTest, ARefusedLaunchAtLoginFlipsBackAndTheStateIsReadWhenShown) {
  bool systemState = false;
  std::vector<bool> asked;
  // The system's login-item state is read through isEnabled. setEnabled reports the state that
  // results, which here is always unchanged.
  loginItem.isEnabled = [&] { return systemState; };
  loginItem.setEnabled = [&](bool wish) {
    asked.push_back(wish);
    return systemState;  // the system refuses every change
  };
  launch({saved("A", SourceKind::claudeCode)});
  PopoverView* v = openSettings();
  auto* toggle = find<QCheckBox>(v, "launchAtLoginSwitch");
  EXPECT_FALSE(toggle->isChecked());
  toggle->click();
  settle();
  // The click asks the system exactly once, for true.
  EXPECT_EQ(asked, std::vector<bool>{true});
  // Because the reported state stayed false, the switch flips back instead of showing the refused
  // wish.
  EXPECT_FALSE(find<QCheckBox>(view(), "launchAtLoginSwitch")->isChecked());

  // Turned on elsewhere: the card reads it again when it comes into view.
  systemState = true;
  // Hiding and showing the settings makes the card read the system state again, which has now
  // become true.
  view()->setShowSettings(false);
  view()->setShowSettings(true);
  settle();
  EXPECT_TRUE(find<QCheckBox>(view(), "launchAtLoginSwitch")->isChecked());
}

TEST_F(PopoverPanelsTest, TheVersionRowShowsASpinnerWhileCheckingThenLatestAndTheButton) {
  // Starts in the checking phase. The lambdas below capture phase and checks by reference, so
  // changes to them take effect.
  Phase phase = phase::Checking{};
  int checks = 0;
  launch({saved("A", SourceKind::claudeCode)});
  // The update source holds a phase getter, a version getter, an empty third part, and a check
  // callback that counts calls.
  delegate->popover().setUpdateSource(
      {[&] { return phase; }, [] { return std::string("1.4.2"); }, {}, [&] { ++checks; }});
  PopoverView* v = openSettings();
  EXPECT_THAT(texts(*v), Contains("버전 v1.4.2"));
  // While checking, a spinner replaces the check button, and no up-to-date text is shown.
  EXPECT_NE(find(v, "versionSpinner"), nullptr);
  EXPECT_EQ(find(v, "checkButton"), nullptr);
  EXPECT_THAT(texts(*v), Not(Contains("최신 버전")));

  phase = phase::UpToDate{};
  // updaterChanged makes the popover read the phase again. The view is refetched afterwards.
  delegate->popover().updaterChanged();
  settle();
  v = view();
  EXPECT_EQ(find(v, "versionSpinner"), nullptr);
  EXPECT_THAT(texts(*v), Contains("최신 버전"));
  find<QAbstractButton>(v, "checkButton")->click();
  settle();
  // One click of the button calls the check callback once.
  EXPECT_EQ(checks, 1);
}

TEST_F(PopoverPanelsTest, TheSummaryWidgetSetToAConnectionAndTokensWritesThatPairOnly) {
  launch({saved("A", SourceKind::claudeCode), saved("B", SourceKind::codex)});
  // A file with a choice of its own that must survive.
  WidgetConfigs start;
  start.models = {"claudeCode", "tokens"};
  ASSERT_TRUE(SnapshotIO::saveWidgetConfigs(home.path(), start));
  PopoverView* v = openSettings();

  auto* source = find<QComboBox>(v, "source_summary");
  // Three items: an "all" entry, then one per connection.
  ASSERT_EQ(source->count(), 3);
  EXPECT_EQ(source->itemText(0).toStdString(), "전체 합산");
  EXPECT_EQ(source->itemData(0).toString(), "all");
  EXPECT_EQ(source->itemText(2).toStdString(), "Codex CLI");
  EXPECT_EQ(source->itemData(2).toString(), "codex");  // the payload's key, not the id
  // The models widget shows the pair saved in the file.
  EXPECT_EQ(find<QComboBox>(v, "source_models")->currentData().toString(), "claudeCode");

  emit source->activated(2);
  settle();
  // Index 1 of the unit picker is the tokens unit, as the label check further down confirms.
  emit find<QComboBox>(view(), "unit_summary")->activated(1);
  settle();

  // Only the summary pair differs from the starting file; every other widget's pair is kept.
  WidgetConfigs expected = start;
  expected.summary = {"codex", "tokens"};
  EXPECT_EQ(SnapshotIO::loadWidgetConfigs(home.path()), expected);
  EXPECT_EQ(find<QComboBox>(view(), "source_summary")->currentText().toStdString(), "Codex CLI");
  EXPECT_EQ(find<QComboBox>(view(), "unit_summary")->currentText().toStdString(), "토큰");

  // A source that names no connection shows no entry.
  WidgetConfigs gone = expected;
  // A source for which no connection exists.
  gone.session = {"grok", "cost"};
  ASSERT_TRUE(SnapshotIO::saveWidgetConfigs(home.path(), gone));
  // Closing and reopening makes the panel read the file again.
  view()->setShowSettings(false);
  delegate->popover().close();
  v = openSettings();
  // An index of -1 means no entry is selected for that widget.
  EXPECT_EQ(find<QComboBox>(v, "source_session")->currentIndex(), -1);

  find<QAbstractButton>(v, "addWidgetButton")->click();
  settle();
  // The add button only calls the injected gallery opener.
  EXPECT_EQ(galleryOpenings, 1);
}

TEST_F(PopoverPanelsTest, AFirstLaunchConnectsAToolWithItsColourAndHaeJeRemovesIt) {
  // Creating this folder makes the claudeCode tool detectable. The launch then has no connections,
  // like a first start.
  std::filesystem::create_directories(home / ".claude/projects");
  launch({});
  delegate->openPopover(delegate->entries().at(0));
  PopoverView* v = view();
  ASSERT_NE(v, nullptr);
  ASSERT_NE(find(v, "connectCard"), nullptr);
  // With no connection, the popover shows the connect card and no settings card.
  EXPECT_EQ(find(v, "settingsCard"), nullptr);
  // Every tool is offered, in order; only Claude Code is present.
  std::vector<SourceKind> offered;
  // One offer row per source kind, in the order of kAllSourceKinds.
  for (const ConnectRow* row : v->findChildren<ConnectRow*>()) offered.push_back(row->source());
  EXPECT_EQ(offered, std::vector<SourceKind>(kAllSourceKinds.begin(), kAllSourceKinds.end()));
  auto* claude = find(v, "offer_claudeCode");
  auto* codex = find(v, "offer_codex");
  // Only a detected tool gets a connect button. Others show a not-detected text instead.
  EXPECT_NE(find(claude, "connectButton"), nullptr);
  EXPECT_EQ(find(codex, "connectButton"), nullptr);
  EXPECT_THAT(texts(*codex), Contains("감지되지 않음"));

  // Codex's folder appears: at the next redraw it can be connected.
  std::filesystem::create_directories(home / ".codex/sessions");
  // Passing the same data back forces a redraw, and the redraw detects the new folder.
  v->setData(v->data());
  EXPECT_NE(find(find(v, "offer_codex"), "connectButton"), nullptr);
  // Each offer shows the colour its tool would start with: its brand colour.
  for (SourceKind source : {SourceKind::claudeCode, SourceKind::codex}) {
    const std::string name = "offer_" + std::string(rawValue(source));
    EXPECT_EQ(find<ColorWell>(find(v, name.c_str()), "offerColorWell")->color(),
              toQColor(startingColor(source)));
  }

  pickedColor = QColor(255, 0, 0);
  find<QAbstractButton>(find(v, "offer_claudeCode"), "offerColorWell")->click();
  settle();
  // A redraw in between keeps the chosen colour.
  view()->setData(view()->data());
  EXPECT_EQ(find<ColorWell>(find(view(), "offer_claudeCode"), "offerColorWell")->color(),
            QColor(255, 0, 0));
  find<QAbstractButton>(find(view(), "offer_claudeCode"), "connectButton")->click();
  ASSERT_TRUE(waitFor([&] { return context->store().connections().size() == 1; }));
  const AIConnection added = context->store().connections()[0];
  EXPECT_EQ(added.source, SourceKind::claudeCode);
  // The connection keeps the colour picked for the offer, as uppercase hex without alpha.
  EXPECT_EQ(added.colorHex, "FF0000");
  // The tray entries are rebuilt to one entry for the new connection.
  ASSERT_TRUE(waitFor([&] {
    return delegate->entries().size() == 1 && delegate->entries()[0].connectionID == added.id;
  }));
  // The published payload gains the tool's key once a refresh has run.
  ASSERT_TRUE(
      waitFor([&] { return context->store().lastPayload().sources.count("claudeCode") == 1; }));

  // Its own popover lists it as the one being viewed; "해제" removes it.
  delegate->popover().close();
  v = openSettings();
  // Each connected line is named after its connection's id.
  auto* line = find(v, ("connection_" + added.id).c_str());
  ASSERT_NE(line, nullptr);
  EXPECT_THAT(texts(*line), Contains("현재 보는 중"));
  // A connected tool is no longer offered.
  EXPECT_EQ(find(v, "offer_claudeCode"), nullptr);
  const int rebuilds = delegate->rebuildCount();
  // Removing the connection rebuilds the tray entries, which closes the popover.
  find<QAbstractButton>(line, "removeConnectionButton")->click();
  ASSERT_TRUE(waitFor([&] { return context->store().connections().empty(); }));
  ASSERT_TRUE(waitFor([&] { return delegate->rebuildCount() > rebuilds; }));
  EXPECT_FALSE(delegate->popover().isShown());
  // With no connection left, a single entry remains, and it has an empty connection id.
  EXPECT_EQ(delegate->entries().at(0).connectionID, "");
  UserDefaults reread = UserDefaults::forHome(home.path());
  EXPECT_TRUE(ConnectionStore(reread).load().empty());
  ASSERT_TRUE(
      waitFor([&] { return context->store().lastPayload().sources.count("claudeCode") == 0; }));

  // Connected without picking a colour, Codex starts in its brand colour.
  delegate->openPopover(delegate->entries().at(0));
  find<QAbstractButton>(find(view(), "offer_codex"), "connectButton")->click();
  ASSERT_TRUE(waitFor([&] { return context->store().connections().size() == 1; }));
  EXPECT_EQ(context->store().connections()[0].colorHex, hexRGB(startingColor(SourceKind::codex)));
}

TEST_F(PopoverPanelsTest, WithEveryToolConnectedOnlyTheLinesAndTheClosingTextRemain) {
  std::vector<AIConnection> all;
  // One connection per source kind, each with its raw value as id.
  for (SourceKind s : kAllSourceKinds) all.push_back(saved(std::string(rawValue(s)), s));
  launch(all);
  // The third tray entry; the checks below expect it to be the codex connection.
  PopoverView* v = openSettings(2);
  auto* card = find(v, "connectCard");
  ASSERT_NE(card, nullptr);
  // With every tool connected, nothing remains to offer.
  EXPECT_TRUE(card->findChildren<ConnectRow*>().empty());
  // Six removal buttons, one per connection, and a single viewing mark on the connection whose
  // popover is open.
  EXPECT_EQ(card->findChildren<QAbstractButton*>("removeConnectionButton").size(), 6u);
  EXPECT_EQ(card->findChildren<QLabel*>("viewingLabel").size(), 1u);
  EXPECT_NE(find(card, "connection_codex")->findChild<QLabel*>("viewingLabel"), nullptr);
  EXPECT_THAT(texts(*card), Contains("연결한 AI마다 트레이에 아이콘이 하나씩 생기고, 아이콘을 "
                                     "클릭하면 해당 AI의 통계와 설정이 열립니다."));
  // Without the settings a connection's popover has no connect panel.
  v->setShowSettings(false);
  EXPECT_EQ(find(view(), "connectCard"), nullptr);
  EXPECT_EQ(find(view(), "accountCard"), nullptr);
}

// Every file under the home that holds `secret`, by path relative to it.
std::vector<std::string> filesHolding(const std::string& home, const std::string& secret) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    if (bytes.str().find(secret) != std::string::npos)
      found.push_back(std::filesystem::relative(entry.path(), home).string());
  }
  return found;
}

// A port held by somebody else: the login's listener cannot open there.
class HeldPort {
 public:
  // Binding to port 0 on loopback lets the kernel pick a free port. Listening keeps it taken, and
  // getsockname reads the chosen port back.
  HeldPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at);
    ::listen(fd_, 1);
    socklen_t length = sizeof at;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &length);
    port_ = ntohs(at.sin_port);
  }
  // Closing the socket frees the port when the test ends.
  ~HeldPort() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST_F(PopoverPanelsTest, WithoutTheListenerAPastedCodeConnectsBlankCodesCannotAndFailuresKeepIt) {
  HeldPort held;
  // The login's listener is pointed at the held port, so it cannot start, and the login falls back
  // to a pasted code.
  launch({saved("A", SourceKind::claudeCode)}, held.port());
  PopoverView* v = openSettings();
  ASSERT_NE(find(v, "accountCard"), nullptr);
  // The code field only appears once a login has started.
  EXPECT_EQ(find(v, "codeField"), nullptr);
  EXPECT_EQ(find<QAbstractButton>(v, "loginButton")->text().toStdString(), "브라우저에서 로그인");
  find<QAbstractButton>(v, "loginButton")->click();
  // After the click, the browser has been asked to open and the code field is shown.
  ASSERT_TRUE(waitFor([&] { return !opener.opened().empty() && find(view(), "codeField"); }));
  v = view();
  // With no listener, nothing waits for a callback, so no spinner is shown and the button offers
  // to reopen the browser.
  EXPECT_FALSE(context->account().awaitingCallback());
  EXPECT_EQ(find<QAbstractButton>(v, "loginButton")->text().toStdString(), "브라우저 다시 열기");
  EXPECT_EQ(find(v, "awaitingSpinner"), nullptr);
  auto* field = find<QLineEdit>(v, "codeField");
  auto* submit = find<QAbstractButton>(v, "completeLoginButton");
  // The submit button stays disabled while the field is empty or holds only spaces, tabs or
  // newlines.
  EXPECT_FALSE(submit->isEnabled());
  for (const char* blank : {"   ", " \n\t ", ""}) {
    field->setText(QString::fromUtf8(blank));
    EXPECT_FALSE(submit->isEnabled()) << "[" << blank << "]";
  }

  // A code of another login is refused; the field keeps it for another try.
  field->setText(QStringLiteral("some-code#another-state"));
  ASSERT_TRUE(submit->isEnabled());
  submit->click();
  ASSERT_TRUE(waitFor([&] { return find(view(), "loginError") != nullptr; }));
  v = view();
  EXPECT_EQ(find<QLabel>(v, "loginError")->text().toStdString(),
            AccountAuth::exchangeFailedMessage);
  EXPECT_EQ(find<QLineEdit>(v, "codeField")->text().toStdString(), "some-code#another-state");
  EXPECT_FALSE(context->account().isConnected());

  // The code the browser shows connects; the controls go and a refresh starts.
  const std::string state = queryOf(opener.opened().back())["state"];
  const int readsBefore = claudeReads;
  // Surrounding spaces and the trailing newline do not stop the code from being accepted.
  find<QLineEdit>(v, "codeField")
      ->setText(QString::fromStdString("  pasted-code-5e2#" + state + "\n"));
  find<QAbstractButton>(v, "completeLoginButton")->click();
  ASSERT_TRUE(waitFor([&] { return find(view(), "accountConnectedLabel") != nullptr; }));
  v = view();
  EXPECT_EQ(find(v, "codeField"), nullptr);
  EXPECT_EQ(find(v, "loginButton"), nullptr);
  EXPECT_EQ(find(v, "loginError"), nullptr);
  // After success, the view's login record is cleared: no code, not started.
  EXPECT_TRUE(v->login().code.empty());
  EXPECT_FALSE(v->login().started);
  // Connecting the account starts a refresh, which reads the source again.
  EXPECT_TRUE(waitFor([&] { return claudeReads > readsBefore; }));

  // The token and the code are kept in "oauth.json" only.
  const std::string oauth =
      std::filesystem::relative(SnapshotIO::directory(home.path()) + "/oauth.json", home.path());
  // Each token appears in exactly one file, the oauth file. The pasted codes, accepted or refused,
  // appear in none.
  EXPECT_EQ(filesHolding(home.path(), "panel-access-9f3"), std::vector<std::string>{oauth});
  EXPECT_EQ(filesHolding(home.path(), "panel-refresh-7c1"), std::vector<std::string>{oauth});
  EXPECT_TRUE(filesHolding(home.path(), "pasted-code-5e2").empty());
  EXPECT_TRUE(filesHolding(home.path(), "some-code").empty());

  // "해제" disconnects and refreshes.
  const int readsConnected = claudeReads;
  // Disconnecting brings back the login button and starts another refresh.
  find<QAbstractButton>(v, "disconnectAccountButton")->click();
  ASSERT_TRUE(waitFor([&] { return find(view(), "loginButton") != nullptr; }));
  EXPECT_FALSE(context->account().isConnected());
  EXPECT_EQ(find<QAbstractButton>(view(), "loginButton")->text().toStdString(),
            "브라우저에서 로그인");
  EXPECT_TRUE(waitFor([&] { return claudeReads > readsConnected; }));
}

TEST_F(PopoverPanelsTest,
       ABrowserLoginThroughTheListenerHidesTheControlsClearsTheCodeAndRefreshes) {
  // With no port given, the login's listener can open, so the login waits for the browser's
  // callback.
  launch({saved("A", SourceKind::claudeCode)});
  PopoverView* v = openSettings();
  find<QAbstractButton>(v, "loginButton")->click();
  // While waiting, a spinner and a waiting text are shown, with no code field.
  ASSERT_TRUE(waitFor([&] { return find(view(), "awaitingSpinner") != nullptr; }));
  v = view();
  EXPECT_TRUE(context->account().awaitingCallback());
  EXPECT_THAT(texts(*v), Contains("브라우저에서 로그인을 마치면 자동으로 연결됩니다."));
  EXPECT_EQ(find(v, "codeField"), nullptr);
  ASSERT_EQ(opener.opened().size(), 1u);
  // A leftover code must be cleared by the successful callback.
  v->setLoginCode("left-over");
  const auto query = queryOf(opener.opened()[0]);
  const int readsBefore = claudeReads;

  std::string page;
  // sendToListener blocks until the listener answers. It therefore runs on its own thread while
  // the main thread pumps events in waitFor. The port and state are copied into the thread.
  std::thread browser([&, port = context->account().server().port(), state = query.at("state")] {
    page = sendToListener(port, "/callback?code=browser-code-41a&state=" + state);
  });
  const bool connected = waitFor([&] { return find(view(), "accountConnectedLabel") != nullptr; });
  // Joined before the ASSERT: a failed ASSERT returns from the test, and destroying a joinable
  // std::thread calls std::terminate.
  browser.join();
  ASSERT_TRUE(connected);
  v = view();
  EXPECT_TRUE(context->account().isConnected());
  EXPECT_EQ(find(v, "loginButton"), nullptr);
  EXPECT_EQ(find(v, "awaitingSpinner"), nullptr);
  EXPECT_TRUE(v->login().code.empty());
  EXPECT_FALSE(v->login().started);
  EXPECT_TRUE(waitFor([&] { return claudeReads > readsBefore; }));
  // The code from the callback is not written anywhere under the home.
  EXPECT_TRUE(filesHolding(home.path(), "browser-code-41a").empty());
}

// Publications while the user works: a refresh of the store (the tools'
// records changed) and the presenter's redraw, several times over.
void refreshesArrive(AppContext& context, PopoverPresenter& presenter, std::atomic<int>& reads) {
  for (int i = 0; i < 3; ++i) {
    const int before = reads;
    context.store().refresh();
    test::processEventsUntil([&] { return reads > before && !context.store().refreshInFlight(); },
                             std::chrono::seconds(10));
    // The view can be absent, for example after the popover was closed.
    if (PopoverView* v = presenter.view()) v->setData(presenter.currentData());
    QApplication::processEvents();
  }
}

// The settings page stays the same widgets while refreshes arrive: an open
// list stays open, the scroll position and a field being typed in stay.
TEST_F(PopoverPanelsTest, RefreshesKeepAnOpenListTheScrollPositionAndTheWidgets) {
  launch({saved("A", SourceKind::claudeCode), saved("B", SourceKind::codex)});
  PopoverView* v = openSettings();
  ASSERT_NE(v, nullptr);
  PopoverPage* page = v->currentPage();
  auto* panel = v->findChild<SettingsPanel*>();
  auto* units = find<QComboBox>(v, "unitPicker");
  auto* source = find<QComboBox>(v, "source_summary");
  const QWidget* heatmap = find(v, "heatmap");
  ASSERT_TRUE(panel && units && source && heatmap);
  // The page must scroll beyond 200 pixels, so the kept scroll position is a real one.
  ASSERT_GT(page->verticalScrollBar()->maximum(), 200);
  page->verticalScrollBar()->setValue(200);
  units->showPopup();
  ASSERT_TRUE(units->view()->isVisible());

  refreshesArrive(*context, delegate->popover(), claudeReads);
  // The view, page, panel and controls must stay the very same objects, not rebuilt copies, with
  // the list open and the scroll position unchanged.
  ASSERT_EQ(view(), v);
  EXPECT_EQ(v->currentPage(), page);
  EXPECT_EQ(v->findChild<SettingsPanel*>(), panel);
  EXPECT_EQ(find<QComboBox>(v, "unitPicker"), units);
  EXPECT_TRUE(units->view()->isVisible()) << "the open list was closed by a refresh";
  EXPECT_EQ(find<QComboBox>(v, "source_summary"), source);
  EXPECT_EQ(find(v, "heatmap"), heatmap);
  EXPECT_EQ(page->verticalScrollBar()->value(), 200);
  units->hidePopup();
}

// Every flow of the popover, each while refreshes arrive; the same panel
// serves them all, and nothing it shows is lost in between.
TEST_F(PopoverPanelsTest, EveryFlowWorksWhileRefreshesArrive) {
  // The folder makes the codex tool detectable, so it can be offered again after its connection is
  // removed.
  std::filesystem::create_directories(home / ".codex/sessions");
  HeldPort held;
  // The held port forces the pasted-code login, so a code field exists to type in during
  // refreshes.
  launch({saved("A", SourceKind::claudeCode), saved("B", SourceKind::codex)}, held.port());
  PopoverView* v = openSettings();
  ASSERT_NE(v, nullptr);
  auto* panel = v->findChild<SettingsPanel*>();
  auto storm = [&] { refreshesArrive(*context, delegate->popover(), claudeReads); };
  // Returns a copy of the first stored connection, so later changes to the store leave it valid.
  auto connectionA = [&] { return context->store().connections().at(0); };

  // Fill basis.
  find<QAbstractButton>(v, "metric_week")->click();
  // Each step is followed by refreshes, then checked on the same view pointer v, to show the
  // step's result survives them.
  storm();
  EXPECT_EQ(connectionA().metricKey, "week");
  EXPECT_TRUE(find<QAbstractButton>(v, "metric_week")->isChecked());
  // Unit.
  emit find<QComboBox>(v, "unitPicker")
      ->activated(find<QComboBox>(v, "unitPicker")->findData(QStringLiteral("tokens")));
  storm();
  EXPECT_EQ(context->defaults().string("menuBarUnit", ""), "tokens");
  EXPECT_EQ(find<QComboBox>(v, "unitPicker")->currentData().toString(), "tokens");
  // Colour.
  pickedColor = QColor(0x22, 0x88, 0x44);
  find<QAbstractButton>(v, "colorWell")->click();
  ASSERT_TRUE(waitFor([&] { return connectionA().colorHex == "228844"; }));
  storm();
  EXPECT_EQ(find<ColorWell>(v, "colorWell")->color(), QColor(0x22, 0x88, 0x44));
  // Icon, then the photo dialog cancelled.
  emit find<QComboBox>(v, "iconPicker")
      ->activated(find<QComboBox>(v, "iconPicker")->findData(QStringLiteral("photo")));
  storm();
  EXPECT_EQ(connectionA().iconKey, "photo");
  // An empty photoFile makes the photo chooser behave as if cancelled. Nothing is stored, and the
  // button text is unchanged.
  photoFile.reset();
  find<QAbstractButton>(v, "photoButton")->click();
  storm();
  EXPECT_FALSE(context->icons().exists("A"));
  EXPECT_EQ(find<QAbstractButton>(v, "photoButton")->text().toStdString(), "사진 선택…");
  EXPECT_EQ(v->findChild<SettingsPanel*>(), panel);

  // Login started, a code being typed while refreshes arrive, then cancelled.
  find<QAbstractButton>(v, "loginButton")->click();
  ASSERT_TRUE(waitFor([&] { return find(v, "codeField") != nullptr; }));
  auto* field = find<QLineEdit>(v, "codeField");
  field->setFocus();
  field->setText(QStringLiteral("half-typed"));
  // Records whatever focus the field got, so the check compares before and after the refreshes
  // without depending on window activation.
  const bool focused = field->hasFocus();
  storm();
  EXPECT_EQ(find<QLineEdit>(v, "codeField"), field);
  EXPECT_EQ(field->text().toStdString(), "half-typed");
  EXPECT_EQ(field->hasFocus(), focused);
  // Cancelling removes the code field and resets the button to its first text.
  find<QAbstractButton>(v, "cancelLoginButton")->click();
  storm();
  EXPECT_EQ(find(v, "codeField"), nullptr);
  EXPECT_EQ(find<QAbstractButton>(v, "loginButton")->text().toStdString(), "브라우저에서 로그인");
  EXPECT_EQ(v->findChild<SettingsPanel*>(), panel);

  // Disconnect: the tray icons are made again, which closes the popover.
  find<QAbstractButton>(find(v, "connection_B"), "removeConnectionButton")->click();
  storm();
  ASSERT_EQ(context->store().connections().size(), 1u);
  // Connect again from a fresh popover.
  v = openSettings();
  // The codex folder exists, so the removed tool is offered again and can be reconnected.
  find<QAbstractButton>(find(v, "offer_codex"), "connectButton")->click();
  storm();
  ASSERT_EQ(context->store().connections().size(), 2u);
  UserDefaults reread = UserDefaults::forHome(home.path());
  EXPECT_EQ(ConnectionStore(reread).load().size(), 2u);
}

// A write that fails is said in the popover until a later one succeeds.
TEST_F(PopoverPanelsTest, AFailedSettingsWriteIsSaidUntilALaterOneSucceeds) {
  launch({saved("A", SourceKind::claudeCode)});
  PopoverView* v = openSettings();
  // A folder in the file's place: nothing can be renamed over it (not even
  // by root, unlike a read-only folder).
  const std::string file = home / ".config/Brimvale/defaults.json";
  std::filesystem::remove(file);
  std::filesystem::create_directories(file + "/in-the-way");
  find<QAbstractButton>(v, "metric_today")->click();
  ASSERT_TRUE(waitFor([&] {
    const QWidget* line = find(view(), "writeFailure");
    return line && line->isVisible();
  }));
  // The message names the settings folder, written with ~ for the home.
  EXPECT_THAT(texts(*find(view(), "writeFailure")),
              Contains("설정을 저장하지 못했습니다: ~/.config/Brimvale"));
  // Another popover says it too: the failure belongs to the program.
  delegate->popover().close();
  // A newly opened popover still shows the failure.
  v = openSettings();
  EXPECT_TRUE(find(v, "writeFailure")->isVisible());

  // With the folder gone, the next change is written. The failure line is then hidden and the new
  // value can be read back from disk.
  std::filesystem::remove_all(file);
  find<QAbstractButton>(v, "metric_week")->click();
  ASSERT_TRUE(waitFor([&] { return !find(view(), "writeFailure")->isVisibleTo(view()); }));
  UserDefaults reread = UserDefaults::forHome(home.path());
  EXPECT_EQ(ConnectionStore(reread).load().at(0).metricKey, "week");
}

// A damaged settings file is kept aside and said, in place of the
// introduction of a first start.
TEST_F(PopoverPanelsTest, ADamagedSettingsFileIsKeptAsideAndSaid) {
  // Truncated JSON, written over the settings file after the connections are saved.
  damagedSettings = "{\"aiConnections\": [";
  launch({saved("A", SourceKind::claudeCode)});
  const std::string file = home / ".config/Brimvale/defaults.json";
  // The unreadable file is moved aside under a ".unreadable" suffix with its content intact.
  EXPECT_EQ(readWholeFile(file + ".unreadable"), *damagedSettings);
  delegate->openPopover(delegate->entries().at(0));
  PopoverView* v = view();
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(find(v, "keptAsideBanner")->isVisible());
  EXPECT_THAT(texts(*find(v, "keptAsideBanner")),
              Contains("설정 파일을 읽지 못해 따로 보관했습니다: defaults.json.unreadable. 설정은 "
                       "처음 상태로 시작합니다 — AI를 다시 연결하세요."));
  // The kept-aside banner replaces the introduction. The saved connection is lost, so the connect
  // card is shown.
  EXPECT_FALSE(find(v, "introduction")->isVisible());
  EXPECT_NE(find(v, "connectCard"), nullptr);
}

// Without a browser: said at once, the address to copy, the code field and
// a way out.
TEST_F(PopoverPanelsTest, ALoginWithoutABrowserShowsTheAddressTheCodeFieldAndCancel) {
  // The opener reports that no browser could be started.
  opener.starts = false;
  launch({saved("A", SourceKind::claudeCode)});
  PopoverView* v = openSettings();
  find<QAbstractButton>(v, "loginButton")->click();
  ASSERT_TRUE(waitFor([&] {
    const QWidget* said = find(view(), "browserFailedLabel");
    return said && said->isVisible();
  }));
  v = view();
  EXPECT_THAT(texts(*v), Contains(std::string(AccountPanel::kBrowserFailedMessage)));
  // The listener waits, but the code can be pasted as well.
  EXPECT_TRUE(context->account().awaitingCallback());
  ASSERT_NE(find(v, "codeField"), nullptr);
  auto* address = find<QLineEdit>(v, "loginAddress");
  ASSERT_NE(address, nullptr);
  EXPECT_TRUE(address->isReadOnly());
  // The read-only address field holds the authorize URL, the same one handed to the opener.
  EXPECT_EQ(address->text().toStdString(), context->account().authorizeURL());
  EXPECT_EQ(address->text().toStdString(), opener.opened().back());
  // Copying goes through the injected clipboard function, which fills `copied`.
  find<QAbstractButton>(v, "copyAddressButton")->click();
  EXPECT_EQ(copied, context->account().authorizeURL());

  // Cancelling removes the address and code field and marks the login as not started.
  find<QAbstractButton>(v, "cancelLoginButton")->click();
  settle();
  EXPECT_EQ(find(view(), "codeField"), nullptr);
  EXPECT_EQ(find(view(), "loginAddress"), nullptr);
  EXPECT_FALSE(view()->login().started);
}

// Each connection names its plan among its group's, kept with it.
TEST_F(PopoverPanelsTest, TheConnectionsPlanIsChosenInItsSettingsAndKept) {
  launch({saved("A", SourceKind::codex)});
  PopoverView* v = openSettings();
  auto* plans = find<QComboBox>(v, "planPicker");
  ASSERT_NE(plans, nullptr);
  // Two choices for this connection's group: none, then one plan.
  ASSERT_EQ(plans->count(), 2);
  EXPECT_EQ(plans->itemText(0).toStdString(), "없음");
  EXPECT_EQ(plans->itemText(1).toStdString(), "ChatGPT Pro ($200/월)");
  // A new connection has no plan, so index 0 is selected.
  EXPECT_EQ(plans->currentIndex(), 0);
  emit plans->activated(1);
  ASSERT_TRUE(waitFor([&] { return context->store().connections()[0].planKey == "chatgptPro"; }));
  UserDefaults reread = UserDefaults::forHome(home.path());
  // The stored key is read back and expands to the full plan, with its name and monthly price of
  // 200.
  EXPECT_EQ(ConnectionStore(reread).load().at(0).plan(), (Plan{"chatgptPro", "ChatGPT Pro", 200}));
  EXPECT_EQ(find<QComboBox>(view(), "planPicker")->currentIndex(), 1);
  // Choosing index 0 clears the stored plan key.
  emit find<QComboBox>(view(), "planPicker")->activated(0);
  ASSERT_TRUE(waitFor([&] { return context->store().connections()[0].planKey.empty(); }));
}

}  // namespace
}  // namespace brimvale
