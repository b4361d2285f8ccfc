#pragma once
// Opens, closes and feeds the one popover: toggling from a tray icon, the
// quarter-second rule after a close, a fresh PopoverView on every opening, the
// open one's update in place on every publication of the store, the updater
// or a failed write,
// and the header's requests (refresh, quit, statistics).

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <QObject>
#include <QPointer>
#include <QRect>

#include "shell/popover_window.h"
#include "update/update_phase.h"
#include "views/popover_view.h"

namespace brimvale {

class AppContext;

class PopoverPresenter : public QObject {
  Q_OBJECT
 public:
  using SteadyClock = std::chrono::steady_clock;

  // What the update banner shows and asks for; empty members show no banner
  // and do nothing.
  struct UpdateSource {
    std::function<Phase()> phase;
    std::function<std::string()> currentVersionText;
    std::function<void(const Release&)> install;
    std::function<void()> check;
    // Empty: an installed program whose checks never succeeded.
    std::function<bool()> developmentBuild = {};
    std::function<std::optional<Time>()> lastSucceeded = {};
  };

  explicit PopoverPresenter(AppContext& context, QObject* parent = nullptr);
  ~PopoverPresenter() override;

  // A click on the icon of `anchorID` ("" for the placeholder) whose geometry
  // is `anchor` (invalid when the tray does not say).
  void toggle(const std::string& anchorID, const QRect& anchor);
  void open(const std::string& anchorID, const QRect& anchor);
  void close();

  bool isShown() const;
  const std::string& anchorID() const { return anchorID_; }
  PopoverWindow* window() const { return window_; }
  PopoverView* view() const;

  void setUpdateSource(UpdateSource source);
  // Popovers opened from now on are ordinary windows (a desktop without a
  // system tray) instead of pop-ups.
  void setOpensAsWindow(bool asWindow) { opensAsWindow_ = asWindow; }
  // The launch-at-login switch's backing for the popovers opened from now on.
  void setLoginItem(LoginItemAccess access) { loginItem_ = std::move(access); }
  // Stand-ins for the modal dialogs and the widget host (checks; empty: the
  // real ones).
  void setChoosers(std::function<std::optional<QString>(QWidget*)> photoFile,
                   std::function<std::optional<QColor>(QColor, QWidget*)> color,
                   std::function<void()> widgetGallery = {},
                   std::function<void(const QString&)> copyText = {}) {
    choosePhotoFile_ = std::move(photoFile);
    chooseColor_ = std::move(color);
    openWidgetGallery_ = std::move(widgetGallery);
    copyText_ = std::move(copyText);
  }
  // The updater's phase changed: redraw the open popover.
  void updaterChanged();
  // Which tray icon (its anchor id and geometry) lies under a screen point.
  // A press on another icon while the popover is open closes it and, because
  // the popup keeps the press from the icon, opens that icon's popover here.
  struct Icon {
    std::string anchorID;
    QRect geometry;
  };
  void setIconLocator(std::function<std::optional<Icon>(QPoint)> locator) {
    iconAt_ = std::move(locator);
  }
  // For checks of the quarter-second rule.
  void setClock(std::function<SteadyClock::time_point()> clock) { clock_ = std::move(clock); }

  // The published state as the popover reads it.
  PopoverData currentData() const;

 signals:
  // Shown or closed: the activity rule may change.
  void visibilityChanged();
  void quitRequested();

 private:
  void didClose(PopoverWindow* window);
  void pressedOutside(QPoint where);
  void scheduleRedraw();

  AppContext& context_;
  UpdateSource update_;
  LoginItemAccess loginItem_;
  bool opensAsWindow_ = false;
  std::function<std::optional<QString>(QWidget*)> choosePhotoFile_;
  std::function<std::optional<QColor>(QColor, QWidget*)> chooseColor_;
  std::function<void()> openWidgetGallery_;
  std::function<void(const QString&)> copyText_;
  std::function<SteadyClock::time_point()> clock_ = &SteadyClock::now;
  std::function<std::optional<Icon>(QPoint)> iconAt_;
  QPointer<PopoverWindow> window_;
  std::string anchorID_;
  SteadyClock::time_point lastClose_{};  // the distant past
  std::string lastCloseAnchorID_;
  bool everClosed_ = false;
  bool redrawPending_ = false;
};

}  // namespace brimvale
