#pragma once
// The popover as a window: a frameless Qt::Popup holding one PopoverView,
// 384 pixels wide and as high as its content (at most 680), hung under the
// tray icon's geometry, or over it when the icon sits in the lower half of its
// screen, kept inside the screen's available area; at the pointer when the
// tray reports no geometry. Closes on an outside click (Qt's popup rule) and
// on Escape, and says so once through closed(). On a desktop without a tray
// it is an ordinary window instead, centred on the screen, so the application
// can still be used.

#include <optional>

#include <QPoint>
#include <QRect>
#include <QWidget>

namespace brimvale {

class PopoverView;

class PopoverWindow : public QWidget {
  Q_OBJECT
 public:
  enum class Style { popup, window };

  // Takes ownership of the view.
  explicit PopoverWindow(PopoverView* view, Style style = Style::popup, QWidget* parent = nullptr);

  PopoverView* view() const { return view_; }

  // Where a window of `size` goes for an anchor (the tray icon's geometry,
  // invalid when unknown) on a screen's available area; `pointer` is used
  // without an anchor.
  static QPoint placement(QSize size, const QRect& anchor, QPoint pointer, const QRect& available);

  // Shows the window at its placement and gives it the keyboard.
  void present(const QRect& anchor);

 signals:
  void closed();
  // A press outside the window, which closes it; the press itself does not
  // reach the tray icon under it.
  void pressedOutside(QPoint globalPosition);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  // Ctrl+R refreshes, Ctrl+Q quits, Ctrl+S opens the statistics of the
  // popover's connection, Ctrl+W closes (as Escape does).
  void addShortcuts();
  void fitToContent();

  PopoverView* view_;
  Style style_;
  QRect anchor_;
  QPoint pointer_;
  bool announcedClose_ = false;
};

}  // namespace brimvale
