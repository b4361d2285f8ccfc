/*
 * Checks the rules that decide the user's real home and where config and data files go, all fed
 * from an Environment value rather than the live process environment, except in the second test.
 * Environment is built here as HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, then the home found in the
 * user database. The table test pins realHome, configFolder and dataFolder together. A second test
 * sets the real variables and checks the file paths built on these folders. The last test checks
 * the message homeProblem gives for a --home that is no folder.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

#include "support/test_env.h"

namespace brimvale::paths {
namespace {

// The rule the table encodes: realHome looks only at the environment, while the XDG values apply
// only when the home worked on is that real home. For example, with XDG_CONFIG_HOME=/xdg/conf and
// --home /tmp/sample, the config folder is /tmp/sample/.config, not /xdg/conf.
TEST(Paths, TheHomeAndTheXdgFoldersFollowOneRule) {
  struct Case {
    const char* what;
    Environment env;
    std::string home;  // the home the program works on
    // realHome is what realHome(env) must give and does not depend on home; config and data are
    // the expected results for home.
    std::string realHome, config, data;
  };
  const std::string db = "/home/db";
  // Each case gives positional values in the order what, env, home, realHome, config, data.
  const Case cases[] = {
      {"HOME wins over the user database",
       {"/home/env", {}, {}, db},
       "/home/env",
       "/home/env",
       "/home/env/.config",
       "/home/env/.local/share"},
      {"no HOME: the user database",
       {{}, {}, {}, db},
       db,
       db,
       db + "/.config",
       db + "/.local/share"},
      {"an empty or relative HOME counts as unset",
       {"home/rel", {}, {}, db},
       db,
       db,
       db + "/.config",
       db + "/.local/share"},
      {"the XDG folders of the own home",
       {"/home/env", "/xdg/conf", "/xdg/data", db},
       "/home/env",
       "/home/env",
       "/xdg/conf",
       "/xdg/data"},
      {"the own home named with a trailing slash",
       {"/home/env", "/xdg/conf", "/xdg/data", db},
       "/home/env/",
       "/home/env",
       "/xdg/conf",
       "/xdg/data"},
      {"relative or empty XDG values are ignored",
       {"/home/env", "conf", "", db},
       "/home/env",
       "/home/env",
       "/home/env/.config",
       "/home/env/.local/share"},
      {"another home (--home) keeps everything under it",
       {"/home/env", "/xdg/conf", "/xdg/data", db},
       "/tmp/sample",
       "/home/env",
       "/tmp/sample/.config",
       "/tmp/sample/.local/share"},
  };
  for (const Case& c : cases) {
    // Tags any failing EXPECT with the case's description so the failing row can be found.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(realHome(c.env), c.realHome);
    EXPECT_EQ(configFolder(c.home, c.env), c.config);
    EXPECT_EQ(dataFolder(c.home, c.env), c.data);
  }
}

// The process's own environment decides where the files of its own home go;
// a home of sample data is never redirected.
TEST(Paths, FilesOfTheOwnHomeGoWhereTheEnvironmentSays) {
  // EXPECT is used throughout rather than ASSERT, so the restore at the end is always reached and
  // later tests see the saved variables again.
  test::TempDir own, xdg, sample;
  const Environment saved = Environment::current();
  setenv("HOME", own.path().c_str(), 1);
  setenv("XDG_CONFIG_HOME", (xdg / "conf").c_str(), 1);
  setenv("XDG_DATA_HOME", (xdg / "data").c_str(), 1);
  EXPECT_EQ(realHome(), own.path());
  // Config files live under the XDG config folder plus Brimvale, and the exchange folder lives
  // under the XDG data folder.
  EXPECT_EQ(defaultsFile(own.path()), xdg / "conf/Brimvale/defaults.json");
  EXPECT_EQ(widgetsFile(own.path()), xdg / "conf/Brimvale/widgets.json");
  EXPECT_EQ(autostartEntry(own.path()), xdg / "conf/autostart/brimvale.desktop");
  EXPECT_EQ(exchangeFolder(own.path()), xdg / "data/Brimvale");
  EXPECT_EQ(cursorStateDB(own.path()), xdg / "conf/Cursor/User/globalStorage/state.vscdb");
  // The XDG variables are still set here, yet a home that is not the real one keeps its files
  // under .config and .local/share inside it.
  EXPECT_EQ(defaultsFile(sample.path()), sample / ".config/Brimvale/defaults.json");
  EXPECT_EQ(exchangeFolder(sample.path()), sample / ".local/share/Brimvale");
  auto restore = [](const char* name, const std::optional<std::string>& value) {
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  };
  restore("HOME", saved.home);
  restore("XDG_CONFIG_HOME", saved.configHome);
  restore("XDG_DATA_HOME", saved.dataHome);
}

TEST(Paths, AHomeThatIsNoFolderIsNamedWithTheReason) {
  test::TempDir dir;
  const std::string file = dir.write("file", "x");
  EXPECT_EQ(homeProblem(dir.path()), std::nullopt);
  // The file case and the missing case give different reasons. An empty path counts as missing,
  // quoted as ''.
  EXPECT_EQ(homeProblem(file), "--home '" + file + "' is not a folder");
  EXPECT_EQ(homeProblem(dir / "missing"), "--home '" + (dir / "missing") + "' does not exist");
  EXPECT_EQ(homeProblem(""), "--home '' does not exist");
}

}  // namespace
}  // namespace brimvale::paths
