// "doctor" on a home with one broken line per tool, a model only the
// catch-all price row prices, a record after --now and a stale stored limit
// report: it names each of them, and its counts are the report's.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "limits/rate_limit_probe.h"
#include "model/status_line_limits.h"
#include "model/time_util.h"
#include "support/loopback_server.h"
#include "support/run_process.h"
#include "support/sqlite_test_util.h"
#include "support/test_env.h"

namespace brimvale {
namespace {

using json = nlohmann::json;

const char* const kNow = "2025-11-02T19:10:00Z";
const char* const kToken = "expired-secret-token-4242";
const char* const kPrompt = "private prompt text 9d1f";

std::string claudeReply(const std::string& id, const std::string& model, const std::string& ts) {
  return json{
      {"type", "assistant"},
      {"timestamp", ts},
      {"message",
       {{"id", id}, {"model", model}, {"usage", {{"input_tokens", 100}, {"output_tokens", 50}}}}}}
      .dump();
}

std::string codexLine(const std::string& type, const json& payload) {
  return json{{"timestamp", "2025-11-02T10:00:00Z"}, {"type", type}, {"payload", payload}}.dump();
}

class CliDoctor : public ::testing::Test {
 protected:
  void SetUp() override {
    claudeLog =
        home.write(".claude/projects/p/s.jsonl",
                   json{{"type", "user"}, {"message", {{"content", kPrompt}}}}.dump() + "\n" +
                       claudeReply("m1", "claude-sonnet-4-5", "2025-11-02T10:00:00Z") + "\n" +
                       R"({"type":"assistant","message":{"usage":)" + "\n" +
                       claudeReply("m2", "mystery-model-7", "2025-11-02T11:00:00Z") + "\n" +
                       claudeReply("m3", "claude-sonnet-4-5", "2025-11-03T08:00:00Z") + "\n");
    const json usage = {{"input_tokens", 1000},
                        {"cached_input_tokens", 0},
                        {"output_tokens", 200},
                        {"reasoning_output_tokens", 0},
                        {"total_tokens", 1200}};
    codexLog = home.write(
        ".codex/sessions/2025/11/02/rollout-a.jsonl",
        codexLine("turn_context", {{"model", "gpt-5"}}) + "\n{not json\n" +
            codexLine("event_msg",
                      {{"type", "token_count"},
                       {"info", {{"total_token_usage", usage}, {"last_token_usage", usage}}}}) +
            "\n");
    // Neither a pipe nor a dangling link is a record file (nor waited on).
    ::mkfifo((home / ".codex/sessions/2025/11/02/pipe.jsonl").c_str(), 0600);
    std::filesystem::create_symlink(home / "gone.jsonl",
                                    home / ".codex/sessions/2025/11/02/l.jsonl");
    geminiLog = home.write(".gemini/tmp/h/chats/session-1.jsonl", "{\"broken\":\n");
    gjcLog = home.write(".gjc/agent/sessions/p/s.jsonl", "\n[1,\n");
    cursorLog = home.write(".cursor/projects/p/agent-transcripts/t.jsonl", "{]\n");
    grokLog = home.write(".grok/logs/a.jsonl", "{}\n\"unterminated\n");
    widgetData = home.write(".local/share/Brimvale/widget-data.json", "{}");

    // The agent's stored limit report, three days before --now, and only an
    // expired token: no request goes out and the old report is shown.
    test::SQLiteFile db(RateLimitProbe::agentDatabasePath(home.path()));
    db.exec("CREATE TABLE auth_credentials (provider TEXT, credential_type TEXT, data TEXT)");
    db.exec("CREATE TABLE cache (key TEXT PRIMARY KEY, value TEXT)");
    db.exec("INSERT INTO auth_credentials VALUES ('anthropic', 'oauth', " +
            test::sqlQuote(json{{"access", kToken}, {"expires", 1.0e12}}.dump()) + ")");
    const double fetchedAt = toUnixSeconds(*parseISO8601(kNow) - std::chrono::hours(72)) * 1000;
    const json report = {
        {"limits", {{{"id", "anthropic:5h"}, {"amount", {{"usedFraction", 0.25}}}}}},
        {"fetchedAt", fetchedAt}};
    db.exec("INSERT INTO cache VALUES ('usage_cache:report:a', " +
            test::sqlQuote(json{{"value", report}}.dump()) + ")");

    // Every service on a closed loopback port, should anything ask.
    endpoints = config.write("endpoints.json", json{{"anthropicAPI", "http://127.0.0.1:9"},
                                                    {"cursorAPI", "http://127.0.0.1:9"},
                                                    {"grokAPI", "http://127.0.0.1:9"}}
                                                   .dump());
  }

