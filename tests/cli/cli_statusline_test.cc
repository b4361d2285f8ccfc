// brimvale-cli statusline: one line from the exchange files while they are
// fresh, else from the records; the hook's JSON on standard input is used
// when it is readable and ignored otherwise.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "model/formatting.h"
#include "model/snapshot_io.h"
#include "platform/paths.h"
#include "support/run_process.h"
#include "support/test_env.h"

namespace brimvale {
namespace {

size_t lineCount(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

test::ProcessResult statusline(const test::TempDir& home, std::vector<std::string> args,
                               const std::string& input = "") {
  std::vector<std::string> argv{test::cliPath(), "statusline", "--home", home.path(), "--offline"};
  argv.insert(argv.end(), args.begin(), args.end());
  return test::runProcess(argv, {}, input);
}

// A payload as the tray application writes it, for Claude Code, one hour into
// a session that is 42 % of its five-hour limit.
void writeExchange(const test::TempDir& home, Time now) {
  UsageSnapshot s;
  s.generatedAt = now;
  s.todayCost = 12.34;
  s.sessionTokens = 600000;
  s.sessionStart = now - std::chrono::minutes(60);
  s.sessionEnd = *s.sessionStart + std::chrono::hours(5);
  s.sessionMaxCost = 30;
  s.provider = "claude";
  s.limits = std::vector<LimitWindow>{
      {"5h", "Session", 0.42, now + std::chrono::minutes(125) + Seconds(30), now}};
  WidgetPayload payload;
  payload.combined = s;
  payload.sources["claudeCode"] = s;
  payload.names["claudeCode"] = "Claude Code";
  home.write(".local/share/Brimvale/widget-data.json", SnapshotIO::encodePayload(payload));
}

void age(const std::string& path, int seconds) {
  timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= seconds;
  times[1] = times[0];
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(CliStatusline, FreshExchangeFilesGiveTheLineWithoutReadingRecords) {
  test::TempDir home;
  writeExchange(home, Clock::now());
  auto r = statusline(home, {});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(lineCount(r.out), 1u) << r.out;
  EXPECT_LT(r.out.size(), 120u);
  EXPECT_EQ(r.out.rfind("Claude Code", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("session 42% of limit"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("resets in 2시간 5분"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("today $12.3"), std::string::npos) << r.out;
  // The files keep no events: the block's average, 600 K over an hour.
  EXPECT_NE(r.out.find("10.0K tok/min"), std::string::npos) << r.out;

  auto asJson = nlohmann::json::parse(statusline(home, {"--json"}).out);
  EXPECT_EQ(asJson.at("sessionFraction"), 0.42);
  EXPECT_EQ(asJson.at("sessionAgainst"), "limit");
  EXPECT_EQ(asJson.at("from"), "exchange");
  EXPECT_NEAR(asJson.at("tokensPerMinute").get<double>(), 10000, 100);

  // The hook's JSON names the model; anything else on standard input is ignored.
  auto hooked = statusline(
      home, {}, R"({"session_id":"x","model":{"id":"claude-opus-4-8","display_name":"Opus 4.8"}})");
  EXPECT_EQ(hooked.out.rfind("Opus 4.8 \u00b7 Claude Code \u2502 session 42%", 0), 0u)
      << hooked.out;
  for (const char* junk : {"not json", "[1,2]", R"({"model":{"display_name":7}})"}) {
    auto ignored = statusline(home, {}, junk);
    EXPECT_EQ(ignored.exitCode, 0);
    EXPECT_EQ(ignored.out.rfind("Claude Code \u2502", 0), 0u) << junk << ": " << ignored.out;
  }
}

TEST(CliStatusline, StaleExchangeFilesAreNotUsed) {
  test::TempDir home;
  writeExchange(home, Clock::now());
  age(home / ".local/share/Brimvale/widget-data.json", 120);
  auto r = statusline(home, {});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // No records in this home.
  EXPECT_EQ(r.out, "Claude Code \u2502 session \u2014 \u2502 today $0.00\n");
}

std::string claudeReply(int id, Time ts, int64_t outputTokens) {
  return R"({"message":{"model":"claude-sonnet-4-5","id":"msg_)" + std::to_string(id) +
         R"(","content":[],"usage":{"input_tokens":0,"output_tokens":)" +
         std::to_string(outputTokens) + R"(}},"type":"assistant","timestamp":")" +
         formatISO8601(ts) + "\"}\n";
}

// From the records: the session against the best earlier one, and the burn
// rate of the last half hour of the current block.
TEST(CliStatusline, RecordsGiveTheSessionAgainstTheBestAndTheRecentBurnRate) {
  test::TempDir home;
  const Time now = *parseISO8601("2026-03-05T15:40:00Z");
  using std::chrono::minutes;
  home.write(".claude/projects/p/s.jsonl",
             claudeReply(1, now - std::chrono::hours(50), 40000) +  // an earlier block
                 claudeReply(2, now - minutes(150), 5000) +         // opens the current block
                 claudeReply(3, now - minutes(20), 3000) + claudeReply(4, now - minutes(5), 3000) +
                 claudeReply(5, now + minutes(5), 90000));  // after --now: hidden
  // An old exchange file must not matter with a fixed --now.
  writeExchange(home, Clock::now());

  auto r = statusline(home, {"--now", formatISO8601(now)});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto payloadRun = test::runProcess({test::cliPath(), "--json", "--home", home.path(),
                                      "--offline", "--source", "claude", "--now",
                                      formatISO8601(now)});
  const UsageSnapshot s =
      nlohmann::json::parse(payloadRun.out).get<WidgetPayload>().sources.at("claudeCode");
  ASSERT_EQ(s.sessionTokens, 11000);
  ASSERT_GT(*s.sessionMaxCost, 0);
  const std::string expected = "Claude Code \u2502 session " +
                               fmtPercent(s.sessionCost / *s.sessionMaxCost) +
                               " of best, resets in " + fmtRemaining(*s.sessionEnd, now) +
                               " \u2502 today " + fmtCost(s.todayCost) + " \u2502 200 tok/min\n";
  EXPECT_EQ(r.out, expected);
}

}  // namespace
}  // namespace brimvale
