#include "shell/popover_corner.h"

#include <algorithm>

namespace brimvale {

namespace {
constexpr int kMargin = 4;  // between the panel or the screen edge and the window
}  // namespace

QPoint cornerPlacement(QSize size, const QRect& screen, const QRect& available) {
  const QRect area = available.isValid() ? available : screen;
  // The panel's edge is the one the available area was cut from; a panel at
  // the bottom puts the window at the bottom, one at the left at the left.
  const bool bottom = available.isValid() && screen.isValid() &&
                      available.bottom() < screen.bottom() && available.top() <= screen.top();
  const bool left = available.isValid() && screen.isValid() && available.left() > screen.left() &&
                    available.right() >= screen.right();
  int x = left ? area.left() + kMargin : area.right() + 1 - kMargin - size.width();
  int y = bottom ? area.bottom() + 1 - kMargin - size.height() : area.top() + kMargin;
  x = std::clamp(x, area.left(), std::max(area.left(), area.right() + 1 - size.width()));
  y = std::clamp(y, area.top(), std::max(area.top(), area.bottom() + 1 - size.height()));
  return {x, y};
}

}  // namespace brimvale