  test::ProcessResult run(const std::string& command, bool asJson) {
    std::vector<std::string> args = {test::cliPath(), command, "--home",
                                     home.path(),     "--now", kNow};
    for (const char* tool : {"claude", "codex", "gemini", "gjc", "cursor", "grok"}) {
      args.push_back("--source");
      args.push_back(tool);
    }
    if (asJson) args.push_back("--json");
    return test::runProcess(args, {{"BRIMVALE_ENDPOINTS", endpoints}, {"XAI_API_KEY", ""}});
  }

  test::TempDir home, config;
  std::string claudeLog, codexLog, geminiLog, gjcLog, cursorLog, grokLog, widgetData, endpoints;
};

TEST_F(CliDoctor, NamesWhatWasSkippedGuessedAndStaleAndCountsWhatTheReportShows) {
  const auto doctor = run("doctor", true);
  ASSERT_EQ(doctor.exitCode, 0) << doctor.err;
  const json d = json::parse(doctor.out);
  const auto report = run("report", true);
  ASSERT_EQ(report.exitCode, 0) << report.err;
  const json payload = json::parse(report.out);

  std::map<std::string, json> tools;
  for (const json& t : d.at("tools")) tools[t.at("source")] = t;
  ASSERT_EQ(tools.size(), 6u) << doctor.out;

  // One malformed line per tool, named by its file and line.
  const std::map<std::string, std::string> firstBroken = {
      {"claudeCode", claudeLog + ":3"}, {"codex", codexLog + ":2"},   {"gemini", geminiLog + ":1"},
      {"gjc", gjcLog + ":2"},           {"cursor", cursorLog + ":1"}, {"grok", grokLog + ":2"}};
  for (const auto& [source, at] : firstBroken) {
    SCOPED_TRACE(source);
    const json& t = tools.at(source);
    EXPECT_EQ(t["records"]["malformed"], 1);
    EXPECT_EQ(t["records"]["firstMalformed"], at);
    EXPECT_GE(t["files"].get<int64_t>(), 1);
    // The records counted are exactly the messages the report adds up.
    EXPECT_EQ(t["records"]["counted"], payload["sources"][source]["totalMessages"]);
  }

  const json& claude = tools.at("claudeCode");
  EXPECT_EQ(claude["records"]["counted"], 2);
  EXPECT_EQ(claude["records"]["afterNow"], 1);
  EXPECT_EQ(claude["newestRecord"], "2025-11-02T11:00:00Z");
  ASSERT_EQ(claude["catchAllPriced"].size(), 1u)
      << claude.dump();  // Sonnet's own price is no guess
  EXPECT_EQ(claude["catchAllPriced"][0]["model"], "mystery-model-7");
  EXPECT_EQ(claude["catchAllPriced"][0]["records"], 1);
  EXPECT_EQ(claude["catchAllPriced"][0]["at"], claudeLog + ":4");
  EXPECT_EQ(tools.at("codex")["records"]["counted"], 1);
  EXPECT_EQ(tools.at("codex")["files"], 1);

  EXPECT_EQ(claude["limits"]["source"], "the agent's stored report");
  EXPECT_EQ(claude["limits"]["ageSeconds"], 72 * 3600);
  EXPECT_EQ(claude["probe"], "no token");
  EXPECT_EQ(tools.at("grok")["probe"], "no token");
  EXPECT_FALSE(claude["connected"]);
  EXPECT_FALSE(claude["watched"]);
  EXPECT_NE(claude["watchNote"].get<std::string>().find("not connected"), std::string::npos);

  EXPECT_EQ(d["archive"].get<std::string>().rfind("not yet", 0), 0u);
  EXPECT_EQ(d["machines"].get<std::string>().rfind("not yet", 0), 0u);
  // The exchange files' age is real, whatever --now says: one written just
  // now is young, the others are not there.
  for (const json& f : d["exchangeFiles"]) {
    SCOPED_TRACE(f.dump());
    if (f["path"] == widgetData) {
      EXPECT_GE(f["ageSeconds"].get<int64_t>(), 0);
      EXPECT_LT(f["ageSeconds"].get<int64_t>(), 3600);
    } else {
      EXPECT_TRUE(f["modified"].is_null());
    }
  }

  // The same in the text, which names the places and ages but never a
  // token or a record's text.
  const auto text = run("doctor", false);
  ASSERT_EQ(text.exitCode, 0) << text.err;
  for (const std::string& expected :
       {claudeLog + ":3", claudeLog + ":4", std::string("mystery-model-7"),
        std::string("3 days old"), grokLog + ":2", std::string("no token")})
    EXPECT_NE(text.out.find(expected), std::string::npos) << expected << "\n" << text.out;
  for (const auto* output : {&doctor, &text}) {
    EXPECT_EQ(output->out.find(kToken), std::string::npos);
    EXPECT_EQ(output->out.find(kPrompt), std::string::npos);
    EXPECT_EQ(output->err.find(kToken), std::string::npos);
  }
}

// The Claude probe's outcome and where the windows then come from: the
// provider's answer, the stored report when the answer fails or asks us to
// wait, Claude Code's status line while its file is fresh, nothing asked
// offline.
TEST_F(CliDoctor, ClaudeProbeOutcomeAndTheSourceOfItsWindows) {
  const std::string token = "valid-secret-token-77";
  home.write(
      ".claude/.credentials.json",
      json{{"claudeAiOauth", {{"accessToken", token}, {"expiresAt", 4102444800000.0}}}}.dump());
  int status = 200;
  std::string retryAfter;
  test::LoopbackServer server;
  server.server().Get(
      "/api/oauth/usage", [&](const httplib::Request&, httplib::Response& response) {
        response.status = status;
        if (!retryAfter.empty()) response.set_header("Retry-After", retryAfter);
        if (status == 200)
          response.set_content(
              R"({"five_hour": {"utilization": 40, "resets_at": "2030-01-01T05:00:00Z"}})",
              "application/json");
      });
  server.start();
  const std::string live = config.write("live.json", json{{"anthropicAPI", server.url()}}.dump());
  // Connected: the tray application would watch its folder, which exists.
  home.write(".config/Brimvale/defaults.json", R"({"aiConnections":[
    {"id":"X","source":"claudeCode","name":"Claude Code","colorHex":"FF0000","metricKey":"session"}]})");
  const Time now = *parseISO8601(kNow);
  const std::string statusLineFile =
      (std::filesystem::path(home.path()) / ".local/share/Brimvale" / StatusLineLimits::kFileName)
          .string();

