/*
 * Wraps one PopoverView in a top-level widget. Its height follows the view's size hint, capped to
 * the screen. It is placed from the tray icon's geometry, the pointer or a screen corner. present
 * records the anchor and pointer, then fits and shows the window; afterwards the view's
 * preferredSizeChanged refits it only while it is visible. Escape, Ctrl+W and Qt's popup
 * outside-press all hide it, and hideEvent turns the first hide into a single closed().
 */
#include "shell/popover_window.h"

#include <algorithm>

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

#include "shell/popover_corner.h"
#include "views/popover_view.h"

namespace brimvale {

namespace {
constexpr int kGap = 4;  // between the icon and the window
}

PopoverWindow::PopoverWindow(PopoverView* view, Style style, QWidget* parent)
    : QWidget(parent, style == Style::popup ? Qt::Popup | Qt::FramelessWindowHint : Qt::Window),
      view_(view),
      style_(style) {
  // Closing only hides the window; its owner deletes it after closed().
  setAttribute(Qt::WA_DeleteOnClose, false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // No constraint, so fitToContent's resize can stand even when it is shorter than the view's
  // hint.
  layout->setSizeConstraint(QLayout::SetNoConstraint);
  layout->addWidget(view_);
  setFocusProxy(view_);
  setWindowTitle(QStringLiteral("Brimvale"));
  addShortcuts();
  // The content changes height with new data or the settings panels.
  connect(view_, &PopoverView::preferredSizeChanged, this, [this] {
    if (isVisible()) fitToContent();
  });
}

// The window is centred horizontally on the anchor (or the pointer) and put kGap below it, or
// above it when that point lies below the available area's centre. It is then clamped into the
// area; max() keeps the left or top edge when the window is bigger than the area. Example: size
// 384x600, anchor (1800,0,24,24), available (0,24,1920,1056): x = 1811-192 = 1619, clamped to
// 1920-384 = 1536; y = 23+1+4 = 28.
QPoint PopoverWindow::placement(QSize size, const QRect& anchor, QPoint pointer,
                                const QRect& available) {
  QPoint at;
  if (anchor.isValid() && !anchor.isEmpty()) {
    const bool lowerHalf = anchor.center().y() > available.center().y();
    at.setX(anchor.center().x() - size.width() / 2);
    at.setY(lowerHalf ? anchor.top() - kGap - size.height() : anchor.bottom() + 1 + kGap);
  } else {
    const bool lowerHalf = pointer.y() > available.center().y();
    at.setX(pointer.x() - size.width() / 2);
    at.setY(lowerHalf ? pointer.y() - kGap - size.height() : pointer.y() + kGap);
  }
  if (available.isValid()) {
    at.setX(std::clamp(at.x(), available.left(), std::max(available.left(), available.right() + 1 - size.width())));
    at.setY(std::clamp(at.y(), available.top(), std::max(available.top(), available.bottom() + 1 - size.height())));
  }
  return at;
}

void PopoverWindow::present(const QRect& anchor) {
  anchor_ = anchor;
  pointer_ = QCursor::pos();
  fitToContent();
  show();
  raise();
  activateWindow();
  view_->setFocus(Qt::PopupFocusReason);
}

void PopoverWindow::fitToContent() {
  const QSize size = view_->sizeHint();
  QScreen* screen = nullptr;
  // The screen is the one under the anchor's centre, then under the pointer, then the primary
  // screen. With none, available stays invalid, so neither the height cap nor any clamping
  // applies.
  if (anchor_.isValid()) screen = QGuiApplication::screenAt(anchor_.center());
  if (!screen) screen = QGuiApplication::screenAt(pointer_);
  if (!screen) screen = QGuiApplication::primaryScreen();
  const QRect available = screen ? screen->availableGeometry() : QRect();
  QSize fitted = size;
  if (available.isValid()) fitted.setHeight(std::min(size.height(), available.height()));
  resize(fitted);
  if (style_ == Style::window) {
    // Placed once, in the middle of the screen; afterwards where the user put it.
    if (!isVisible() && available.isValid()) move(available.center() - QPoint(fitted.width() / 2, fitted.height() / 2));
    return;
  }
  // A Wayland client is not told where the pointer is.
  const bool pointerUnknown = QGuiApplication::platformName() == QLatin1String("wayland");
  // The corner is used only without an anchor on Wayland, where pointer_ is no real position; an
  // anchor always wins.
  move(!anchor_.isValid() && pointerUnknown && screen
           ? cornerPlacement(fitted, screen->geometry(), available)
           : placement(fitted, anchor_, pointer_, available));
}

void PopoverWindow::addShortcuts() {
  // The tray menu shows these; they work wherever the popover has the keyboard.
  auto shortcut = [this](QKeyCombination keys, auto action) {
    auto* s = new QShortcut(QKeySequence(keys), this);
    s->setContext(Qt::WindowShortcut);
    connect(s, &QShortcut::activated, this, action);
  };
  shortcut(Qt::CTRL | Qt::Key_R, [this] { emit view_->refreshRequested(); });
  shortcut(Qt::CTRL | Qt::Key_Q, [this] { emit view_->quitRequested(); });
  shortcut(Qt::CTRL | Qt::Key_S, [this] {
    // Asks for the statistics of this popover's own connection, not the combined figures.
    emit view_->openLifetimeStats({view_->connectionID(), false});
  });
  shortcut(Qt::CTRL | Qt::Key_W, [this] { close(); });
}

void PopoverWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

void PopoverWindow::mousePressEvent(QMouseEvent* event) {
  // The event position is window-local, so a point outside rect() lies outside the popover; the
  // global point lets the presenter find the tray icon under it.
  if (!rect().contains(event->position().toPoint()))
    emit pressedOutside(event->globalPosition().toPoint());
  QWidget::mousePressEvent(event);  // closes the popup on an outside press
}

void PopoverWindow::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Only the first hide announces the close, so the presenter sees one closed() per window.
  if (announcedClose_) return;
  announcedClose_ = true;
  emit closed();
}

}  // namespace brimvale
