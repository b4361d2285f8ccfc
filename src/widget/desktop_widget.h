#pragma once
// One placed widget on the desktop: a frameless, translucent window that
// stays below normal windows and out of the task bar. It is moved by
// dragging; its right-click menu changes the size, removes it or opens the
// gallery.

#include <QPoint>
#include <QTimer>
#include <QWidget>

#include "widget/usage_provider.h"
#include "widget/widget_card.h"

class QMenu;

namespace brimvale {

class DesktopWidget : public QWidget {
  Q_OBJECT

 public:
  DesktopWidget(const std::string& kind, WidgetFamily family, QWidget* parent = nullptr);

  WidgetCard* card() const { return card_; }
  void setEntry(const UsageEntry& entry) { card_->setEntry(entry); }
  void setFamily(WidgetFamily family);
  // The menu the right button opens (built anew each time).
  QMenu* buildMenu();
  // Without a compositor the translucent corners would show black: the
  // window is cut to the card's rounded shape instead. Checked whenever the
  // window is shown or changes size.
  void fitCornersToCompositing(bool compositing);
  // The card's rounded shape at size, a pixel inside its antialiased edge.
  static QRegion roundedShape(QSize size);

 signals:
  void familyChosen(WidgetFamily family);
  void removeRequested();
  void addRequested();
  // After a drag has come to rest.
  void moved();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  WidgetCard* card_;
  bool dragging_ = false;
  QPoint grabOffset_;  // pointer position inside the window when the drag began
  QTimer settle_;      // reports a move once the window has stopped moving
};

}  // namespace brimvale