  struct Case {
    int status;
    const char* retryAfter;
    bool offline;
    std::optional<int> statusLineMinutes;  // age of a saved claude-limits.json
    const char* probe;                     // the outcome starts with this
    const char* source;                    // null: no windows
    std::optional<int64_t> ageSeconds;
  } cases[] = {
      {200, "", false, std::nullopt, "ok", "provider answer", 0},
      {500, "", false, std::nullopt, "failed: server error (5xx)", "the agent's stored report",
       72 * 3600},
      // The wait starts at --now (19:10 UTC) and lasts what Retry-After asks.
      {429, "120", false, std::nullopt, "waiting after 429 until 19:12 (Retry-After 120 s)",
       "the agent's stored report", 72 * 3600},
      {401, "", false, std::nullopt, "refused (401/403", "the agent's stored report", 72 * 3600},
      {200, "", true, std::nullopt, "not asked (--offline)", nullptr, std::nullopt},
      // A fresh file stands in for the request; a stale one does not.
      {200, "", false, 2, "not asked (Claude Code's status line is fresh)",
       "Claude Code's status line", 120},
      {200, "", false, 10, "ok", "provider answer", 0},
  };
  size_t requests = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.probe) + " " + std::to_string(c.status));
    status = c.status;
    retryAfter = c.retryAfter;
    std::filesystem::remove(statusLineFile);
    if (c.statusLineMinutes) {
      const Time seenAt = now - std::chrono::minutes(*c.statusLineMinutes);
      const StatusLineLimits saved{
          {LimitWindow{"5h", "Claude 5 Hour", 0.31, now + std::chrono::hours(2), seenAt},
           LimitWindow{"7d", "Claude 7 Day", 0.62, now + std::chrono::hours(50), seenAt}},
          seenAt};
      ASSERT_TRUE(StatusLineLimits::save(home.path(), saved));
      ASSERT_TRUE(std::filesystem::exists(statusLineFile));
    }
    std::vector<std::string> args = {test::cliPath(), "doctor", "--source", "claude", "--home",
                                     home.path(),     "--now",  kNow,       "--json"};
    if (c.offline) args.push_back("--offline");
    const auto r = test::runProcess(args, {{"BRIMVALE_ENDPOINTS", live}, {"TZ", "UTC"}});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const json claude = json::parse(r.out)["tools"][0];
    EXPECT_EQ(claude["probe"].get<std::string>().rfind(c.probe, 0), 0u) << claude["probe"];
    if (c.source) {
      EXPECT_EQ(claude["limits"]["source"], c.source);
      EXPECT_EQ(claude["limits"]["ageSeconds"], *c.ageSeconds) << claude["limits"];
    } else {
      EXPECT_TRUE(claude["limits"].is_null()) << claude["limits"];
    }
    if (c.statusLineMinutes == 2) {
      EXPECT_EQ(claude["limits"]["windows"].size(), 2u) << claude["limits"];
    }
    EXPECT_EQ(r.out.find(token), std::string::npos);
    EXPECT_TRUE(claude["connected"]);
    EXPECT_TRUE(claude["watched"]);
    EXPECT_EQ(claude["watchNote"], "yes");
    // Nothing is sent offline or while the status line is fresh.
    if (!c.offline && c.statusLineMinutes != 2) ++requests;
    EXPECT_EQ(server.seen().size(), requests);
  }
}

}  // namespace
}  // namespace brimvale
