/*
 * Shows one placed widget as a frameless, translucent tool window holding a WidgetCard. A
 * left-button drag moves it through the window manager when possible and by following the pointer
 * otherwise. Every move while visible restarts a 400 ms single-shot timer, so moved is emitted
 * once the window has rested, and closing flushes a pending report. The right-click menu is built
 * anew each time from the kind's declared sizes, and emits familyChosen, removeRequested or
 * addRequested. Without a compositor the window is masked to the card's rounded shape.
 */
#include "widget/desktop_widget.h"

#include <QActionGroup>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainterPath>
#include <QRegion>
#include <QVBoxLayout>
#include <QWindow>

#include "platform/qt/compositing.h"
#include "platform/utf8_text.h"

namespace brimvale {

namespace {

QString familyTitle(WidgetFamily family) {
  switch (family) {
    case WidgetFamily::small: return QStringLiteral("작은 크기");
    case WidgetFamily::medium: return QStringLiteral("중간 크기");
    case WidgetFamily::large: return QStringLiteral("큰 크기");
  }
  // Reached only for a value outside the three cases, giving an empty title.
  return {};
}

}  // namespace

DesktopWidget::DesktopWidget(const std::string& kind, WidgetFamily family, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint),
      card_(new WidgetCard(kind, family, this)) {
  setAttribute(Qt::WA_TranslucentBackground);
  // Closing destroys the window.
  setAttribute(Qt::WA_DeleteOnClose);
  // A title is shown by the window manager and task switchers: no control
  // or reordering characters from a placements file.
  setWindowTitle(
      QString::fromStdString(displaySafe(findWidget(kind) ? findWidget(kind)->displayName : kind)));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(card_);
  setFixedSize(widgetPixelSize(family));
  settle_.setSingleShot(true);
  settle_.setInterval(400);
  connect(&settle_, &QTimer::timeout, this, &DesktopWidget::moved);
}

void DesktopWidget::setFamily(WidgetFamily family) {
  card_->setFamily(family);
  setFixedSize(widgetPixelSize(family));
  // A hidden window gets its mask in showEvent instead.
  if (isVisible()) fitCornersToCompositing(compositingActive());
}

QRegion DesktopWidget::roundedShape(QSize size) {
  QPainterPath path;
  // Example: at 200×100 the rect is (1,1) 198×98 with radius one less than the card's, so the mask
  // stays inside the antialiased edge.
  path.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)).adjusted(1, 1, -1, -1),
                      WidgetCard::kCornerRadius - 1, WidgetCard::kCornerRadius - 1);
  return QRegion(path.toFillPolygon().toPolygon());
}

void DesktopWidget::fitCornersToCompositing(bool compositing) {
  if (compositing) {
    // With a compositor the translucent corners show the desktop, so no mask is needed.
    clearMask();
  } else {
    setMask(roundedShape(size()));
  }
}

void DesktopWidget::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  fitCornersToCompositing(compositingActive());
}

void DesktopWidget::closeEvent(QCloseEvent* event) {
  // A move that has not settled yet is reported now, while the host still
  // knows every widget (the application quitting closes them all).
  if (settle_.isActive()) {
    // Stopping first keeps the timer from firing again after the report.
    settle_.stop();
    emit moved();
  }
  QWidget::closeEvent(event);
}

QMenu* DesktopWidget::buildMenu() {
  auto* menu = new QMenu(this);
  // The menu deletes itself once closed, since a new one is built for each right click.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  // A kind without a declaration gets only the remove and add entries.
  if (const WidgetDeclaration* w = findWidget(card_->kind())) {
    // The group makes the size entries exclusive, with the current family checked.
    auto* sizes = new QActionGroup(menu);
    for (WidgetFamily f : w->families) {
      QAction* a = menu->addAction(familyTitle(f));
      a->setCheckable(true);
      a->setChecked(f == card_->family());
      sizes->addAction(a);
      connect(a, &QAction::triggered, this, [this, f] {
        // Choosing the size already shown emits nothing.
        if (f != card_->family()) emit familyChosen(f);
      });
    }
    menu->addSeparator();
  }
  connect(menu->addAction(QStringLiteral("위젯 제거")), &QAction::triggered, this,
          &DesktopWidget::removeRequested);
  connect(menu->addAction(QStringLiteral("위젯 추가…")), &QAction::triggered, this,
          &DesktopWidget::addRequested);
  return menu;
}

void DesktopWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  // The window manager moves the window where it can (and Wayland allows
  // nothing else); otherwise the window follows the pointer itself.
  if (windowHandle() && windowHandle()->startSystemMove()) return;
  dragging_ = true;
  // The offset keeps the grabbed point under the pointer during mouseMoveEvent.
  grabOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void DesktopWidget::mouseMoveEvent(QMouseEvent* event) {
  if (dragging_) move(event->globalPosition().toPoint() - grabOffset_);
}

void DesktopWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && dragging_) {
    dragging_ = false;
    settle_.start();
  }
}

void DesktopWidget::contextMenuEvent(QContextMenuEvent* event) {
  buildMenu()->popup(event->globalPos());
}

void DesktopWidget::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  // Moves before the window is shown, such as its first placement, are not reported.
  if (isVisible()) settle_.start();
}

}  // namespace brimvale
