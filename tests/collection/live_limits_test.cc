// Live windows the application can trust: a refresh started by a changed
// record sends no request, the usage endpoint's 429 is waited out, every
// request names the program, and the windows last read stay published (with
// the time they were read) instead of vanishing. Claude Code's status-line
// windows, when fresh, are used instead of a request.

#include <chrono>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "collection/readers/claude_projects.h"
#include "collection/usage_store.h"
#include "connections/connection_store.h"
#include "limits/rate_limit_probe.h"
#include "model/snapshot_io.h"
#include "model/status_line_limits.h"
#include "net/http_client.h"
#include "platform/manual_loop.h"
#include "platform/user_defaults.h"
#include "support/loopback_server.h"
#include "support/test_env.h"

namespace brimvale {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

const Time kStart = *parseISO8601("2026-06-10T12:00:00Z");

// One assistant line of Claude Code, written at t.
std::string reply(int n, Time t) {
  return R"({"message":{"model":"claude-sonnet-4-5","id":"msg_)" + std::to_string(n) +
         R"(","role":"assistant","content":[],"usage":{"input_tokens":10,"output_tokens":20}},)"
         R"("type":"assistant","uuid":"u)" +
         std::to_string(n) + R"(","timestamp":")" + formatISO8601(t) + "\"}\n";
}

// The application's store over a temporary home: the real Claude Code reader
// and the real usage probe against a loopback stand-in, on a manual loop
// with one virtual clock for the loop, the store and the probe.
struct LiveHarness {
  test::LoopbackServer server;
  int usageRequests = 0;
  test::TempDir home;
  UserDefaults defaults = UserDefaults::forHome(home.path());
  ConnectionStore connectionStore{defaults};
  ManualMainLoop loop;
  ManualExecutor background;
  HttpClient http;
  std::chrono::milliseconds elapsed{0};
  std::unique_ptr<UsageStore> store;

  Time now() const { return kStart + elapsed; }

  // The first request gets both windows, every later one 429.
  void serveOnceThen429() {
    server.server().Get("/api/oauth/usage", [this](const httplib::Request&, httplib::Response& r) {
      if (usageRequests++ == 0) {
        r.set_content(R"({"five_hour": {"utilization": 37.5, "resets_at": "2026-06-10T15:00:00Z"},
                         "seven_day": {"utilization": 60, "resets_at": "2026-06-14T00:00:00Z"}})",
                      "application/json");
      } else {
        r.status = 429;
        r.set_header("Retry-After", "600");
      }
    });
    server.start();
  }

  void start(std::function<std::optional<StatusLineLimits>()> statusLine = {}) {
    home.write(".claude/.credentials.json",
               json{{"claudeAiOauth", {{"accessToken", "token-1"}, {"expiresAt", 4102444800000.0}}}}
                   .dump());
    home.write(".claude/projects/p/s.jsonl", reply(0, kStart - 1min));
    connectionStore.save({newConnection(SourceKind::claudeCode)});

    UsageStore::Dependencies deps;
    deps.loop = &loop;
    deps.background = &background;
    deps.connections = &connectionStore;
    deps.home = home.path();
    deps.clock = [this] { return now(); };
    deps.steadyClock = [this] { return std::chrono::steady_clock::time_point(elapsed); };
    deps.sources.claudeCode = [this] { return shareEvents(loadClaudeProjects(home.path())); };
    deps.sources.claudeLimits = [this] {
      RateLimitProbe::Environment env;
      env.home = home.path();
      env.http = &http;
      env.endpoints.anthropicAPI = server.url();
      env.now = [this] { return now(); };
      return RateLimitProbe::ask(env);
    };
    deps.sources.claudeStatusLine = std::move(statusLine);
    store = std::make_unique<UsageStore>(std::move(deps));
    store->setActive(true);
    drain();
  }
  void drain() {
    loop.runPending();
    while (background.runOne()) loop.runPending();
  }
  void advance(std::chrono::milliseconds by) {
    for (auto left = by; left > 0ms; left -= 50ms) {
      const auto step = std::min(left, std::chrono::milliseconds(50));
      elapsed += step;
      loop.advance(step);
      drain();
    }
  }
};

