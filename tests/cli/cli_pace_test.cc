// The pace of the limit windows in brimvale-cli: a line under each window of
// the report, "pace" and "projectedFullAt" in its JSON, one field of the
// status line. The CLI reads each window once: the rate is the average since
// the window began.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "model/formatting.h"
#include "support/run_process.h"
#include "support/test_env.h"

namespace brimvale {
namespace {

using std::chrono::minutes;

const Time kNow = *parseISO8601("2026-03-05T12:00:00Z");

// A Codex rollout read two minutes before kNow: the five-hour window began
// three hours earlier and is 60 % used (full in two hours at that rate,
// exactly at its reset: it lasts); the week is 90 % used after three days
// (full in eight hours).
void writeRollout(const test::TempDir& home) {
  const double fiveHourReset = toUnixSeconds(kNow - minutes(2) + std::chrono::hours(2));
  const double weekReset = toUnixSeconds(kNow - minutes(2) + std::chrono::hours(24 * 4));
  const std::string limits =
      R"({"primary":{"used_percent":60,"window_minutes":300,"resets_at":)" +
      std::to_string(static_cast<int64_t>(fiveHourReset)) +
      R"(},"secondary":{"used_percent":90,"window_minutes":10080,"resets_at":)" +
      std::to_string(static_cast<int64_t>(weekReset)) + "}}";
  home.write(
      ".codex/sessions/2026/03/05/rollout.jsonl",
      R"({"timestamp":")" + formatISO8601(kNow - minutes(2)) +
          R"(","type":"event_msg","payload":{"type":"token_count","info":null,"rate_limits":)" +
          limits + "}}\n");
}

test::ProcessResult cli(const test::TempDir& home, std::vector<std::string> args) {
  std::vector<std::string> argv{test::cliPath(), "--home", home.path(), "--offline",
                                "--source",      "codex",  "--now",     formatISO8601(kNow)};
  argv.insert(argv.begin() + 1, args.begin(), args.end());
  return test::runProcess(argv);
}

TEST(CliPace, ReportJsonAndStatusLine) {
  test::ScopedTimeZone zone("Europe/Berlin");
  test::TempDir home;
  writeRollout(home);

  auto json = cli(home, {"report", "--json"});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  const auto payload = nlohmann::json::parse(json.out);
  const auto& windows = payload.at("sources").at("codex").at("limits");
  ASSERT_EQ(windows.size(), 2u);
  for (const auto* w : {&windows[0], &windows[1]}) {
    SCOPED_TRACE(w->dump());
    if (w->at("id") == "5h") {
      // Three hours and two minutes of five have passed at kNow.
      EXPECT_NEAR(w->at("pace").at("elapsedFraction").get<double>(), 182.0 / 300, 1e-6);
      EXPECT_TRUE(w->at("projectedFullAt").is_null());  // lasts until the reset
    } else {
      EXPECT_NEAR(w->at("pace").at("elapsedFraction").get<double>(), (3 * 1440 + 2) / 10080.0,
                  1e-6);
      EXPECT_DOUBLE_EQ(w->at("pace").at("usedFraction").get<double>(), 0.9);
      // 0.9 in 3 days: the last tenth in 8 hours after the reading.
      EXPECT_EQ(w->at("projectedFullAt"), formatISO8601(kNow - minutes(2) + std::chrono::hours(8)));
    }
  }
  // The combined snapshot's windows are the tool's.
  EXPECT_EQ(payload.at("combined").at("limits"), windows);

  auto text = cli(home, {"report"});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  EXPECT_NE(text.out.find("경과 61% · 이 속도면 초기화까지 충분"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("경과 43% · 이 속도면 2026-03-05 20:58에 한도 도달"), std::string::npos)
      << text.out;

  // The status line takes the five-hour window.
  auto line = cli(home, {"statusline"});
  EXPECT_NE(line.out.find(" \u2502 pace ok"), std::string::npos) << line.out;
}

TEST(CliPace, UnknownPaceIsNull) {
  test::TempDir home;
  // Read 20 minutes ago: stale, no pace.
  home.write(
      ".codex/sessions/r.jsonl",
      R"({"timestamp":")" + formatISO8601(kNow - minutes(20)) +
          R"(","type":"event_msg","payload":{"type":"token_count","info":null,"rate_limits":{"primary":{"used_percent":60,"window_minutes":300,"resets_in_seconds":3600}}}})" +
          "\n");
  auto json = cli(home, {"report", "--json"});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  const auto payload = nlohmann::json::parse(json.out);
  const auto& w = payload.at("sources").at("codex").at("limits")[0];
  EXPECT_TRUE(w.at("pace").is_null());
  EXPECT_TRUE(w.at("projectedFullAt").is_null());
  EXPECT_EQ(cli(home, {"statusline"}).out.find("pace"), std::string::npos);
}

TEST(CliPace, StatusFieldNamesTheClockTime) {
  test::ScopedTimeZone zone("Europe/Berlin");
  test::TempDir home;
  // Half used an hour into the window: full an hour after the reading.
  const Time read = kNow - minutes(2);
  home.write(
      ".codex/sessions/r.jsonl",
      R"({"timestamp":")" + formatISO8601(read) +
          R"(","type":"event_msg","payload":{"type":"token_count","info":null,"rate_limits":{"primary":{"used_percent":50,"window_minutes":300,"resets_in_seconds":14400}}}})" +
          "\n");
  auto line = cli(home, {"statusline"});
  EXPECT_NE(line.out.find(" \u2502 full by 13:58"), std::string::npos) << line.out;
  auto json = nlohmann::json::parse(cli(home, {"statusline", "--json"}).out);
  EXPECT_EQ(json.at("projectedFullAt"), formatISO8601(read + std::chrono::hours(1)));
}

}  // namespace
}  // namespace brimvale
