// Claude Code's status-line windows: taken only when both are there and
// sound, kept in a small file of their own that reads back as written.

#include "model/status_line_limits.h"

#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "model/snapshot_io.h"
#include "support/test_env.h"

namespace brimvale {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

const Time kNow = *parseISO8601("2026-06-10T12:00:00Z");
const double kIn2h = toUnixSeconds(kNow + 2h);
const double kIn3d = toUnixSeconds(kNow + 72h);

json hook(json fiveHour, json sevenDay) {
  json limits = json::object();
  if (!fiveHour.is_null()) limits["five_hour"] = fiveHour;
  if (!sevenDay.is_null()) limits["seven_day"] = sevenDay;
  return {{"model", {{"display_name", "Opus"}}}, {"rate_limits", limits}};
}
json window(json used, json resets) { return {{"used_percentage", used}, {"resets_at", resets}}; }

TEST(StatusLineLimits, BothWindowsOfClaudeCodesInputBecomeTheUsageEndpointsWindows) {
  const auto limits =
      StatusLineLimits::fromHookInput(hook(window(37.5, kIn2h), window(100, kIn3d)), kNow);
  ASSERT_TRUE(limits);
  EXPECT_EQ(limits->seenAt, kNow);
  ASSERT_EQ(limits->windows.size(), 2u);
  EXPECT_EQ(limits->windows[0], (LimitWindow{"5h", "Claude 5 Hour", 0.375, kNow + 2h, kNow}));
  EXPECT_EQ(limits->windows[1], (LimitWindow{"7d", "Claude 7 Day", 1.0, kNow + 72h, kNow}));
}

TEST(StatusLineLimits, AbsentPartialOrHostileInputGivesNothing) {
  const json good = window(10, kIn2h);
  struct Case {
    const char* name;
    json input;
  };
  const Case cases[] = {
      {"no rate_limits (API key, older versions)", json{{"model", {{"id", "x"}}}}},
      {"not an object", json::array({1, 2})},
      {"rate_limits not an object", json{{"rate_limits", "full"}}},
      {"only five_hour", hook(good, nullptr)},
      {"only seven_day", hook(nullptr, window(10, kIn3d))},
      {"negative share", hook(window(-1, kIn2h), good)},
      {"share above 100", hook(window(100.5, kIn2h), good)},
      {"huge share", hook(window(1e308, kIn2h), good)},
      {"share as text", hook(window("50", kIn2h), good)},
      {"share as boolean", hook(window(true, kIn2h), good)},
      {"share missing", hook(json{{"resets_at", kIn2h}}, good)},
      {"reset as text", hook(window(10, "2026-06-10T14:00:00Z"), good)},
      {"reset missing", hook(json{{"used_percentage", 10}}, good)},
      {"reset passed", hook(window(10, toUnixSeconds(kNow - 1s)), good)},
      {"reset in the year 10^300", hook(window(10, 1e300), good)},
      {"reset weeks ahead", hook(good, window(10, toUnixSeconds(kNow + 24h * 30)))},
      {"window not an object", hook(json(42), good)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(StatusLineLimits::fromHookInput(c.input, kNow));
  }
}

TEST(StatusLineLimits, TheFileReadsBackAsWrittenAndAnythingElseReadsAsNothing) {
  test::TempDir home;
  EXPECT_FALSE(StatusLineLimits::load(home.path()));
  const auto limits =
      StatusLineLimits::fromHookInput(hook(window(37, kIn2h), window(64.25, kIn3d)), kNow);
  ASSERT_TRUE(limits);
  ASSERT_TRUE(StatusLineLimits::save(home.path(), *limits));
  EXPECT_EQ(StatusLineLimits::load(home.path()), limits);
  // Only the file itself, no temporary left behind.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(SnapshotIO::directory(home.path())))
    names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{StatusLineLimits::kFileName});

  const std::string path = SnapshotIO::directory(home.path()) + "/" + StatusLineLimits::kFileName;
  const std::string written = StatusLineLimits::encode(*limits);
  json without7d = json::parse(written);
  without7d.erase("7d");
  json overUsed = json::parse(written);
  overUsed["5h"]["usedFraction"] = 7;
  for (const std::string& bad :
       {written.substr(0, written.size() / 2), std::string("[]"), std::string("\xff\xfe"),
        json{{"seenAt", "yesterday"}, {"5h", {}}, {"7d", {}}}.dump(), without7d.dump(),
        overUsed.dump(), std::string(StatusLineLimits::kMaxFileBytes + 1, ' ') + written}) {
    home.write(std::filesystem::relative(path, home.path()).string(), bad);
    EXPECT_FALSE(StatusLineLimits::load(home.path())) << bad.substr(0, 80);
  }
}

}  // namespace
}  // namespace brimvale
