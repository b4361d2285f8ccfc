/*
 * Checks privateRuntimeFolder, which takes a runtime folder and a fallback parent. It returns the
 * folder to use or an error with a description. The runtime folder is used only if it is absolute,
 * a real directory, owned by this user and mode 0700. When it is unset or relative, a folder named
 * brimvale-<uid> is made or reused under the fallback parent, under the same ownership and mode
 * checks. Fixtures are built in one temporary folder, and the cases run in order against them.
 */
#include "platform/runtime_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/test_env.h"

namespace brimvale {
namespace {

// Another user's id for folders planted by somebody else; only root can
// give a folder away.
constexpr uid_t kStranger = 65534;

// lstat reports a symlink's own mode rather than its target's. The mask keeps the permission bits
// with setuid, setgid and sticky, and a failed lstat gives 0.
mode_t modeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(RuntimeFolder, OnlyAFolderOfTheUsersOwnThatNobodyElseMayEnterIsUsed) {
  test::TempDir dir;
  const std::string own = "brimvale-" + std::to_string(::getuid());
  // mkdir's mode is narrowed by the umask, so chmod afterwards sets the exact mode asked for.
  const auto folder = [&](const std::string& name, mode_t mode) {
    const std::string path = dir / name;
    EXPECT_EQ(::mkdir(path.c_str(), mode), 0);
    EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    return path;
  };
  const std::string runtime = folder("runtime", 0700);
  const std::string open = folder("open", 0755);
  // 01777 mimics a shared temporary folder: anyone may create in it, and the sticky bit stops them
  // removing others' entries.
  const std::string sticky = folder("sticky", 01777);
  ASSERT_EQ(::symlink(runtime.c_str(), (dir / "link").c_str()), 0);
  const std::string foreign = folder("foreign", 0700);
  // Giving a folder to another uid takes root, so the cases marked needsRoot are skipped for other
  // users.
  const bool root = ::getuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(foreign.c_str(), kStranger, kStranger), 0);
  }
  // Fallback parents holding a folder planted with the user's name.
  const std::string plantedOpen = folder("planted-open", 01777);
  // A folder already sitting at the fallback name, but open to all, must be refused rather than
  // reused.
  folder("planted-open/" + own, 0777);
  const std::string plantedForeign = folder("planted-foreign", 01777);
  folder("planted-foreign/" + own, 0700);
  if (root) {
    ASSERT_EQ(::chown((plantedForeign + "/" + own).c_str(), kStranger, kStranger), 0);
  }
  const std::string plantedLink = folder("planted-link", 01777);
  ASSERT_EQ(::symlink(runtime.c_str(), (plantedLink + "/" + own).c_str()), 0);
  const std::string fresh = folder("fresh", 01777);

  // environment holds the runtime folder, then the fallback parent. "made before, used again"
  // relies on the case before it having created fresh/brimvale-<uid>.
  struct Case {
    const char* name;
    RuntimeEnvironment environment;
    std::optional<std::string> used;  // none: refused
    std::string says;
    bool needsRoot = false;
  } cases[] = {
      {"runtime folder", {runtime, sticky}, runtime, ""},
      {"runtime folder open to others",
       {open, fresh},
       std::nullopt,
       "mode 0755 lets other users in"},
      {"runtime folder a link", {dir / "link", fresh}, std::nullopt, "symbolic link"},
      {"runtime folder of another user",
       {foreign, fresh},
       std::nullopt,
       "belongs to user id 65534",
       true},
      {"runtime folder missing", {dir / "nowhere", fresh}, std::nullopt, "No such file"},
      {"relative runtime folder counts as unset", {"run/user", fresh}, fresh + "/" + own, ""},
      {"unset: made under TMPDIR", {"", fresh}, fresh + "/" + own, ""},
      {"unset: made before, used again", {"", fresh}, fresh + "/" + own, ""},
      {"planted open to all", {"", plantedOpen}, std::nullopt, "mode 0777"},
      {"planted by another user",
       {"", plantedForeign},
       std::nullopt,
       "belongs to user id 65534",
       true},
      {"planted as a link", {"", plantedLink}, std::nullopt, "symbolic link"},
  };
  // With umask 0, anything made with loose bits would show in the 0700 check below instead of
  // being hidden by the mask.
  const mode_t old = ::umask(0);  // a careless umask must not widen what is made
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && !root) continue;
    // The result is tested for success, dereferenced for the path, and gives error().description
    // on failure.
    const auto found = privateRuntimeFolder(c.environment);
    ASSERT_EQ(found.ok(), c.used.has_value()) << (found ? *found : found.error().description);
    if (found) {
      EXPECT_EQ(*found, *c.used);
      EXPECT_EQ(modeOf(*found), 0700u);
    } else {
      EXPECT_NE(found.error().description.find(c.says), std::string::npos)
          << found.error().description;
    }
  }
  ::umask(old);
}

}  // namespace
}  // namespace brimvale