TEST(LiveLimits, RecordsEverySecondFor80sAskTheEndpointTwiceAndA429KeepsTheFirstWindows) {
  LiveHarness h;
  h.serveOnceThen429();
  h.start();
  std::ofstream log(h.home / ".claude/projects/p/s.jsonl", std::ios::app);
  for (int second = 1; second <= 80; ++second) {
    log << reply(second, h.now()) << std::flush;
    h.store->recordsChanged();
    h.advance(1s);
  }
  h.advance(3s);  // the refresh after the last record

  const auto seen = h.server.seen(2);
  ASSERT_EQ(seen.size(), 2u);  // the start's and the timer's; never a record's
  EXPECT_EQ(h.usageRequests, 2);
  for (const auto& request : seen)
    EXPECT_EQ(request.header("User-Agent").rfind("Brimvale/", 0), 0u)
        << request.header("User-Agent");

  // Every record was read, the windows of the first answer stay, read at the start.
  const UsageSnapshot& snapshot = h.store->snapshots().begin()->second;
  EXPECT_EQ(snapshot.totalMessages, 81);
  const auto payload = SnapshotIO::loadPayload(h.home.path());
  ASSERT_TRUE(payload);
  const UsageSnapshot& written = payload->sources.at("claudeCode");
  EXPECT_EQ(written.totalMessages, 81);
  ASSERT_TRUE(written.limitWindow("5h"));
  ASSERT_TRUE(written.limitWindow("7d"));
  EXPECT_EQ(written.limitWindow("5h")->usedFraction, 0.375);
  EXPECT_EQ(written.limitWindow("7d")->usedFraction, 0.6);
  EXPECT_EQ(written.limitWindow("5h")->asOf, kStart);
  EXPECT_EQ(written.limitWindow("7d")->asOf, kStart);

  // The endpoint asked for ten minutes from its answer.
  ASSERT_TRUE(h.store->probeWaits().claude);
  EXPECT_TRUE(h.store->probeWaits().claude->askedByProvider);
  EXPECT_EQ(h.store->probeWaits().claude->until, kStart + 60s + 600s);
  EXPECT_LT(h.elapsed, 660s);

  // Manual refreshes and the timer wait it out; then the endpoint is asked again.
  h.advance(60s);
  h.store->refresh();
  h.drain();
  EXPECT_EQ(h.usageRequests, 2);
  h.advance(std::chrono::minutes(9));
  EXPECT_EQ(h.usageRequests, 3);
  // Still 429: the figures stay, older now.
  EXPECT_EQ(h.store->combined()->limitWindow("5h")->asOf, kStart);
}

TEST(LiveLimits, KeptWindowsGoOnceTheyHaveReset) {
  LiveHarness h;
  h.serveOnceThen429();
  h.start();
  ASSERT_TRUE(h.store->combined()->limitWindow("5h"));
  // The five-hour window resets at 15:00; the 429s go on (every 10 minutes).
  h.advance(std::chrono::minutes(181));
  EXPECT_GE(h.usageRequests, 2);
  EXPECT_FALSE(h.store->combined()->limitWindow("5h"));
  ASSERT_TRUE(h.store->combined()->limitWindow("7d"));
  EXPECT_EQ(h.store->combined()->limitWindow("7d")->asOf, kStart);
}

