#include "platform/user_defaults.h"

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/atomic_file.h"
#include "support/test_env.h"

namespace brimvale {
namespace {

// A settings file that does not parse says where, and is renamed aside at
// once (never replaced, never deleted); the settings start empty and are
// written as usual.
TEST(UserDefaults, AnUnreadableFileIsReportedAndKeptAside) {
  test::TempDir dir;
  const std::string damaged = "{\n  \"menuBarUnit\": \"cost\",\n  \"aiConnections\": [1,}\n";
  const std::string path = dir.write("defaults.json", damaged);
  UserDefaults defaults(path);
  ASSERT_TRUE(defaults.problem());
  EXPECT_EQ(*defaults.problem(), path +
                                     ": line 3, column 23: not valid JSON; settings start empty "
                                     "and the file was kept as " +
                                     path + ".unreadable");
  ASSERT_TRUE(defaults.keptAside());
  EXPECT_EQ(*defaults.keptAside(), path + ".unreadable");
  EXPECT_EQ(readWholeFile(path + ".unreadable"), damaged);
  EXPECT_FALSE(readWholeFile(path));
  EXPECT_EQ(defaults.string("menuBarUnit", "percent"), "percent");

  EXPECT_TRUE(defaults.set("menuBarUnit", "tokens"));
  EXPECT_FALSE(defaults.problem());
  UserDefaults again(path);
  EXPECT_FALSE(again.problem());
  EXPECT_FALSE(again.keptAside());
  EXPECT_EQ(again.string("menuBarUnit", "percent"), "tokens");

  // A second damaged file does not take the first one's place.
  dir.write("defaults.json", "{");
  UserDefaults third(path);
  EXPECT_EQ(third.keptAside(), path + ".unreadable-2");
  EXPECT_EQ(readWholeFile(path + ".unreadable"), damaged);
  EXPECT_EQ(readWholeFile(path + ".unreadable-2"), "{");

  // A read-only store (the CLI) reports and moves nothing.
  dir.write("cli.json", "{");
  UserDefaults readOnly(dir / "cli.json", /*readOnly=*/true);
  EXPECT_EQ(*readOnly.problem(), dir / "cli.json" +
                                     ": line 1, column 2: not valid JSON; settings "
                                     "start empty and the file is left as it is");
  EXPECT_FALSE(readOnly.keptAside());
  EXPECT_EQ(readWholeFile(dir / "cli.json"), "{");

  dir.write("other.json", "[1, 2]");
  EXPECT_EQ(*UserDefaults(dir / "other.json", true).problem(),
            dir / "other.json" +
                ": line 1, column 1: not a JSON object; settings start empty and "
                "the file is left as it is");
  EXPECT_FALSE(UserDefaults(dir / "missing.json").problem());

  // A number no double holds is refused by the parser without a position;
  // it is one more unreadable file, not the end of the program.
  dir.write("huge.json", R"({"menuBarUnit": "cost", "x": 1e400})");
  EXPECT_EQ(*UserDefaults(dir / "huge.json", true).problem(),
            dir / "huge.json" +
                ": a number out of range; settings start empty and the file is "
                "left as it is");
}

// Where the damaged file cannot be moved (every name to keep it under is
// taken) it stays: changes live in memory, and a change of the connections
// replaces it only once a copy could be kept. No kept file is overwritten.
TEST(UserDefaults, AnUnreadableFileThatCannotMoveIsLeftUntilACopyIsKept) {
  test::TempDir dir;
  const std::string path = dir.write("defaults.json", "{");
  dir.write("defaults.json.unreadable", "first");
  for (int n = 2; n <= 100; ++n) dir.write("defaults.json.unreadable-" + std::to_string(n), "old");
  UserDefaults defaults(path);
  EXPECT_FALSE(defaults.keptAside());
  EXPECT_THAT(*defaults.problem(), ::testing::EndsWith("the file is left as it is"));
  EXPECT_FALSE(defaults.set("menuBarUnit", "tokens"));  // in memory only
  EXPECT_EQ(defaults.string("menuBarUnit", "percent"), "tokens");
  EXPECT_FALSE(defaults.set("aiConnections", nlohmann::ordered_json::array()));
  EXPECT_EQ(readWholeFile(path), "{");

  std::filesystem::remove(path + ".unreadable-50");
  EXPECT_TRUE(defaults.set("aiConnections", nlohmann::ordered_json::array()));
  EXPECT_FALSE(defaults.problem());
  EXPECT_EQ(readWholeFile(path + ".unreadable-50"), "{");
  EXPECT_EQ(readWholeFile(path + ".unreadable"), "first");
  EXPECT_EQ(UserDefaults(path).string("menuBarUnit", "percent"), "tokens");
}

// A settings file of gigabytes is refused from its size, unread, and kept
// aside like any unreadable one: settings start empty and are written anew.
// A read-only store reports it and leaves it where it is.
TEST(UserDefaults, AFileAboveTheCapIsKeptAsideUnread) {
  test::TempDir dir;
  const std::string path = dir.write("defaults.json", "{\"menuBarUnit\": \"cost\"");
  ASSERT_EQ(::truncate(path.c_str(), off_t{2} << 30), 0);
  const std::string tooLarge =
      path + " is 2048.0 MiB, more than the 1.0 MiB it may hold; it is not read; ";

  UserDefaults readOnly(path, /*readOnly=*/true);
  ASSERT_TRUE(readOnly.problem());
  EXPECT_EQ(*readOnly.problem(), tooLarge + "settings start empty and the file is left as it is");
  EXPECT_FALSE(readOnly.keptAside());

  UserDefaults defaults(path);
  ASSERT_TRUE(defaults.problem());
  EXPECT_EQ(*defaults.problem(),
            tooLarge + "settings start empty and the file was kept as " + path + ".unreadable");
  EXPECT_EQ(defaults.keptAside(), path + ".unreadable");
  EXPECT_EQ(defaults.string("menuBarUnit", "percent"), "percent");
  EXPECT_TRUE(defaults.set("menuBarUnit", "tokens"));
  EXPECT_EQ(UserDefaults(path).string("menuBarUnit", "percent"), "tokens");
  struct stat st {};
  ASSERT_EQ(::stat((path + ".unreadable").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, off_t{2} << 30);
}

}  // namespace
}  // namespace brimvale
