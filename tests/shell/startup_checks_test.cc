/*
 * Checks the display precondition two ways: missingDisplay is called directly over a table of
 * arguments and environments, and the built programs are run through runProcess with environments
 * that leave no display to reach. The table expects a problem exactly when no display variable is
 * set and no platform that draws without one is named. The programs are expected to exit with 1,
 * print nothing on standard output, write one line on standard error naming what works instead,
 * and still answer --help.
 */
#include "shell/startup_checks.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/run_process.h"

namespace brimvale {
namespace {

// The environment goes in as a map, so the test's own DISPLAY never leaks in. An empty DISPLAY
// counts as none, and a -platform argument outweighs QT_QPA_PLATFORM: the last case, xcb on the
// command line with offscreen in the environment, is still missing.
TEST(StartupChecks, ADisplayIsNeededUnlessThePlatformDrawsWithoutOne) {
  using Env = std::map<std::string, std::string>;
  struct Case {
    std::vector<std::string> args;
    Env env;
    bool missing;
  } cases[] = {
      {{}, {}, true},
      {{}, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, true},
      {{}, {{"DISPLAY", ":0"}}, false},
      {{}, {{"WAYLAND_DISPLAY", "wayland-0"}}, false},
      {{}, {{"QT_QPA_PLATFORM", "offscreen"}}, false},
      {{}, {{"QT_QPA_PLATFORM", "xcb"}}, true},
      {{}, {{"QT_QPA_PLATFORM", "wayland;minimal"}}, false},
      {{"-platform", "offscreen:size=800x600"}, {}, false},
      {{"-platform", "xcb"}, {{"QT_QPA_PLATFORM", "offscreen"}}, true},
  };
  for (const Case& c : cases) {
    std::vector<char*> argv{const_cast<char*>("brimvale")};
    for (const auto& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
    auto problem = missingDisplay(static_cast<int>(argv.size()), argv.data(), c.env);
    EXPECT_EQ(problem.has_value(), c.missing) << ::testing::PrintToString(c.args);
    if (problem) {
      // Every problem text must point at brimvale-cli.
      EXPECT_NE(problem->find("brimvale-cli"), std::string::npos);
    }
  }
}

// Started where no display can be reached, each program says so in one line
// that points at what works without one, and exits 1 instead of aborting;
// asking for help works anyway.
TEST(StartupChecks, WithoutADisplayTheProgramsExitWithOneLine) {
  struct Program {
    const char* path;
    const char* pointsAt;
  };
  std::vector<Program> programs = {{BRIMVALE_APP_PATH, "brimvale-cli"}};
#ifdef BRIMVALE_WIDGETS_PATH
  programs.push_back({BRIMVALE_WIDGETS_PATH, "--render"});
#endif
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
  } cases[] = {
      {"none named", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}}},
      {"one that is not there",
       {{"DISPLAY", ":4711"}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", "xcb"}}},
  };
  for (const Program& program : programs) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(program.path) + ", " + c.name);
      // The home does not exist, which on its own gives exit 2, so exit 1 here shows the display
      // check comes first.
      auto result = test::runProcess({program.path, "--home", "/nonexistent"}, c.env);
      EXPECT_EQ(result.exitCode, 1);
      EXPECT_EQ(result.out, "");
      ASSERT_FALSE(result.err.empty());
      // The first newline being the last character means the message is exactly one line.
      EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
      EXPECT_NE(result.err.find(program.pointsAt), std::string::npos) << result.err;

      // Same broken environment, yet help must still succeed.
      auto help = test::runProcess({program.path, "--help"}, c.env);
      EXPECT_EQ(help.exitCode, 0) << help.err;
      EXPECT_NE((help.out + help.err).find("usage"), std::string::npos) << help.out << help.err;
    }
  }
}

}  // namespace
}  // namespace brimvale
