#include "platform/user_defaults.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/atomic_file.h"
#include "support/test_env.h"

namespace brimvale {
namespace {

// A settings file that does not parse says where, and is not replaced until
// the user changes a connection; then a copy of it is kept.
TEST(UserDefaults, AnUnreadableFileIsReportedAndLeftUntilAConnectionChanges) {
  test::TempDir dir;
  const std::string damaged = "{\n  \"menuBarUnit\": \"cost\",\n  \"aiConnections\": [1,}\n";
  const std::string path = dir.write("defaults.json", damaged);
  UserDefaults defaults(path);
  ASSERT_TRUE(defaults.problem());
  EXPECT_EQ(*defaults.problem(), path +
                                     ": line 3, column 23: not valid JSON; settings start empty "
                                     "and the file is left as it is");
  EXPECT_EQ(defaults.string("menuBarUnit", "percent"), "percent");

  EXPECT_TRUE(defaults.set("menuBarUnit", "tokens"));
  EXPECT_EQ(defaults.string("menuBarUnit", "percent"), "tokens");
  EXPECT_EQ(readWholeFile(path), damaged);

  EXPECT_TRUE(defaults.set("aiConnections", nlohmann::ordered_json::array()));
  EXPECT_FALSE(defaults.problem());
  EXPECT_EQ(readWholeFile(path + ".unreadable"), damaged);
  UserDefaults again(path);
  EXPECT_FALSE(again.problem());
  EXPECT_EQ(again.string("menuBarUnit", "percent"), "tokens");

  dir.write("other.json", "[1, 2]");
  EXPECT_EQ(*UserDefaults(dir / "other.json").problem(),
            dir / "other.json" +
                ": line 1, column 1: not a JSON object; settings start empty and "
                "the file is left as it is");
  EXPECT_FALSE(UserDefaults(dir / "missing.json").problem());

  // A number no double holds is refused by the parser without a position;
  // it is one more unreadable file, not the end of the program.
  dir.write("huge.json", R"({"menuBarUnit": "cost", "x": 1e400})");
  EXPECT_EQ(*UserDefaults(dir / "huge.json").problem(),
            dir / "huge.json" +
                ": a number out of range; settings start empty and the file is "
                "left as it is");
}

// A settings file of gigabytes is refused from its size: reported, left as
// it is, and settings start empty.
TEST(UserDefaults, AFileAboveTheCapIsReportedUnread) {
  test::TempDir dir;
  const std::string path = dir.write("defaults.json", "{\"menuBarUnit\": \"cost\"");
  ASSERT_EQ(::truncate(path.c_str(), off_t{2} << 30), 0);
  UserDefaults defaults(path);
  ASSERT_TRUE(defaults.problem());
  EXPECT_EQ(*defaults.problem(),
            path +
                " is 2048.0 MiB, more than the 1.0 MiB it may hold; it is not read; "
                "settings start empty and the file is left as it is");
  EXPECT_EQ(defaults.string("menuBarUnit", "percent"), "percent");
  EXPECT_TRUE(defaults.set("menuBarUnit", "tokens"));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, off_t{2} << 30);
}

}  // namespace
}  // namespace brimvale
