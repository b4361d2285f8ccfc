/*
 * Checks that WidgetPlacements saves a list of PlacedWidget values (kind, family, x, y and screen
 * name) to the widgets file under a home directory and loads them back. Loading drops each entry
 * it cannot use and keeps the rest. A damaged file, or one larger than kMaxFileBytes, loads as no
 * widgets instead of failing.
 */
#include "widget/widget_placements.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/atomic_file.h"
#include "platform/paths.h"
#include "support/test_env.h"

namespace brimvale {
namespace {

TEST(WidgetPlacements, KeepsKindSizeAndPlace) {
  test::TempDir home;
  EXPECT_TRUE(WidgetPlacements::load(home.path()).empty());
  // A negative coordinate, a screen name and an empty screen name must all round-trip unchanged.
  const std::vector<PlacedWidget> placed{{"summary", WidgetFamily::medium, 40, -12, "HDMI-1"},
                                         {"contribution", WidgetFamily::large, 900, 300, ""}};
  ASSERT_TRUE(WidgetPlacements::save(home.path(), placed));
  EXPECT_EQ(WidgetPlacements::load(home.path()), placed);
  // Saving an empty list replaces the earlier file, so nothing loads afterwards.
  ASSERT_TRUE(WidgetPlacements::save(home.path(), {}));
  EXPECT_TRUE(WidgetPlacements::load(home.path()).empty());
}

TEST(WidgetPlacements, SkipsWhatItCannotUse) {
  test::TempDir home;
  const std::string file = paths::widgetsFile(home.path());
  // Only the first and last entries are usable. The others have a size the kind lacks, an unknown
  // kind, x given as a string, no x, an x far beyond int range, a numeric kind, or are not
  // objects.
  home.write(".config/Brimvale/widgets.json", R"({"widgets": [
      {"kind": "summary", "size": "small", "x": 10, "y": 20},
      {"kind": "summary", "size": "large", "x": 10, "y": 20},
      {"kind": "weather", "size": "small", "x": 10, "y": 20},
      {"kind": "models", "size": "medium", "x": "10", "y": 20},
      {"kind": "models", "size": "medium", "y": 20},
      {"kind": "session", "size": "small", "x": 1e300, "y": 20},
      {"kind": 7, "size": "small", "x": 1, "y": 2},
      "session",
      {"kind": "session", "size": "small", "x": 5.7, "y": 6, "screen": 3}
  ]})");
  // The last entry's x of 5.7 loads as 5, and its numeric screen becomes an empty name.
  EXPECT_EQ(WidgetPlacements::load(home.path()),
            (std::vector<PlacedWidget>{{"summary", WidgetFamily::small, 10, 20, ""},
                                       {"session", WidgetFamily::small, 5, 6, ""}}));
  // Empty, truncated, a top-level array, a widgets object instead of a list, or bytes that are not
  // text: each loads as an empty list.
  for (const char* damaged : {"", "{", "[]", R"({"widgets": {}})", "\xff\xfe{}"}) {
    ASSERT_TRUE(writeFileAtomically(file, damaged));
    EXPECT_TRUE(WidgetPlacements::load(home.path()).empty()) << damaged;
  }
}

// A places file of gigabytes is refused from its size, not read: no widget.
TEST(WidgetPlacements, AFileAboveTheCapGivesNoWidgetsUnread) {
  test::TempDir home;
  const std::string file =
      home.write(".config/Brimvale/widgets.json",
                 R"({"widgets": [{"kind": "summary", "size": "small", "x": 1, "y": 2}]})");
  ASSERT_EQ(WidgetPlacements::load(home.path()).size(), 1u);
  // truncate extends the file to 2 GiB, and the load is refused from the size alone.
  ASSERT_EQ(::truncate(file.c_str(), off_t{2} << 30), 0);
  EXPECT_TRUE(WidgetPlacements::load(home.path()).empty());
  // Right at the cap (the same places, padded with blanks) it is read.
  std::string padded = R"({"widgets": [{"kind": "summary", "size": "small", "x": 1, "y": 2}]})";
  // Trailing spaces keep the JSON valid at exactly kMaxFileBytes, and it still loads, so the cap
  // itself is allowed.
  padded.resize(WidgetPlacements::kMaxFileBytes, ' ');
  ASSERT_TRUE(writeFileAtomically(file, padded));
  EXPECT_EQ(WidgetPlacements::load(home.path()).size(), 1u);
}

}  // namespace
}  // namespace brimvale
