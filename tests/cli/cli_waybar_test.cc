// brimvale-cli waybar: one JSON object per line for a status bar, from the
// exchange files only; --watch prints a new line after they change.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "model/formatting.h"
#include "model/snapshot_io.h"
#include "support/run_process.h"
#include "support/test_env.h"

namespace brimvale {
namespace {

using namespace std::chrono_literals;

UsageSnapshot toolSnapshot(Time now, double used, double todayCost) {
  UsageSnapshot s;
  s.generatedAt = now;
  s.todayCost = todayCost;
  s.limits = std::vector<LimitWindow>{{"5h", "Session", used, now + 125min, now},
                                      {"7d", "Week", used / 2, now + 48h, now}};
  return s;
}

void writeExchange(const test::TempDir& home, Time now, double claudeUsed, double codexUsed) {
  WidgetPayload payload;
  payload.combined = toolSnapshot(now, 0, 4.5);
  payload.sources["claudeCode"] = toolSnapshot(now, claudeUsed, 3.25);
  payload.sources["codex"] = toolSnapshot(now, codexUsed, 1.25);
  payload.names["claudeCode"] = "Claude Code";
  payload.names["codex"] = "Codex";
  // Written as the tray application writes it: a new file renamed into place.
  ASSERT_TRUE(SnapshotIO::savePayload(home.path(), payload));
}

// The documented fields, with their types, and nothing else.
void expectModuleLine(const nlohmann::json& j) {
  ASSERT_TRUE(j.is_object()) << j;
  EXPECT_EQ(j.size(), 4u) << j;
  EXPECT_TRUE(j["text"].is_string()) << j;
  EXPECT_TRUE(j["tooltip"].is_string()) << j;
  EXPECT_TRUE(j["class"].is_string()) << j;
  ASSERT_TRUE(j["percentage"].is_number_integer()) << j;
  EXPECT_GE(j["percentage"].get<int>(), 0);
  EXPECT_LE(j["percentage"].get<int>(), 100);
}

nlohmann::json waybar(const test::TempDir& home, std::vector<std::string> args) {
  std::vector<std::string> argv{test::cliPath(), "waybar", "--home", home.path()};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto r = test::runProcess(argv);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
  return nlohmann::json::parse(r.out, nullptr, false);
}

TEST(CliWaybar, TheClassFollowsTheHighestLimitShareAtTheNotificationLevels) {
  struct Case {
    double claude, codex;
    std::vector<std::string> args;
    std::string cls;
    int percentage;
    std::string shown;  // the share in "text", not capped
  };
  const Case cases[] = {
      {0.42, 0.10, {}, "normal", 42, "42%"},
      {0.42, 0.80, {}, "warning", 80, "80%"},  // the highest tool decides for all tools
      {0.42, 0.80, {"--source", "claude"}, "normal", 42, "42%"},
      {0.89, 0.10, {"--source", "claude"}, "warning", 89, "89%"},
      {0.90, 0.10, {"--source", "claude"}, "critical", 90, "90%"},
      {1.30, 0.10, {"--source", "claude"}, "critical", 100, "130%"},  // a bar's gauge ends at 100
  };
  for (const Case& c : cases) {
    test::TempDir home;
    writeExchange(home, Clock::now(), c.claude, c.codex);
    const auto j = waybar(home, c.args);
    expectModuleLine(j);
    EXPECT_EQ(j["class"], c.cls) << c.claude << " " << c.codex;
    EXPECT_EQ(j["percentage"], c.percentage) << c.claude << " " << c.codex;
    EXPECT_TRUE(j["text"].get<std::string>().starts_with(c.shown + " \u00b7 $3.25") ||
                j["text"].get<std::string>().starts_with(c.shown + " \u00b7 $4.50"))
        << j;
  }
}

// The classes turn at the notification thresholds saved in defaults.json:
// "warning" from the lowest, "critical" from the second lowest; one
// threshold warns from it and is critical at the limit; a value that cannot
// be read leaves the defaults (80 and 90).
TEST(CliWaybar, TheClassesFollowTheSavedNotificationThresholds) {
  struct Case {
    std::string settings;  // the members written into defaults.json
    double used;
    std::string cls;
  };
  const Case cases[] = {
      {R"("limitThresholds": [50, 70])", 0.49, "normal"},
      {R"("limitThresholds": [50, 70])", 0.50, "warning"},
      {R"("limitThresholds": [50, 70])", 0.72, "critical"},
      {R"("limitThresholds": [95, 60, 75])", 0.62, "warning"},  // sorted as saved
      {R"("limitThresholds": [95, 60, 75])", 0.80, "critical"},
      {R"("limitThresholds": [70])", 0.90, "warning"},
      {R"("limitThresholds": [70])", 1.00, "critical"},
      {R"("limitThresholds": [100])", 0.99, "normal"},
      {R"("limitThresholds": [100])", 1.00, "critical"},
      // Switched off, the messages stop but the bar still shows the levels.
      {R"("limitNotifications": false, "limitThresholds": [50, 70])", 0.60, "warning"},
      {R"("limitThresholds": "fifty")", 0.79, "normal"},
      {R"("limitThresholds": [0, 500])", 0.85, "warning"},
      {R"("limitThresholds": [])", 0.90, "critical"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings + " " + std::to_string(c.used));
    test::TempDir home;
    writeExchange(home, Clock::now(), c.used, 0.10);
    home.write(".config/Brimvale/defaults.json", "{" + c.settings + "}");
    const auto j = waybar(home, {"--source", "claude"});
    expectModuleLine(j);
    EXPECT_EQ(j["class"], c.cls) << j;
  }
}

TEST(CliWaybar, TheTooltipNamesEachToolsWindowsAndTheirResets) {
  test::TempDir home;
  writeExchange(home, Clock::now(), 0.42, 0.10);
  const auto all = waybar(home, {});
  const std::string tooltip = all["tooltip"];
  EXPECT_NE(tooltip.find("Claude Code"), std::string::npos) << tooltip;
  EXPECT_NE(tooltip.find("Codex"), std::string::npos) << tooltip;
  const std::string hours = fmtRemaining(Clock::now() + 125min, Clock::now());
  EXPECT_NE(tooltip.find("Session 42%, resets in " + hours.substr(0, hours.find(' '))),
            std::string::npos)
      << tooltip;
  EXPECT_EQ(tooltip.find("min ago"), std::string::npos) << tooltip;
  EXPECT_NE(tooltip.find("Week 5%"), std::string::npos) << tooltip;
  EXPECT_NE(all["text"].get<std::string>().find("$4.50"), std::string::npos) << all;

  const auto claude = waybar(home, {"--source", "claude"});
  EXPECT_EQ(claude["tooltip"].get<std::string>().find("Codex"), std::string::npos) << claude;
  EXPECT_NE(claude["text"].get<std::string>().find("$3.25"), std::string::npos) << claude;

  // Figures the tray application stopped writing are shown with their age.
  writeExchange(home, Clock::now() - 20min, 0.42, 0.10);
  const std::string stale = waybar(home, {})["tooltip"];
  EXPECT_NE(stale.find("figures from 20 min ago"), std::string::npos) << stale;
}

TEST(CliWaybar, WithoutUsableExchangeFilesItSaysSoInsteadOfFailing) {
  for (const std::string& content :
       {std::string(), std::string("{\"sources\": 7"), std::string("\xff\xfe not json")}) {
    test::TempDir home;
    if (!content.empty()) home.write(".local/share/Brimvale/widget-data.json", content);
    const auto j = waybar(home, {});
    expectModuleLine(j);
    EXPECT_EQ(j["class"], "unavailable") << content;
  }
}

// A running `waybar --watch`: its standard output read line by line, ended
// by SIGTERM. Every read is bounded by a watchdog so a broken watch fails the
// test instead of hanging it.
class WatchProcess {
 public:
  explicit WatchProcess(const std::string& home) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], STDOUT_FILENO);
      const std::string cli = test::cliPath();
      execl(cli.c_str(), cli.c_str(), "waybar", "--watch", "--home", home.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    out_ = fds[0];
  }
  ~WatchProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }

  // The next line, or nothing when none came before the watchdog.
  std::optional<std::string> nextLine(std::chrono::seconds watchdog = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + watchdog;
    for (;;) {
      if (auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd p{out_, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
        return std::nullopt;
      char chunk[4096];
      const ssize_t n = read(out_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
};

TEST(CliWaybar, WatchPrintsALineAtOnceAndANewOneAfterTheExchangeFilesChange) {
  test::TempDir home;
  writeExchange(home, Clock::now(), 0.42, 0.10);
  WatchProcess watch(home.path());
  const auto first = watch.nextLine();
  ASSERT_TRUE(first);
  const auto j = nlohmann::json::parse(*first, nullptr, false);
  expectModuleLine(j);
  EXPECT_EQ(j["percentage"], 42);

  writeExchange(home, Clock::now(), 0.93, 0.10);
  const auto second = watch.nextLine();
  ASSERT_TRUE(second) << "no line after the exchange file changed";
  const auto k = nlohmann::json::parse(*second, nullptr, false);
  expectModuleLine(k);
  EXPECT_EQ(k["class"], "critical");
  EXPECT_EQ(k["percentage"], 93);

  // Another change, another line.
  writeExchange(home, Clock::now(), 0.50, 0.10);
  const auto third = watch.nextLine();
  ASSERT_TRUE(third) << "no line after the second change";
  EXPECT_EQ(nlohmann::json::parse(*third, nullptr, false)["percentage"], 50);
}

TEST(CliWaybar, WatchFindsTheExchangeFolderWhenItAppearsLater) {
  test::TempDir home;
  WatchProcess watch(home.path());
  const auto first = watch.nextLine();
  ASSERT_TRUE(first);
  EXPECT_EQ(nlohmann::json::parse(*first, nullptr, false)["class"], "unavailable");
  writeExchange(home, Clock::now(), 0.85, 0.10);
  const auto second = watch.nextLine();
  ASSERT_TRUE(second) << "no line after the exchange folder appeared";
  EXPECT_EQ(nlohmann::json::parse(*second, nullptr, false)["class"], "warning");
}

}  // namespace
}  // namespace brimvale
