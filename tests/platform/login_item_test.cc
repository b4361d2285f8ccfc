#include "platform/login_item.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <vector>

#include "platform/atomic_file.h"
#include "support/test_env.h"

namespace brimvale {
namespace {

namespace fs = std::filesystem;

class LoginItemTest : public ::testing::Test {
 protected:
  std::string program() const { return home_ / "opt/brimvale/bin/brimvale"; }
  LoginItem item(const std::string& program) { return LoginItem(home_.path(), program, &log_); }
  std::string entry() const { return home_ / ".config/autostart/brimvale.desktop"; }

  test::TempDir home_;
  std::ostringstream log_;
};

TEST_F(LoginItemTest, OnWritesTheEntryForTheRunningProgramAndOffRemovesIt) {
  const auto login = item(program());
  EXPECT_FALSE(login.isEnabled());
  EXPECT_TRUE(login.setEnabled(true));
  const auto text = readWholeFile(entry());
  ASSERT_TRUE(text);
  // The home is not the user's own: the entry starts the program on it.
  EXPECT_EQ(*text, "[Desktop Entry]\nType=Application\nName=Brimvale\nExec=\"" + program() +
                       "\" \"--home\" \"" + home_.path() + "\"\nX-GNOME-Autostart-enabled=true\n");
  EXPECT_TRUE(login.isEnabled());

  EXPECT_FALSE(login.setEnabled(false));
  EXPECT_FALSE(fs::exists(entry()));
  // Off when already off is quiet.
  EXPECT_FALSE(login.setEnabled(false));
  EXPECT_EQ(log_.str(), "");
}

TEST_F(LoginItemTest, ProgramPathsWithSpecialCharactersSurviveTheExecLine) {
  for (const std::string path : {"/opt/my apps/bin/brimvale", "/o\"p t/$HOME/b`x`/100%/a\\b",
                                 "/plain/brimvale"}) {
    const auto text = LoginItem::entryText(path);
    EXPECT_EQ(LoginItem::programOf(text), path) << text;
  }
  EXPECT_EQ(LoginItem::programOf("[Desktop Entry]\nExec=/usr/bin/other --flag\n"),
            "/usr/bin/other");
  EXPECT_EQ(LoginItem::programOf("[Other]\nExec=/usr/bin/other\n"), std::nullopt);
  EXPECT_EQ(LoginItem::programOf("no entry at all"), std::nullopt);
}

TEST_F(LoginItemTest, TheEntryStartsTheProgramOnTheSameHome) {
  const std::vector<std::string> args{"--home", "/data/my \"sample\" $home/100%"};
  EXPECT_EQ(LoginItem::commandOf(LoginItem::entryText("/opt/b rim/brimvale", args)),
            (std::vector<std::string>{"/opt/b rim/brimvale", args[0], args[1]}));
  const auto login = item(program());
  EXPECT_EQ(login.arguments(), (std::vector<std::string>{"--home", home_.path()}));

  // An entry written before the home was carried is brought up to date.
  home_.write(".config/autostart/brimvale.desktop", LoginItem::entryText(program()));
  login.refreshAgentPathIfNeeded();
  EXPECT_EQ(LoginItem::commandOf(*readWholeFile(entry())),
            (std::vector<std::string>{program(), "--home", home_.path()}));
}

TEST_F(LoginItemTest, LaunchRewritesOnlyAnEntryThatStartsAnotherPath) {
  const auto old = item(home_ / "old-place/bin/brimvale");
  ASSERT_TRUE(old.setEnabled(true));

  const auto current = item(program());
  current.refreshAgentPathIfNeeded();
  EXPECT_EQ(LoginItem::programOf(*readWholeFile(entry())), program());

  // Already right: not touched at all.
  const auto stamp = fs::file_time_type(std::chrono::seconds(1000000));
  fs::last_write_time(entry(), stamp);
  current.refreshAgentPathIfNeeded();
  EXPECT_EQ(fs::last_write_time(entry()), stamp);

  // A file of another shape, or one switched off in the desktop's settings,
  // is left as it is.
  for (const std::string& text : std::vector<std::string>{
           "not a desktop entry\n", "[Desktop Entry]\nExec=\"/elsewhere/brimvale\"\nHidden=true\n"}) {
    home_.write(".config/autostart/brimvale.desktop", text);
    current.refreshAgentPathIfNeeded();
    EXPECT_EQ(readWholeFile(entry()), text);
  }
  EXPECT_FALSE(current.isEnabled());  // the hidden one

  // Without an entry, nothing appears.
  fs::remove(entry());
  current.refreshAgentPathIfNeeded();
  EXPECT_FALSE(fs::exists(entry()));
}

TEST_F(LoginItemTest, AnUnwritableAutostartFolderLeavesLoginLaunchOff) {
  // A file where the folder should be; unlike a folder's mode, this holds for root too.
  home_.write(".config/autostart", "in the way");
  EXPECT_FALSE(item(program()).setEnabled(true));
  EXPECT_NE(log_.str().find("[LoginItem] LaunchAgent write failed: "), std::string::npos)
      << log_.str();
}

TEST_F(LoginItemTest, AFailedRemovalIsLoggedAndLoginLaunchStaysOn) {
  // A non-empty folder in the entry's place cannot be removed as a file.
  home_.write(".config/autostart/brimvale.desktop/inside", "x");
  EXPECT_TRUE(item(program()).setEnabled(false));
  EXPECT_NE(log_.str().find("[LoginItem] LaunchAgent remove failed: "), std::string::npos)
      << log_.str();
}

}  // namespace
}  // namespace brimvale
