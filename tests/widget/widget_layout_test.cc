/*
 * Tests WidgetLayout, which is given a set of screen rectangles and places widget rectangles one
 * after another, remembering each result. place keeps a wanted spot that is free and on a screen,
 * and otherwise moves the widget to a nearby free spot. placeNew fills rows starting at the
 * margin. expectTidy checks that the placed rectangles keep the margin apart and that each lies
 * wholly on one screen.
 */
#include "widget/widget_layout.h"

#include <gtest/gtest.h>

namespace brimvale {
namespace {

constexpr int M = WidgetLayout::kMargin;
// These sizes equal the small, medium and large widget windows in the host tests.
const QSize kSmall(170, 170), kMedium(364, 170), kLarge(364, 382);

// No two placed rectangles meet (margins included) and each lies inside a screen.
void expectTidy(const std::vector<QRect>& placed, const std::vector<QRect>& screens) {
  for (size_t i = 0; i < placed.size(); ++i) {
    bool inside = false;
    // A rectangle must fit wholly inside a single screen, so one straddling two screens fails.
    for (const QRect& s : screens) inside = inside || s.contains(placed[i]);
    EXPECT_TRUE(inside) << "widget " << i << " at " << placed[i].x() << "," << placed[i].y();
    for (size_t j = i + 1; j < placed.size(); ++j)
      EXPECT_FALSE(placed[i]
                       .adjusted(-M / 2, -M / 2, M / 2, M / 2)
                       .intersects(placed[j].adjusted(-M / 2, -M / 2, M / 2, M / 2)))
          << "widgets " << i << " and " << j << " overlap";
  }
}

TEST(WidgetLayout, AFreePlaceOnScreenIsKept) {
  WidgetLayout layout({QRect(0, 0, 1920, 1080)});
  EXPECT_EQ(layout.place(QPoint(310, 205), kMedium), QPoint(310, 205));
  // The second widget starts exactly one margin right of the first one's edge and is kept, so a
  // gap of M is enough.
  EXPECT_EQ(layout.place(QPoint(310 + 364 + M, 205), kSmall), QPoint(310 + 364 + M, 205));
}

TEST(WidgetLayout, OverlapsAndPlacesOffScreenAreResolved) {
  struct Case {
    const char* what;
    std::vector<QRect> screens;
    std::vector<std::pair<QPoint, QSize>> wanted;
  };
  const std::vector<QRect> one{QRect(0, 0, 1280, 800)};
  // The second screen starts where the first ends, so a widget at x 1500 is on the second screen.
  const std::vector<QRect> two{QRect(0, 0, 1280, 800), QRect(1280, 0, 1920, 1080)};
  const Case cases[] = {
      {"a small widget grown to large over its neighbour below",
       one,
       {{QPoint(24, 24), kSmall}, {QPoint(24, 218), kSmall}, {QPoint(24, 24), kLarge}}},
      {"the same place twice (an older placements file)",
       one,
       {{QPoint(100, 100), kMedium}, {QPoint(100, 100), kMedium}, {QPoint(100, 100), kMedium}}},
      {"left on a screen that is gone or a larger resolution",
       one,
       {{QPoint(2400, 900), kLarge}, {QPoint(1200, 700), kMedium}, {QPoint(-500, -40), kSmall}}},
      {"two screens, the second one's widget stays there",
       two,
       {{QPoint(1500, 100), kLarge}, {QPoint(1500, 100), kSmall}, {QPoint(1270, 10), kMedium}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WidgetLayout layout(c.screens);
    std::vector<QRect> placed;
    // Each place call sees every earlier result from the same layout, which is how overlaps with
    // previous widgets are found.
    for (const auto& [at, size] : c.wanted) placed.emplace_back(layout.place(at, size), size);
    expectTidy(placed, c.screens);
  }
}

TEST(WidgetLayout, APushedWidgetGoesToTheNearestFreePlace) {
  WidgetLayout layout({QRect(0, 0, 1920, 1080)});
  layout.place(QPoint(24, 24), kSmall);
  layout.place(QPoint(24, 218), kSmall);
  // Grown to large at (24, 24): the neighbour below is in the way, so it
  // moves right, next to them, not to a far corner.
  const QPoint at = layout.place(QPoint(24, 24), kLarge);
  EXPECT_EQ(at.y(), 24);
  EXPECT_LE(at.x(), 24 + 170 + 2 * M);
}

TEST(WidgetLayout, NewWidgetsFillRowsAndAFullScreenStillShowsThem) {
  const QRect screen(0, 0, 800, 600);
  WidgetLayout layout({screen});
  std::vector<QRect> placed;
  for (int i = 0; i < 6; ++i) placed.emplace_back(layout.placeNew(kSmall), kSmall);
  // The first new widget goes at one margin from the screen's top-left corner.
  EXPECT_EQ(placed[0].topLeft(), QPoint(M, M));
  expectTidy(placed, {screen});
  // No room left: still on the screen.
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(screen.contains(QRect(layout.placeNew(kLarge), kLarge)));
}

}  // namespace
}  // namespace brimvale
