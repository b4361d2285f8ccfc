#pragma once
// brimvale-widgets' host: shows the placed widgets, keeps their places,
// redraws them when the application replaces the exchange files (and at the
// latest when an entry's reload time comes), and answers later starts of the
// program, which hand their arguments over instead of running a second host.

#include <QFileSystemWatcher>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/qt/instance_socket.h"
#include "widget/desktop_widget.h"
#include "widget/host_options.h"
#include "widget/widget_gallery.h"
#include "widget/widget_layout.h"
#include "widget/widget_placements.h"

namespace brimvale {

class WidgetHost : public QObject {
  Q_OBJECT

 public:
  // How long the host waits for a burst of file changes to end.
  static constexpr int kChangeSettleMs = 150;
  // More widgets than fit on a large screen are a damaged placements file
  // or a runaway script, not a desktop: the rest are left out, with a
  // message.
  static constexpr size_t kMaxWidgets = 100;

  explicit WidgetHost(
      std::string home, std::function<Time()> clock = [] { return Clock::now(); });
  ~WidgetHost() override;

  // Shows the placed widgets and carries out the options. A start without
  // requests opens the gallery when nothing is placed.
  void start(const HostOptions& options);
  // Options handed over by a later start of the program.
  void handle(const HostOptions& options);

  // False (with a message) when kMaxWidgets are placed already.
  bool addWidget(const WidgetRequest& request);
  void showGallery();
  // Reads the exchange files again and redraws every widget and preview.
  void reloadAll();

  const std::vector<DesktopWidget*>& windows() const { return windows_; }
  WidgetGallery* gallery() const { return gallery_; }
  const std::string& home() const { return home_; }
  // Milliseconds until the next scheduled reload (-1 when none).
  int reloadTimerInterval() const { return reloadTimer_.isActive() ? reloadTimer_.interval() : -1; }
  QStringList watchedPaths() const { return watcher_.directories() + watcher_.files(); }

  // The per-home file name of the host's socket in the user's runtime
  // folder (platform/qt/instance_socket.h).
  static QString serverName(const std::string& home);
  // Hands args to a running host of this user; false when none answers.
  static bool sendToRunningHost(const std::string& home, const std::vector<std::string>& args);
  // Starts answering later starts; false when another host holds the name
  // or it cannot be taken.
  bool listen();

 signals:
  void reloaded();

 private:
  DesktopWidget* createWindow(const PlacedWidget& placed);
  void removeWindow(DesktopWidget* window);
  void save();
  void watchExchangeFolder();
  void scheduleReload();
  void quitWhenIdle();
  // Moves the widgets so each stands on a screen and none over another, in
  // the order they were placed; saves when one moved.
  void arrange();
  void familyChosen(DesktopWidget* window, WidgetFamily family);
  WidgetLayout layoutOfOthers(const DesktopWidget* except) const;
  PlacedWidget placementOf(const DesktopWidget* window) const;
  std::optional<QByteArray> readRequest(const QByteArray& line);

  std::string home_;
  std::function<Time()> clock_;
  std::vector<DesktopWidget*> windows_;
  QPointer<WidgetGallery> gallery_;
  QFileSystemWatcher watcher_;
  QTimer changeTimer_;  // coalesces a burst of file-system notices
  QTimer reloadTimer_;  // the entries' reload time
  InstanceSocket* instance_ = nullptr;
};

}  // namespace brimvale
