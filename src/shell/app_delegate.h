#pragma once
// The tray application's shell: one tray icon per connection (a placeholder
// when there is none), their pictures, tooltips and menus, telling the store
// whether anybody can see its output, and the update checks (5 s after
// launch, then every six hours). The stores, the loop and the
// executor come from the application context, which outlives the delegate.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>

#include "collection/usage_store.h"
#include "platform/qt/session_monitor.h"
#include "shell/popover_presenter.h"
#include "shell/stats_window_controller.h"
#include "views/app_context.h"

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace brimvale {

class AppDelegate : public QObject {
  Q_OBJECT
 public:
  struct Options {
    bool showIcons = true;  // false: items are made but never shown
  };

  struct Entry {
    std::string connectionID;  // "" for the placeholder
    QSystemTrayIcon* item = nullptr;
    QMenu* menu = nullptr;
  };

  AppDelegate(AppContext& context, Options options, QObject* parent = nullptr);
  ~AppDelegate() override;

  static constexpr std::chrono::seconds kFirstUpdateCheck{5};
  static constexpr std::chrono::seconds kUpdateCheckInterval{21600};

  void applicationDidFinishLaunching();
  void syncStatusItems(const std::vector<AIConnection>& connections);
  void renderLabel(const Entry& entry);
  void refreshNow();
  void quitApp();
  void updateActivity();

  // The statistics window: of the connection a menu item carries (none for
  // the placeholder), of all connections, or as the "openLifetimeStats"
  // request asks (a missing value: no connection, not combined).
  void openLifetimeStats(const QAction* item);
  void openCombinedStats();
  void openStatsFromNote(const std::optional<QString>& connectionID,
                         const std::optional<bool>& combined);
  void showStatsWindow(std::optional<std::string> connectionID, bool combined);
  StatsWindowController& stats() { return stats_; }
  // The popover of an entry: a left click toggles it, opening shows a fresh
  // one under the entry's icon.
  void togglePopover(const Entry& entry);
  void openPopover(const Entry& entry);
  // Another start of the application asked for the popover: open it for the
  // first entry unless one is open.
  void showPopoverForAnotherStart();
  PopoverPresenter& popover() { return popover_; }

  // A tray icon's visibility cannot be read, so each one counts as visible
  // unless the screens are off; the popover and the statistics window count
  // while they are shown.
  static bool activityFor(size_t entryCount, bool screensOff, bool popoverShown,
                          bool statsVisible);

  AppContext& context() { return context_; }
  UsageStore& store() { return context_.store(); }
  const std::vector<Entry>& entries() const { return entries_; }
  IconStore& icons() { return context_.icons(); }
  // How many times the tray icons were recreated (for checks).
  int rebuildCount() const { return rebuilds_; }

 private:
  void statusItemClicked(const Entry& entry, int reason);
  QMenu* makeContextMenu(const std::string& connectionID, size_t connectionCount);
  void removeEntries(bool immediately);
  double devicePixelRatioFor(const Entry& entry) const;

  AppContext& context_;
  Options options_;
  SessionMonitor session_;
  StatsWindowController stats_;
  PopoverPresenter popover_;
  bool launched_ = false;
  std::vector<Entry> entries_;
  int rebuilds_ = 0;
  std::optional<MainLoop::TimerId> updateTimer_;
};

}  // namespace brimvale
