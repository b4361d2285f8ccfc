/*
 * Keeps one tray icon per connection, or a single placeholder entry with an empty ID when there
 * are none. The icons are rebuilt only when the ordered list of IDs changes and are otherwise just
 * re-rendered. Store events are re-posted to the main loop before icons are synced or redrawn.
 * Each Entry holds a tray icon parented to the delegate and a parentless menu, and removeEntries
 * frees both. Changes to the icons, the popover or the statistics window lead to updateActivity,
 * which tells the store whether anything can show its output. applicationDidFinishLaunching wires
 * the events, builds the icons and starts update checks; later calls do nothing.
 */
#include "shell/app_delegate.h"

#include <chrono>

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>

#include "shell/status_label.h"

namespace brimvale {

namespace {

// A tray icon's menu belongs to no window, so Qt never matches the shortcuts
// its items show while it is open: the menu carries them out itself.
class TrayMenu : public QMenu {
 public:
  using QMenu::QMenu;

 protected:
  // Compares the pressed key combination with every enabled action that has a shortcut. On a
  // match, the menu closes before the action fires. Keys that no action claims go on to QMenu's
  // own handling, such as arrow navigation.
  void keyPressEvent(QKeyEvent* event) override {
    const QKeySequence pressed(event->keyCombination());
    for (QAction* a : actions()) {
      if (a->shortcut().isEmpty() || a->shortcut() != pressed || !a->isEnabled()) continue;
      close();
      a->trigger();
      return;
    }
    QMenu::keyPressEvent(event);
  }
};

}  // namespace

// Session changes and both presenters' visibility changes all funnel into updateActivity, and a
// quit request from either presenter ends the application.
AppDelegate::AppDelegate(AppContext& context, Options options, QObject* parent)
    : QObject(parent), context_(context), options_(options), stats_(context), popover_(context) {
  connect(&session_, &SessionMonitor::changed, this, &AppDelegate::updateActivity);
  connect(&stats_, &StatsWindowController::visibilityChanged, this, &AppDelegate::updateActivity);
  connect(&popover_, &PopoverPresenter::visibilityChanged, this, &AppDelegate::updateActivity);
  connect(&popover_, &PopoverPresenter::quitRequested, this, &AppDelegate::quitApp);
  connect(&stats_, &StatsWindowController::quitRequested, this, &AppDelegate::quitApp);
  // The popover can ask which entry's icon lies under a screen point: the first entry whose icon
  // geometry contains the point, or none.
  popover_.setIconLocator([this](QPoint where) -> std::optional<PopoverPresenter::Icon> {
    for (const Entry& e : entries_)
      if (e.item && e.item->geometry().contains(where))
        return PopoverPresenter::Icon{e.connectionID, e.item->geometry()};
    return std::nullopt;
  });
  connectPopoverToUpdaterAndLoginItem();
}

void AppDelegate::connectPopoverToUpdaterAndLoginItem() {
  Updater& updater = context_.updater();
  // The lambdas hold references into the context, so they stay valid only while the context lives,
  // as long as the popover that stores them.
  popover_.setUpdateSource(PopoverPresenter::UpdateSource{
      [&updater] { return updater.phase(); }, [&updater] { return updater.currentVersionText(); },
      [&updater](const Release& release) { updater.install(release); },
      [&updater] { updater.check(Updater::CheckKind::asked); },
      [&updater] { return !updater.runsFromBundle(); },
      [&updater] { return updater.lastSucceeded(); }});
  const LoginItem& loginItem = context_.loginItem();
  popover_.setLoginItem(
      LoginItemAccess{[&loginItem] { return loginItem.isEnabled(); },
                      [&loginItem](bool wish) { return loginItem.setEnabled(wish); }});
  AppEvents& events = context_.events();
  // Both the phase and the last-checked time reach the same updaterChanged slot.
  connect(&events, &AppEvents::updatePhaseChanged, &popover_, &PopoverPresenter::updaterChanged);
  connect(&events, &AppEvents::updateLastCheckedChanged, &popover_,
          &PopoverPresenter::updaterChanged);
}

// The repeating update check captures a raw this, so it must be cancelled here. Popover signals
// are disconnected before close so that nothing emitted while closing runs a handler of this
// half-destroyed delegate. Entries are deleted at once because no later event-loop turn is
// guaranteed.
AppDelegate::~AppDelegate() {
  if (updateTimer_) context_.loop().cancel(*updateTimer_);
  disconnect(&popover_, nullptr, this, nullptr);
  popover_.close();
  removeEntries(true);
}

void AppDelegate::applicationDidFinishLaunching() {
  // Without this guard, a second call would connect every handler twice and start a second
  // repeating timer.
  if (launched_) return;
  launched_ = true;
  // A login entry written by an installation elsewhere follows the program here.
  context_.loginItem().refreshAgentPathIfNeeded();
  // Publications arrive on the main loop after the field holds its new value;
  // handling them in a task of their own keeps the store's notification free
  // of re-entrant calls back into it. A task that runs after the delegate is
  // gone does nothing.
  AppEvents& events = context_.events();
  connect(&events, &AppEvents::connectionsChanged, this, [this] {
    context_.loop().post([self = QPointer<AppDelegate>(this)] {
      if (self) self->syncStatusItems(self->store().connections());
    });
  });
  connect(&events, &AppEvents::snapshotsChanged, this, [this] {
    context_.loop().post([self = QPointer<AppDelegate>(this)] {
      if (!self) return;
      for (const Entry& entry : self->entries_) self->renderLabel(entry);
    });
  });
  connect(&events, &AppEvents::openLifetimeStats, this, &AppDelegate::openStatsFromNote);
  // The first sync runs directly, so the icons exist without waiting for a store event.
  syncStatusItems(store().connections());
  updateActivity();

  // A program that does not run from an installed bundle (a build tree) is
  // a development build: there is nothing of it on the update feed.
  if (context_.updater().runsFromBundle()) {
    // The one-shot check uses a QPointer; the repeating one below captures this, which is why its
    // id is kept in updateTimer_ for the destructor.
    context_.loop().postDelayed(kFirstUpdateCheck, [self = QPointer<AppDelegate>(this)] {
      if (self) self->context_.updater().check(Updater::CheckKind::automatic);
    });
    updateTimer_ = context_.loop().startRepeating(
        kUpdateCheckInterval, [this] { context_.updater().check(Updater::CheckKind::automatic); });
  }
  // A first start shows the connect screen by itself.
  if (store().connections().empty()) {
    // With no connections, the sync above left one placeholder entry with ID "", so after 600 ms
    // the popover opens for it, unless it is already shown or the entries have gone.
    context_.loop().postDelayed(std::chrono::milliseconds(600),
                                [self = QPointer<AppDelegate>(this)] {
                                  if (!self || self->popover_.isShown() || self->entries_.empty())
                                    return;
                                  self->openPopover(self->entries_.front());
                                });
  }
}

// The ID lists are compared in order. Store [a, b] against entries [a, b] only re-renders, but [b,
// a] rebuilds everything. An empty store becomes {""}, so at least one entry always exists
// afterwards.
void AppDelegate::syncStatusItems(const std::vector<AIConnection>& connections) {
  std::vector<std::string> wanted;
  for (const AIConnection& c : connections) wanted.push_back(c.id);
  if (wanted.empty()) wanted.emplace_back();

  std::vector<std::string> current;
  for (const Entry& e : entries_) current.push_back(e.connectionID);

  if (wanted != current) {
    // The popover may point at an icon that is about to go, so it closes first. updateActivity
    // then records it as hidden, while the old entries still count.
    popover_.close();
    updateActivity();
    removeEntries(false);
    std::vector<Entry> fresh;
    for (const std::string& id : wanted) {
      // The connection count decides whether the menu offers combined statistics; the
      // placeholder's menu carries the ID "".
      Entry entry{id, new QSystemTrayIcon(this), makeContextMenu(id, connections.size())};
      entry.item->setContextMenu(entry.menu);
      QSystemTrayIcon* item = entry.item;
      // The handler looks the item up in entries_ rather than capturing the Entry, because
      // entries_ is replaced on each rebuild. A signal from an item that is no longer listed does
      // nothing.
      connect(item, &QSystemTrayIcon::activated, this,
              [this, item](QSystemTrayIcon::ActivationReason reason) {
                for (const Entry& e : entries_)
                  if (e.item == item) statusItemClicked(e, static_cast<int>(reason));
              });
      fresh.push_back(entry);
    }
    entries_ = std::move(fresh);
    ++rebuilds_;
    // Rendered before they are shown, so no blank icon flashes in the panel.
    for (const Entry& entry : entries_) renderLabel(entry);
    if (options_.showIcons)
      for (const Entry& entry : entries_) entry.item->show();
  } else {
    for (const Entry& entry : entries_) renderLabel(entry);
  }
  // Reports the new entry count after a rebuild, or the unchanged state otherwise.
  updateActivity();
}

// The statistics action stores the connection ID in its data for openLifetimeStats to read back.
// The shortcuts only work through TrayMenu's own key handling.
QMenu* AppDelegate::makeContextMenu(const std::string& connectionID, size_t connectionCount) {
  auto* menu = new TrayMenu();
  QAction* stats = menu->addAction(QStringLiteral("전체 통계…"));
  stats->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  stats->setData(QString::fromStdString(connectionID));
  connect(stats, &QAction::triggered, this, [this, stats] { openLifetimeStats(stats); });
  if (connectionCount > 1) {
    QAction* combined = menu->addAction(QStringLiteral("연결한 AI 합산 통계…"));
    connect(combined, &QAction::triggered, this, &AppDelegate::openCombinedStats);
  }
  menu->addSeparator();
  QAction* refresh = menu->addAction(QStringLiteral("새로고침"));
  refresh->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
  connect(refresh, &QAction::triggered, this, &AppDelegate::refreshNow);
  menu->addSeparator();
  QAction* quit = menu->addAction(QStringLiteral("종료"));
  quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  connect(quit, &QAction::triggered, this, &AppDelegate::quitApp);
  return menu;
}

// immediately is true only from the destructor; a rebuild defers deletion with deleteLater.
void AppDelegate::removeEntries(bool immediately) {
  for (Entry& e : entries_) {
    e.item->hide();
    e.item->setContextMenu(nullptr);
    // A rebuild may come while a menu is open (its own action can remove the
    // last connection): let Qt finish with it first.
    if (immediately) {
      delete e.item;
      delete e.menu;
    } else {
      e.item->deleteLater();
      e.menu->deleteLater();
    }
  }
  entries_.clear();
}

// Any activation reason other than Trigger is ignored.
void AppDelegate::statusItemClicked(const Entry& entry, int reason) {
  // The context menu is Qt's own on a right click; a double click has
  // already toggled with its first click.
  if (reason == QSystemTrayIcon::Trigger) togglePopover(entry);
}

void AppDelegate::togglePopover(const Entry& entry) {
  // An entry without an icon passes an empty QRect as its geometry.
  popover_.toggle(entry.connectionID, entry.item ? entry.item->geometry() : QRect());
}

void AppDelegate::openPopover(const Entry& entry) {
  popover_.open(entry.connectionID, entry.item ? entry.item->geometry() : QRect());
}

void AppDelegate::showPopoverForAnotherStart() {
  if (popover_.isShown() || entries_.empty()) return;
  openPopover(entries_.front());
}

// Uses the ratio of the screen under the icon's centre, then the primary screen's, and 2.0 when no
// screen is known. An invalid geometry skips the first lookup.
double AppDelegate::devicePixelRatioFor(const Entry& entry) const {
  if (entry.item) {
    const QRect where = entry.item->geometry();
    if (where.isValid())
      if (QScreen* screen = QGuiApplication::screenAt(where.center()))
        return screen->devicePixelRatio();
  }
  if (QScreen* screen = QGuiApplication::primaryScreen()) return screen->devicePixelRatio();
  return 2.0;
}

// Finds the connection by ID. The placeholder "" or a removed connection leaves both connection
// and snapshot null, and statusLabel still builds a label from that. The tooltip is set even when
// the picture turns out null.
void AppDelegate::renderLabel(const Entry& entry) {
  if (!entry.item) return;
  const AIConnection* connection = nullptr;
  for (const AIConnection& c : store().connections())
    if (c.id == entry.connectionID) {
      connection = &c;
      break;
    }
  const UsageSnapshot* snapshot = nullptr;
  if (connection) {
    const auto& snapshots = store().snapshots();
    if (auto it = snapshots.find(connection->id); it != snapshots.end()) snapshot = &it->second;
  }
  const StatusLabel label = statusLabel(connection, snapshot, std::chrono::system_clock::now(),
                                        [this](const std::string& id) { return icons().load(id); });
  entry.item->setToolTip(QString::fromStdString(label.tooltip));

  const double dpr = devicePixelRatioFor(entry);
  const QImage picture = label.icon.render(dpr);
  if (picture.isNull()) return;
  QIcon icon;
  icon.addPixmap(QPixmap::fromImage(picture));
  // A sharper source for panels that draw icons larger than 18 points.
  if (dpr < 2) {
    const QImage sharp = label.icon.render(2);
    if (!sharp.isNull()) icon.addPixmap(QPixmap::fromImage(sharp));
  }
  entry.item->setIcon(icon);
}

// Only a non-empty QString counts as an ID, so the placeholder's "" opens statistics with no
// connection.
void AppDelegate::openLifetimeStats(const QAction* item) {
  const QVariant carried = item ? item->data() : QVariant();
  std::optional<std::string> id;
  if (carried.typeId() == QMetaType::QString && !carried.toString().isEmpty())
    id = carried.toString().toStdString();
  showStatsWindow(std::move(id), false);
}

void AppDelegate::openCombinedStats() { showStatsWindow(std::nullopt, true); }

void AppDelegate::openStatsFromNote(const std::optional<QString>& connectionID,
                                    const std::optional<bool>& combined) {
  std::optional<std::string> id;
  if (connectionID) id = connectionID->toStdString();
  showStatsWindow(std::move(id), combined.value_or(false));
}

// Each updateActivity reports the state at that moment: first with the popover gone, then with the
// window shown.
void AppDelegate::showStatsWindow(std::optional<std::string> connectionID, bool combined) {
  // The statistics window replaces the popover.
  popover_.close();
  updateActivity();
  stats_.show(std::move(connectionID), combined);
  updateActivity();
}

void AppDelegate::refreshNow() { store().refresh(); }

void AppDelegate::quitApp() { QCoreApplication::quit(); }

// One entry with the screens on gives true. With the screens off, the result is true only if the
// popover or the statistics window is shown. With zero entries, it depends on those two as well.
bool AppDelegate::activityFor(size_t entryCount, bool screensOff, bool popoverShown,
                              bool statsVisible) {
  if (entryCount > 0 && !screensOff) return true;
  return popoverShown || statsVisible;
}

void AppDelegate::updateActivity() {
  // Reads all four inputs afresh, so it can be called after any change in any order.
  store().setActive(
      activityFor(entries_.size(), session_.screensOff(), popover_.isShown(), stats_.isVisible()));
}

}  // namespace brimvale
