/*
 * Keeps at most one statistics window, either for one connection or for the combined figures, fed
 * from the store's connections, snapshots and combined data. show either brings back the window
 * already showing that key or replaces it with a new one. Store changes post one redraw that
 * pushes fresh data into the current view. StatsWindow reports each show, hide and window-state
 * change, which the controller passes on as visibilityChanged.
 */
#include "shell/stats_window_controller.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

#include "views/app_context.h"
#include "views/lifetime_stats_view.h"

namespace brimvale {

void StatsWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  emit visibilityChanged();
}

void StatsWindow::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  emit visibilityChanged();
}

void StatsWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Minimising changes only the window state, not visibility, so this is how a minimise or restore
  // reaches isVisible's readers.
  if (event->type() == QEvent::WindowStateChange) emit visibilityChanged();
}

StatsWindowController::StatsWindowController(AppContext& context, QObject* parent)
    : QObject(parent), context_(context) {
  AppEvents& events = context_.events();
  connect(&events, &AppEvents::connectionsChanged, this, &StatsWindowController::scheduleRedraw);
  connect(&events, &AppEvents::snapshotsChanged, this, &StatsWindowController::scheduleRedraw);
  connect(&events, &AppEvents::combinedChanged, this, &StatsWindowController::scheduleRedraw);
}

StatsWindowController::~StatsWindowController() {
  if (window_) {
    disconnect(window_, nullptr, this, nullptr);
    delete window_;
  }
}

LifetimeStatsData StatsWindowController::currentData() const {
  UsageStore& store = context_.store();
  return LifetimeStatsData{store.connections(), store.snapshots(), store.combined()};
}

// A minimised window shows nothing.
bool StatsWindowController::isVisible() const {
  return window_ && window_->isVisible() && !window_->isMinimized();
}

void StatsWindowController::show(std::optional<std::string> connectionID, bool combined) {
  // Combined wins over any connection id. The key is kCombinedKey, the id, or "" for no
  // connection. Example: show("a", true) and show(std::nullopt, true) both reuse the same combined
  // window.
  if (combined) connectionID.reset();
  const std::string key = combined ? kCombinedKey : connectionID.value_or("");
  if (window_ && key_ == key) {
    // Only the minimised flag is cleared, so a maximised window stays maximised.
    window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    window_->show();
    window_->raise();
    window_->activateWindow();
    return;
  }
  if (window_) {
    // The old window's signals are cut before hiding it, so its hide emits no visibility change.
    // It is deleted later rather than at once.
    disconnect(window_, nullptr, this, nullptr);
    window_->hide();
    window_->deleteLater();
  }

  auto* window = new StatsWindow;
  window->setWindowTitle(combined ? QStringLiteral("Brimvale · 합산 통계")
                                  : QStringLiteral("Brimvale · 전체 통계"));
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* view = new LifetimeStatsView(connectionID, combined, currentData(), {}, window);
  layout->addWidget(view);
  window->setMinimumSize(kMinWidth, kMinHeight);
  window->resize(kWidth, kHeight);
  // Centred on the screen the user is working on.
  QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (screen) {
    QRect frame(QPoint(), window->size());
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
  }
  connect(window, &StatsWindow::visibilityChanged, this, &StatsWindowController::visibilityChanged);
  addShortcuts(window);
  window_ = window;
  view_ = view;
  key_ = key;
  window->show();
  window->raise();
  window->activateWindow();
  emit visibilityChanged();
}

void StatsWindowController::addShortcuts(StatsWindow* window) {
  auto shortcut = [window](QKeySequence keys, auto action) {
    auto* s = new QShortcut(keys, window);
    s->setContext(Qt::WindowShortcut);
    QObject::connect(s, &QShortcut::activated, window, action);
  };
  shortcut(QKeySequence(Qt::Key_Escape), [window] { window->close(); });
  shortcut(QKeySequence(Qt::CTRL | Qt::Key_W), [window] { window->close(); });
  shortcut(QKeySequence(Qt::CTRL | Qt::Key_R), [this] { context_.store().refresh(); });
  shortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), [this] { emit quitRequested(); });
}

void StatsWindowController::scheduleRedraw() {
  // The store's notification must not be re-entered, and several fields are
  // published together: one redraw after them.
  if (redrawPending_) return;
  redrawPending_ = true;
  context_.loop().post([self = QPointer<StatsWindowController>(this)] {
    if (!self) return;
    self->redrawPending_ = false;
    if (self->view_) self->view_->setData(self->currentData());
  });
}

}  // namespace brimvale
