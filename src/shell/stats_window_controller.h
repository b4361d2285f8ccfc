#pragma once
// The one statistics window: opened for a connection, for no connection or
// for all connections together; brought forward when the same statistics are
// asked for again and replaced when other ones are; hidden, not destroyed,
// when the user closes it. Its content is redrawn from the store's published
// state on every publication.

#include <optional>
#include <string>

#include <QObject>
#include <QPointer>
#include <QWidget>

#include "views/lifetime_stats_view.h"

namespace brimvale {

class AppContext;

// A plain top-level window around the statistics; it reports being shown,
// hidden, minimised or restored so the activity rule can follow it.
class StatsWindow : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;

 signals:
  void visibilityChanged();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;
};

class StatsWindowController : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* kCombinedKey = "__combined__";
  static constexpr int kWidth = 560;
  static constexpr int kHeight = 640;
  static constexpr int kMinWidth = 480;
  static constexpr int kMinHeight = 420;

  explicit StatsWindowController(AppContext& context, QObject* parent = nullptr);
  ~StatsWindowController() override;

  // Shows the statistics of connectionID (none: the first connection), or of
  // all connections when combined.
  void show(std::optional<std::string> connectionID, bool combined);

  StatsWindow* window() const { return window_; }
  LifetimeStatsView* view() const { return view_; }
  // Which statistics the window shows: a connection id, "" for none, or
  // "__combined__"; none before the first window.
  const std::optional<std::string>& key() const { return key_; }
  bool isVisible() const;

  // The store's published state as the statistics read it.
  LifetimeStatsData currentData() const;

 signals:
  // Shown or hidden: the activity rule may change.
  void visibilityChanged();
  // Ctrl+Q in the window (the tray menu's shortcut).
  void quitRequested();

 private:
  // Escape and Ctrl+W close the window, Ctrl+R refreshes, Ctrl+Q quits.
  void addShortcuts(StatsWindow* window);
  void scheduleRedraw();

  AppContext& context_;
  QPointer<StatsWindow> window_;
  QPointer<LifetimeStatsView> view_;
  std::optional<std::string> key_;
  bool redrawPending_ = false;
};

}  // namespace brimvale
