// Claude Code's own rate-limit windows: `statusline` keeps them from its
// input, and the CLI then takes them instead of asking the usage endpoint.

#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "model/snapshot_io.h"
#include "model/status_line_limits.h"
#include "support/loopback_server.h"
#include "support/run_process.h"
#include "support/test_env.h"

namespace brimvale {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Claude Code's status-line input, with the windows when given.
std::string hookInput(std::optional<json> rateLimits) {
  // Builds the hook's status-line input with a session, a model and a workspace. The "rate_limits"
  // key appears only when a value is given, so passing std::nullopt gives an input with no windows
  // at all.
  json input = {{"session_id", "s1"},
                {"model", {{"id", "claude-opus-4-1"}, {"display_name", "Opus"}}},
                {"workspace", {{"current_dir", "/tmp"}}}};
  // The value is copied in whatever its shape, so a plain string such as "full" reaches the CLI as
  // it stands.
  if (rateLimits) input["rate_limits"] = *rateLimits;
  return input.dump();
}

// The used values are json rather than double so that a test can pass a string such as "50". Both
// reset times are taken from the clock at call time: two hours ahead for five_hour and three days
// ahead for seven_day. The windows are therefore always in the future when the CLI reads them.
json windows(json fiveHourUsed, json sevenDayUsed) {
  const double now = toUnixSeconds(Clock::now());
  return {{"five_hour", {{"used_percentage", fiveHourUsed}, {"resets_at", now + 7200}}},
          {"seven_day", {{"used_percentage", sevenDayUsed}, {"resets_at", now + 3 * 86400}}}};
}

// The CLI path comes first, then the given arguments, and "--home" with the temporary home is
// appended last. The input goes to standard input, and env is handed to runProcess.
test::ProcessResult run(const test::TempDir& home, std::vector<std::string> args,
                        const std::string& input = "",
                        const std::map<std::string, std::string>& env = {}) {
  std::vector<std::string> argv{test::cliPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.insert(argv.end(), {"--home", home.path()});
  return test::runProcess(argv, env, input);
}

TEST(CliStatuslineLimits, TheInputsWindowsAreKeptAndAnythingElseChangesNothing) {
  test::TempDir home;
  const std::string file = SnapshotIO::directory(home.path()) + "/" + StatusLineLimits::kFileName;
  // No windows (API key, older versions), half of them, hostile values: no file.
  for (const std::string& input :
       {hookInput(std::nullopt), hookInput(json{{"five_hour", windows(10, 20)["five_hour"]}}),
        hookInput(windows(-3, 20)), hookInput(windows(10, 250)), hookInput(windows("50", 20)),
        hookInput(windows(1e300, 20)), hookInput(json("full")), std::string("{\"rate_limits\":"),
        std::string("not json")}) {
    // Every iteration shares one home. The file check after each run therefore also shows that no
    // earlier rejected input left a file behind. The inputs cover a negative use, one above 100, a
    // string, 1e300, only one window, a string in place of the windows, truncated JSON and text
    // that is not JSON.
    const auto r = run(home, {"statusline", "--offline"}, input);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(std::filesystem::exists(file)) << input;
  }

  // The time is taken before the run, so that seenAt can be checked against it with one second of
  // slack.
  const auto before = Clock::now();
  const auto r = run(home, {"statusline", "--offline"}, hookInput(windows(37.5, 64)));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("Opus"), std::string::npos) << r.out;
  const auto kept = StatusLineLimits::load(home.path());
  ASSERT_TRUE(kept);
  EXPECT_GE(kept->seenAt, before - 1s);
  ASSERT_EQ(kept->windows.size(), 2u);
  // Percentages are kept as fractions, with five_hour first: 37.5 becomes 0.375 and 64 becomes
  // 0.64.
  EXPECT_EQ(kept->windows[0].usedFraction, 0.375);
  EXPECT_EQ(kept->windows[1].usedFraction, 0.64);

  // A later input without windows leaves them as they were.
  run(home, {"statusline", "--offline"}, hookInput(std::nullopt));
  // The whole saved value is compared, seenAt included, so even the time must be untouched by an
  // input without windows.
  EXPECT_EQ(StatusLineLimits::load(home.path()), kept);
}

TEST(CliStatuslineLimits, TheCLITakesFreshSavedWindowsInsteadOfAskingAndPrintsTheirAge) {
  // Counts hits on the usage endpoint. The handler captures it by reference, so the test reads it
  // after each CLI run.
  int requests = 0;
  test::LoopbackServer server;
  // The endpoint answers utilization 90, which shows up as 0.9. That differs from the saved 0.375,
  // so each assertion can tell which source the CLI used.
  server.server().Get("/api/oauth/usage", [&](const httplib::Request&, httplib::Response& r) {
    ++requests;
    r.set_content(R"({"five_hour": {"utilization": 90, "resets_at": "2099-01-01T00:00:00Z"}})",
                  "application/json");
  });
  server.start();
  test::TempDir home, config;
  // Gives the CLI an OAuth access token, so that the endpoint can actually be asked once the saved
  // file is too old.
  home.write(
      ".claude/.credentials.json",
      json{{"claudeAiOauth", {{"accessToken", "t"}, {"expiresAt", 4102444800000.0}}}}.dump());
  const std::map<std::string, std::string> env{
      {"BRIMVALE_ENDPOINTS", config.write("e.json", json{{"anthropicAPI", server.url()}}.dump())}};
  // The statusline run gets no endpoint override and runs with --offline. It only saves the 37.5 %
  // and 64 % windows for the later runs.
  ASSERT_EQ(run(home, {"statusline", "--offline"}, hookInput(windows(37.5, 64))).exitCode, 0);

  const auto r = run(home, {"--source", "claudeCode", "--json"}, "", env);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto limits = json::parse(r.out).at("sources").at("claudeCode").at("limits");
  ASSERT_EQ(limits.size(), 2u) << r.out;
  EXPECT_EQ(limits[0]["usedFraction"], 0.375);
  EXPECT_TRUE(limits[0].contains("asOf"));
  // No request at all proves that the limits came from the saved file.
  EXPECT_EQ(requests, 0);

  // The report prints each window's age.
  const auto report = run(home, {"--source", "claudeCode"}, "", env);
  ASSERT_EQ(report.exitCode, 0) << report.err;
  EXPECT_NE(report.out.find("Claude 5 Hour"), std::string::npos) << report.out;
  EXPECT_NE(report.out.find("Claude 7 Day"), std::string::npos) << report.out;
  size_t ages = 0;
  // Each search restarts one byte past the previous match, so every occurrence of the marker is
  // counted once.
  for (size_t at = report.out.find("기준 "); at != std::string::npos;
       at = report.out.find("기준 ", at + 1))
    ++ages;
  EXPECT_EQ(ages, 2u) << report.out;
  EXPECT_EQ(requests, 0);

  // An old file is not used: the endpoint is asked, once per run.
  const std::string file = SnapshotIO::directory(home.path()) + "/" + StatusLineLimits::kFileName;
  auto old = *StatusLineLimits::load(home.path());
  // Moving seenAt back six minutes is enough for the CLI to treat the file as too old.
  old.seenAt -= 6min;
  ASSERT_TRUE(StatusLineLimits::save(home.path(), old));
  const auto asked = run(home, {"--source", "claudeCode", "--json"}, "", env);
  ASSERT_EQ(asked.exitCode, 0) << asked.err;
  // 0.9 is the endpoint's utilization of 90, so the answer came from the server and not from the
  // file.
  EXPECT_EQ(json::parse(asked.out)["sources"]["claudeCode"]["limits"][0]["usedFraction"], 0.9);
  EXPECT_EQ(requests, 1);
}

}  // namespace
}  // namespace brimvale
