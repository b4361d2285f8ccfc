// The popover's place without an icon geometry or a pointer: the corner
// nearest the panel, never off the screen.

#include "shell/popover_corner.h"

#include <gtest/gtest.h>

namespace brimvale {
namespace {

TEST(PopoverCorner, TheCornerNearestThePanelInsideTheScreen) {
  const QRect screen(0, 0, 1920, 1080);
  const QSize size(384, 480);
  struct Case {
    const char* panel;
    QRect available;
    QPoint expected;
  };
  const Case cases[] = {
      {"none: top right", screen, {1920 - 4 - 384, 4}},
      {"top", QRect(0, 32, 1920, 1048), {1920 - 4 - 384, 36}},
      {"bottom", QRect(0, 0, 1920, 1040), {1920 - 4 - 384, 1040 - 4 - 480}},
      {"left", QRect(64, 0, 1856, 1080), {68, 4}},
      {"right", QRect(0, 0, 1856, 1080), {1856 - 4 - 384, 4}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(cornerPlacement(size, screen, c.available), c.expected) << c.panel;

  // A second screen to the right, and a window larger than the screen: inside, from the top left.
  EXPECT_EQ(cornerPlacement(size, QRect(1920, 0, 1280, 800), QRect(1920, 0, 1280, 800)),
            QPoint(1920 + 1280 - 4 - 384, 4));
  EXPECT_EQ(cornerPlacement(QSize(2000, 1200), screen, screen), QPoint(0, 0));
  // No available area known: the screen itself.
  EXPECT_EQ(cornerPlacement(size, screen, QRect()), QPoint(1920 - 4 - 384, 4));
}

}  // namespace
}  // namespace brimvale
