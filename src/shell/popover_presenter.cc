/*
 * Keeps at most one PopoverWindow, and the PopoverView inside it, fed from the AppContext's store,
 * settings and event hub. toggle and open build a fresh view from a currentData snapshot and wire
 * its requests back to the store, the update source and the event hub. close and the window's own
 * closed() signal both end in didClose, which records the time and anchor of the close for the
 * reopen guard. While a popover is open, each listed AppEvents change posts one redraw that pushes
 * currentData into the view in place.
 */
#include "shell/popover_presenter.h"

#include <QCoreApplication>

#include "shell/menu_bar_glyph.h"
#include "shell/popover_window.h"
#include "views/app_context.h"

namespace brimvale {

namespace {
// A click on the icon of an open popover first closes it (outside click) and
// then reaches the icon; within this time it must not reopen it.
constexpr auto kReopenGuard = std::chrono::milliseconds(250);
}  // namespace

PopoverPresenter::PopoverPresenter(AppContext& context, QObject* parent)
    : QObject(parent), context_(context) {
  AppEvents& events = context_.events();
  // Each listed change goes to the same coalesced redraw; any other event leaves the open popover
  // as it is.
  for (auto signal :
       {&AppEvents::connectionsChanged, &AppEvents::snapshotsChanged, &AppEvents::billingChanged,
        &AppEvents::lastErrorChanged, &AppEvents::lastRefreshChanged, &AppEvents::accountChanged,
        &AppEvents::writesChanged})
    connect(&events, signal, this, &PopoverPresenter::scheduleRedraw);
}

PopoverPresenter::~PopoverPresenter() {
  // The window's signals are cut before deleting it, so nothing it emits while being torn down
  // reaches this half-destroyed presenter.
  if (window_) {
    disconnect(window_, nullptr, this, nullptr);
    delete window_;
  }
}

bool PopoverPresenter::isShown() const { return window_ && window_->isVisible(); }

PopoverView* PopoverPresenter::view() const { return window_ ? window_->view() : nullptr; }

// With a popover open, a click on the same icon only closes it, and a click on another icon closes
// it and opens that icon's popover. With none open, a click on the icon whose popover closed less
// than 250 ms ago is dropped. Example: closed for "a" at t=1000 ms; a click on "a" at 1200 does
// nothing, at 1300 it opens; a click on "b" at 1200 opens at once.
void PopoverPresenter::toggle(const std::string& anchorID, const QRect& anchor) {
  if (window_) {
    const bool same = anchorID_ == anchorID;
    close();
    if (!same) open(anchorID, anchor);
    return;
  }
  // everClosed_ keeps the very first click working: lastClose_ starts at the clock's epoch, which
  // for a steady clock may lie only moments before now.
  if (everClosed_ && lastCloseAnchorID_ == anchorID && clock_() - lastClose_ < kReopenGuard) return;
  open(anchorID, anchor);
}

// An open popover is closed first, so its close is recorded like any other. An empty anchor id
// means no connection (the placeholder icon). The chooser, login-item and window-style settings
// are read here, so setters only affect popovers opened after them.
void PopoverPresenter::open(const std::string& anchorID, const QRect& anchor) {
  if (window_) close();
  std::optional<std::string> connectionID;
  if (!anchorID.empty()) connectionID = anchorID;
  PopoverView::Context viewContext;
  viewContext.defaults = &context_.defaults();
  viewContext.store = &context_.store();
  viewContext.icons = &context_.icons();
  viewContext.account = &context_.account();
  viewContext.writes = &context_.writes();
  viewContext.home = context_.home();
  viewContext.loginItem = loginItem_;
  viewContext.paintGlyph = [](QPainter& painter, const GlyphPreview& preview) {
    MenuBarGlyph{preview.style, preview.provider, preview.size, preview.color, preview.photo}.paint(
        painter);
  };
  viewContext.choosePhotoFile = choosePhotoFile_;
  viewContext.chooseColor = chooseColor_;
  viewContext.openWidgetGallery = openWidgetGallery_;
  viewContext.copyText = copyText_;
  auto* view = new PopoverView(connectionID, currentData(), std::move(viewContext));
  connect(view, &PopoverView::refreshRequested, this, [this] { context_.store().refresh(); });
  connect(view, &PopoverView::quitRequested, this, &PopoverPresenter::quitRequested);
  // Forwarded as the hub's openLifetimeStats: the id as a QString or none, and combined as true or
  // none, never false.
  connect(view, &PopoverView::openLifetimeStats, this, [this](const LifetimeStatsRequest& r) {
    std::optional<QString> id;
    if (r.connectionID) id = QString::fromStdString(*r.connectionID);
    emit context_.events().openLifetimeStats(id,
                                             r.combined ? std::optional<bool>(true) : std::nullopt);
  });
  // An empty install or check function makes the banner's request do nothing.
  connect(view, &PopoverView::installRequested, this, [this](const Release& release) {
    if (update_.install) update_.install(release);
  });
  connect(view, &PopoverView::checkRequested, this, [this] {
    if (update_.check) update_.check();
  });

  // The window takes ownership of the view.
  auto* window = new PopoverWindow(
      view, opensAsWindow_ ? PopoverWindow::Style::window : PopoverWindow::Style::popup);
  window_ = window;
  anchorID_ = anchorID;
  // The window is captured so that didClose can ignore a late closed() from a window already
  // replaced.
  connect(window, &PopoverWindow::closed, this, [this, window] { didClose(window); });
  connect(window, &PopoverWindow::pressedOutside, this, &PopoverPresenter::pressedOutside);
  window->present(anchor);
  emit visibilityChanged();
}

void PopoverPresenter::close() {
  if (!window_) return;
  PopoverWindow* window = window_;
  // Hiding normally runs hideEvent, which emits closed() and so reaches didClose; the direct call
  // below covers a hide that announced nothing, and the window_ check keeps didClose from running
  // twice.
  window->hide();  // announces the close once, through didClose
  if (window_ == window) didClose(window);
}

void PopoverPresenter::didClose(PopoverWindow* window) {
  // Closes of any window other than the current one are ignored. The time and anchor stored here
  // feed toggle's reopen guard.
  if (window != window_) return;
  lastClose_ = clock_();
  lastCloseAnchorID_ = anchorID_;
  everClosed_ = true;
  window_ = nullptr;
  // Deleted later: the close may come from inside one of its own handlers.
  window->deleteLater();
  emit visibilityChanged();
}

void PopoverPresenter::pressedOutside(QPoint where) {
  // Without a locator, or for a press on no icon or on the current popover's own icon, the outside
  // press only closes the popover.
  if (!iconAt_) return;
  const std::optional<Icon> icon = iconAt_(where);
  if (!icon || icon->anchorID == anchorID_) return;  // the same icon: only the close
  // After the close has run; a tray host that does pass the press on to the
  // icon has opened this popover already.
  context_.loop().post([self = QPointer<PopoverPresenter>(this), icon = *icon] {
    // Skipped if the presenter is gone or the tray host has already opened this icon's popover;
    // otherwise open closes any other one first.
    if (!self || (self->isShown() && self->anchorID_ == icon.anchorID)) return;
    self->open(icon.anchorID, icon.geometry);
  });
}

void PopoverPresenter::setUpdateSource(UpdateSource source) {
  update_ = std::move(source);
  updaterChanged();
}

void PopoverPresenter::updaterChanged() { scheduleRedraw(); }

void PopoverPresenter::scheduleRedraw() {
  // Publications come from inside the store's notification: redraw in a task
  // of its own, once for a burst of changes.
  if (!window_ || redrawPending_) return;
  redrawPending_ = true;
  context_.loop().post([self = QPointer<PopoverPresenter>(this)] {
    if (!self) return;
    self->redrawPending_ = false;
    // view() is checked again because the popover may have closed between posting and running.
    if (PopoverView* view = self->view()) view->setData(self->currentData());
  });
}

// The store's fields are copied as published. The updater's fields keep PopoverData's defaults
// when their UpdateSource function is empty. The write failure, kept-aside settings and browser
// failure come from the context's other services.
PopoverData PopoverPresenter::currentData() const {
  const UsageStore& store = context_.store();
  PopoverData data;
  data.connections = store.connections();
  data.snapshots = store.snapshots();
  data.grokBilling = store.grokBilling();
  data.paces = store.paces();
  data.lastError = store.lastError();
  data.lastRefresh = store.lastRefresh();
  data.probeWaits = store.probeWaits();
  if (update_.phase) data.updatePhase = update_.phase();
  if (update_.currentVersionText) data.currentVersionText = update_.currentVersionText();
  if (update_.developmentBuild) data.developmentBuild = update_.developmentBuild();
  if (update_.lastSucceeded) data.lastUpdateCheck = update_.lastSucceeded();
  data.writeFailure = context_.writes().first();
  data.settingsKeptAside = context_.defaults().keptAside();
  data.browserFailed = context_.browser().lastFailed();
  return data;
}

}  // namespace brimvale