TEST(LiveLimits, FreshStatusLineWindowsAreUsedInsteadOfARequest) {
  LiveHarness h;
  h.serveOnceThen429();
  // Claude Code told us 30 s before the start.
  StatusLineLimits told;
  told.seenAt = kStart - 30s;
  told.windows = {LimitWindow{"5h", "Claude 5 Hour", 0.12, kStart + 2h, told.seenAt},
                  LimitWindow{"7d", "Claude 7 Day", 0.34, kStart + 72h, told.seenAt}};
  std::optional<StatusLineLimits> file = told;
  h.start([&] { return file; });
  EXPECT_EQ(h.usageRequests, 0);
  EXPECT_EQ(h.store->combined()->limitWindow("5h")->usedFraction, 0.12);
  EXPECT_EQ(h.store->combined()->limitWindow("7d")->asOf, told.seenAt);

  // Five minutes after it was seen it is too old: the endpoint is asked, and
  // its newer answer wins over the same file afterwards.
  h.advance(300s);
  EXPECT_EQ(h.usageRequests, 1);
  EXPECT_EQ(h.store->combined()->limitWindow("5h")->usedFraction, 0.375);
  // A newer status line wins again, without a request.
  file->seenAt = h.now();
  file->windows[0].usedFraction = 0.5;
  h.store->refresh();
  h.drain();
  EXPECT_EQ(h.usageRequests, 1);
  EXPECT_EQ(h.store->combined()->limitWindow("5h")->usedFraction, 0.5);
}

}  // namespace
}  // namespace brimvale

namespace brimvale {
namespace {

// Cursor's and Grok's billing: kept after a failed request with the time it
// was read, dropped once its period has ended.
TEST(LiveLimits, BillingIsKeptThroughFailuresUntilItsPeriodEnds) {
  test::TempDir home;
  UserDefaults defaults = UserDefaults::forHome(home.path());
  ConnectionStore connectionStore{defaults};
  connectionStore.save({newConnection(SourceKind::grok), newConnection(SourceKind::cursor)});
  ManualMainLoop loop;
  ManualExecutor background;
  Time now = kStart;
  int grokAsked = 0, cursorAsked = 0;
  UsageStore::Dependencies deps;
  deps.loop = &loop;
  deps.background = &background;
  deps.connections = &connectionStore;
  deps.home = home.path();
  deps.clock = [&] { return now; };
  deps.sources.grokBilling = [&]() -> ProbeAnswer<std::optional<GrokBilling>> {
    if (grokAsked++ == 0) return std::optional(GrokBilling{40, kStart - 24h, kStart + 2h, {}, now});
    return {std::nullopt, ProbeOutcome{ProbeOutcome::Kind::unavailable, std::nullopt}};
  };
  deps.sources.cursorBilling = [&]() -> ProbeAnswer<std::optional<CursorBilling>> {
    if (cursorAsked++ == 0)
      return std::optional(CursorBilling{58, kStart - 24h, kStart + 48h, now});
    return {std::nullopt, ProbeOutcome{ProbeOutcome::Kind::unreachable, std::nullopt}};
  };
  UsageStore store(std::move(deps));
  auto refreshAt = [&](Time t) {
    now = t;
    store.refresh();
    loop.runPending();
    while (background.runOne()) loop.runPending();
  };
  refreshAt(kStart);
  refreshAt(kStart + 20s);  // both fail
  EXPECT_EQ(grokAsked, 2);
  EXPECT_EQ(cursorAsked, 2);
  ASSERT_TRUE(store.grokBilling());
  EXPECT_EQ(store.grokBilling()->fetchedAt, kStart);
  ASSERT_TRUE(store.cursorBilling());
  EXPECT_EQ(store.cursorBilling()->fetchedAt, kStart);
  const auto& cursorSnap = store.snapshots().at(store.connections()[1].id);
  EXPECT_EQ(cursorSnap.limitWindow("7d")->asOf, kStart);
  ASSERT_TRUE(store.probeWaits().grok);
  EXPECT_FALSE(store.probeWaits().grok->askedByProvider);
  EXPECT_EQ(store.probeWaits().grok->until, kStart + 20s + 60s);

  // Within the wait nothing is asked; after Grok's period ends its figures go.
  refreshAt(kStart + 40s);
  EXPECT_EQ(grokAsked, 2);
  refreshAt(kStart + 2h);
  EXPECT_FALSE(store.grokBilling());
  EXPECT_FALSE(store.snapshots().at(store.connections()[0].id).limitWindow("7d"));
  EXPECT_TRUE(store.cursorBilling());
}

}  // namespace
}  // namespace brimvale
