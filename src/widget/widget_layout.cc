/*
 * Places widget rectangles one at a time against a list of screen areas and remembers each taken
 * rectangle, so earlier calls keep contested places and later ones are moved. place falls back
 * from the asked spot clamped into its main screen, to the nearest free grid point on that screen,
 * then on the other screens, and finally to an overlap; placeNew scans the primary screen's grid
 * row by row and falls back to place.
 */
#include "widget/widget_layout.h"

#include <algorithm>
#include <climits>

namespace brimvale {

namespace {

// r moved inside area when it fits (its top-left corner when it does not).
QRect clampedInto(QRect r, const QRect& area) {
  // Example: area 0..1919 wide and r 200 wide at x 1800 give an upper bound of 1920 - 200 = 1720,
  // so x becomes 1720; when r is wider than the area the bound drops to area.left and the left
  // edges line up.
  const int x = std::clamp(r.x(), area.left(), std::max(area.left(), area.right() + 1 - r.width()));
  const int y = std::clamp(r.y(), area.top(), std::max(area.top(), area.bottom() + 1 - r.height()));
  r.moveTo(x, y);
  return r;
}

long long squaredDistance(QPoint a, QPoint b) {
  const long long dx = a.x() - b.x(), dy = a.y() - b.y();
  return dx * dx + dy * dy;
}

}  // namespace

WidgetLayout::WidgetLayout(std::vector<QRect> screens) {
  for (const QRect& s : screens)
    if (s.isValid()) screens_.push_back(s);
}

bool WidgetLayout::taken(const QRect& r) const {
  // Both rectangles grow by 12 on each side, so a widget spanning x 0..99 meets one starting at
  // 123 (both reach 111) but not one starting at 124: a gap of at least kMargin pixels.
  const QRect spaced = r.adjusted(-kMargin / 2, -kMargin / 2, kMargin / 2, kMargin / 2);
  for (const QRect& p : placed_)
    if (p.adjusted(-kMargin / 2, -kMargin / 2, kMargin / 2, kMargin / 2).intersects(spaced))
      return true;
  return false;
}

const QRect* WidgetLayout::screenFor(const QRect& r) const {
  // The screen holding most of the widget, else the one nearest to it.
  const QRect* best = nullptr;
  long long bestArea = 0;
  for (const QRect& s : screens_) {
    const QRect common = s.intersected(r);
    const long long area = static_cast<long long>(common.width()) * common.height();
    // Strictly greater with bestArea starting at 0, so a screen the widget does not touch is never
    // chosen here, and on a tie the earlier screen (the primary first) wins.
    if (area > bestArea) {
      best = &s;
      bestArea = area;
    }
  }
  if (best) return best;
  long long nearest = LLONG_MAX;
  for (const QRect& s : screens_) {
    const long long d = squaredDistance(s.center(), r.center());
    if (d < nearest) {
      best = &s;
      nearest = d;
    }
  }
  return best;
}

bool WidgetLayout::nearestFree(const QRect& area, const QRect& r, QPoint* at) const {
  long long nearest = LLONG_MAX;
  for (int y = area.top() + kMargin; y + r.height() <= area.bottom() + 1 - kMargin; y += kMargin)
    for (int x = area.left() + kMargin; x + r.width() <= area.right() + 1 - kMargin; x += kMargin) {
      const long long d = squaredDistance(QPoint(x, y), r.topLeft());
      // The distance test runs first, so the scan of taken places happens only for points that
      // would be closer; with the strict comparison the first such point in row order wins a tie.
      if (d >= nearest || taken(QRect(QPoint(x, y), r.size()))) continue;
      nearest = d;
      *at = QPoint(x, y);
    }
  return nearest != LLONG_MAX;
}

QPoint WidgetLayout::take(QRect r) {
  placed_.push_back(r);
  return r.topLeft();
}

QPoint WidgetLayout::place(QPoint wanted, QSize size) {
  const QRect asked(wanted, size);
  const QRect* screen = screenFor(asked);
  // screenFor returns null only when no valid screen was kept, and then the place is kept as
  // asked.
  if (!screen) return take(asked);
  const QRect inside = clampedInto(asked, *screen);
  if (!taken(inside)) return take(inside);
  QPoint at;
  if (nearestFree(*screen, inside, &at)) return take(QRect(at, size));
  for (const QRect& other : screens_)
    if (&other != screen && nearestFree(other, clampedInto(asked, other), &at))
      return take(QRect(at, size));
  // Every screen is full: on screen, over another, rather than nowhere.
  return take(inside);
}

QPoint WidgetLayout::placeNew(QSize size) {
  if (screens_.empty()) return take(QRect(QPoint(kMargin, kMargin), size));
  const QRect& primary = screens_.front();
  for (int y = primary.top() + kMargin; y + size.height() <= primary.bottom() + 1 - kMargin;
       y += kMargin)
    for (int x = primary.left() + kMargin; x + size.width() <= primary.right() + 1 - kMargin;
         x += kMargin)
      if (!taken(QRect(QPoint(x, y), size))) return take(QRect(QPoint(x, y), size));
  return place(primary.topLeft() + QPoint(kMargin, kMargin), size);
}

}  // namespace brimvale
