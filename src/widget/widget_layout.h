#pragma once
// Where the desktop widgets stand: each one inside a screen's available
// area and none over another (with a margin between them). Widgets are
// placed one after another; a widget keeps the place it asks for when that
// place is on a screen and free, is pushed back inside the screen it mostly
// stands on, and otherwise goes to the free place nearest to it.

#include <QPoint>
#include <QRect>
#include <QSize>
#include <vector>

namespace brimvale {

class WidgetLayout {
 public:
  static constexpr int kMargin = 24;  // from the screen's edge and between widgets

  // The screens' available areas; the first is the primary one. Without
  // screens every place is kept as asked.
  explicit WidgetLayout(std::vector<QRect> screens);

  // Takes a place for a widget of `size` that wants to stand at `wanted`.
  QPoint place(QPoint wanted, QSize size);
  // A free place for a new widget: the first one row by row from the primary
  // screen's top-left corner.
  QPoint placeNew(QSize size);

  // Whether r (with the margin) meets a place already taken.
  bool taken(const QRect& r) const;

 private:
  const QRect* screenFor(const QRect& r) const;
  // The free place of the grid on area nearest to r's corner, if any.
  bool nearestFree(const QRect& area, const QRect& r, QPoint* at) const;
  QPoint take(QRect r);

  std::vector<QRect> screens_;
  std::vector<QRect> placed_;
};

}  // namespace brimvale
