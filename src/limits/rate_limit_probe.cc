/*
 * Gathers the five-hour and seven-day usage windows. ask fixes one now and one HTTP client, then
 * runs withDatabase on a private copy of the agent database when that file exists, or with null
 * when it does not or the copy cannot be opened. withDatabase collects candidate tokens from the
 * account source, the agent's stored credentials and the credentials file, skipping any that
 * expire within a minute. It tries them live until one yields windows or the outcome ends further
 * requests, and otherwise falls back to the newest cached report in the copy. The last request's
 * outcome travels back with the windows.
 */
#include "limits/rate_limit_probe.h"

#include <sqlite3.h>

#include <cstdio>
#include <exception>
#include <filesystem>

#include "limits/probe_support.h"
#include "net/http_client.h"
#include "platform/atomic_file.h"
#include "platform/paths.h"
#include "platform/sqlite_copy.h"

namespace brimvale {

namespace {

using nlohmann::json;

// A token counts as usable only when its expiry lies strictly beyond now plus this margin; an
// expiry exactly 60 s ahead is rejected.
constexpr auto kExpiryMargin = std::chrono::seconds(60);

std::string defaultLabel(const std::string& id) {
  // Any id other than "5h" gets the seven-day label; both callers only pass "5h" or "7d".
  return id == "5h" ? "Claude 5 Hour" : "Claude 7 Day";
}

// An expiry in milliseconds since 1970 that lies more than a minute ahead.
bool expiresLater(const json& millis, Time now) {
  if (!millis.is_number()) return false;
  // The stored value is in milliseconds, so 1.7e12 becomes 1.7e9 seconds; a non-number, or a value
  // the checked conversion refuses, counts as not later.
  const auto expiry = probe::timeFromUnixSeconds(millis.get<double>() / 1000.0);
  return expiry && *expiry > now + kExpiryMargin;
}

std::optional<std::string> tokenFromClaudeCreds(const std::string& text, Time now) {
  // Parses without throwing: broken text yields a discarded value, which returns nothing.
  const auto document = json::parse(text, nullptr, false);
  if (document.is_discarded() || !document.is_object()) return std::nullopt;
  const auto oauth = document.find("claudeAiOauth");
  if (oauth == document.end() || !oauth->is_object()) return std::nullopt;
  const auto token = oauth->find("accessToken");
  const auto expiry = oauth->find("expiresAt");
  // The expiry only has to be present here; expiresLater rejects any value that is not a number.
  if (token == oauth->end() || !token->is_string() || expiry == oauth->end()) return std::nullopt;
  if (!expiresLater(*expiry, now)) return std::nullopt;
  return token->get<std::string>();
}

}  // namespace

HttpClient& RateLimitProbe::session() {
  // A function-local static, so it is built once on first use with thread-safe initialization and
  // shared by every call whose environment supplies no client.
  static HttpClient client;
  return client;
}

std::string RateLimitProbe::agentDatabasePath(const std::string& home) {
  return paths::gjcAgentDB(home);
}

std::string RateLimitProbe::claudeCredentialsPath(const std::string& home) {
  return paths::claudeCredentials(home);
}

std::optional<Time> RateLimitProbe::parseResetsAt(const std::string& text) {
  std::string cleaned = text;
  // The fraction is cut from the first dot up to the zone sign or Z, so "…T01:15:30.123456Z"
  // becomes "…T01:15:30Z"; with no zone after the dot the text is passed on unchanged.
  if (const auto dot = cleaned.find('.'); dot != std::string::npos) {
    if (const auto zone = cleaned.find_first_of("+-Z", dot); zone != std::string::npos) {
      cleaned.erase(dot, zone - dot);
    }
  }
  return parseISO8601Plain(cleaned);
}

std::optional<std::vector<LimitWindow>> RateLimitProbe::parseLive(const json& answer) {
  if (!answer.is_object()) return std::nullopt;
  std::vector<LimitWindow> windows;
  // The fixed pair order puts "5h" before "7d"; an entry that is missing, not an object or lacks a
  // numeric utilization is skipped without affecting the other.
  for (const auto& [id, key] : {std::pair{"5h", "five_hour"}, std::pair{"7d", "seven_day"}}) {
    const auto entry = answer.find(key);
    if (entry == answer.end() || !entry->is_object()) continue;
    const auto utilization = entry->find("utilization");
    if (utilization == entry->end() || !utilization->is_number()) continue;
    LimitWindow window;
    window.id = id;
    window.label = defaultLabel(window.id);
    // The live answer gives a percentage, so 42 becomes 0.42; no clamping happens here.
    window.usedFraction = utilization->get<double>() / 100.0;
    if (const auto resets = entry->find("resets_at");
        resets != entry->end() && resets->is_string()) {
      // A reset text that fails to parse leaves resetsAt empty but keeps the window.
      window.resetsAt = parseResetsAt(resets->get<std::string>());
    }
    windows.push_back(std::move(window));
  }
  // Nothing usable at all returns nothing, which askLive turns into a malformed outcome.
  if (windows.empty()) return std::nullopt;
  return windows;
}

ProbeAnswer<std::optional<std::vector<LimitWindow>>> RateLimitProbe::askLive(
    const std::string& token, HttpClient& http, const Endpoints& endpoints, Time now) {
  auto request = HttpRequest::get(endpoints.anthropicAPI + std::string(usagePath));
  request.header("Authorization", "Bearer " + token).header("anthropic-beta", "oauth-2025-04-20");
  const HttpResult result = http.perform(request);
  ProbeOutcome outcome = ProbeOutcome::of(result, now);
  // Without an object body the status-based outcome stands, e.g. a 401 stays refused, and no
  // windows are returned.
  if (!result.object) return {std::nullopt, outcome};
  auto windows = parseLive(*result.object);
  // A 200 whose object holds no windows is downgraded to malformed, so ask moves on to the next
  // token instead of stopping.
  if (!windows) outcome.kind = ProbeOutcome::Kind::malformed;
  return {std::move(windows), outcome};
}

std::optional<LimitWindow> RateLimitProbe::windowFromCache(const json& limit) {
  if (!limit.is_object()) return std::nullopt;
  const auto id = limit.find("id");
  const auto amount = limit.find("amount");
  if (id == limit.end() || !id->is_string() || amount == limit.end() || !amount->is_object()) {
    return std::nullopt;
  }
  const auto used = amount->find("usedFraction");
  if (used == amount->end() || !used->is_number()) return std::nullopt;

  const auto& fullID = id->get_ref<const std::string&>();
  const auto colon = fullID.rfind(':');
  // Only the part after the last colon counts, so "x:5h" becomes "5h"; any other short id drops
  // the whole limit.
  std::string shortID = colon == std::string::npos ? fullID : fullID.substr(colon + 1);
  if (shortID != "5h" && shortID != "7d") return std::nullopt;

  LimitWindow window;
  window.id = shortID;
  // The cache already stores a fraction, unlike the live percentage, so there is no division by
  // 100.
  window.usedFraction = used->get<double>();
  if (const auto span = limit.find("window"); span != limit.end() && span->is_object()) {
    if (const auto resets = span->find("resetsAt"); resets != span->end() && resets->is_number()) {
      // Cached times are in milliseconds, like fetchedAt.
      window.resetsAt = probe::timeFromUnixSeconds(resets->get<double>() / 1000.0);
    }
  }
  const auto label = limit.find("label");
  window.label = label != limit.end() && label->is_string() ? label->get<std::string>()
                                                            : defaultLabel(window.id);
  return window;
}

std::vector<LimitWindow> RateLimitProbe::cachedWindows(sqlite3* db) {
  sqlite3_stmt* statement = nullptr;
  // A failed prepare, e.g. a missing table, yields no windows; finalizing a null statement does
  // nothing in SQLite.
  if (sqlite3_prepare_v2(db, "SELECT value FROM cache WHERE key LIKE 'usage_cache:report:%'", -1,
                         &statement, nullptr) != SQLITE_OK) {
    sqlite3_finalize(statement);
    return {};
  }
  std::vector<LimitWindow> best;
  // Starting below zero lets the first report with any window win, even one whose fetchedAt is
  // missing and therefore 0.
  double bestAt = -1;
  while (sqlite3_step(statement) == SQLITE_ROW) {
    const auto text = optionalColumnText(statement, 0);
    if (!text) continue;
    const auto row = json::parse(*text, nullptr, false);
    if (row.is_discarded() || !row.is_object()) continue;
    const auto report = row.find("value");
    if (report == row.end() || !report->is_object()) continue;
    const auto limits = report->find("limits");
    if (limits == report->end() || !limits->is_array()) continue;

    double fetchedAt = 0;
    if (const auto at = report->find("fetchedAt"); at != report->end() && at->is_number()) {
      fetchedAt = at->get<double>();
    }
    // A missing or non-positive fetchedAt leaves asOf empty while the report still ranks as 0.
    const std::optional<Time> asOf =
        fetchedAt > 0 ? probe::timeFromUnixSeconds(fetchedAt / 1000.0) : std::nullopt;

    std::vector<LimitWindow> windows;
    for (const auto& limit : *limits) {
      if (auto window = windowFromCache(limit)) {
        window->asOf = asOf;
        windows.push_back(std::move(*window));
      }
    }
    // The later of equal reports wins.
    if (!windows.empty() && fetchedAt >= bestAt) {
      best = std::move(windows);
      bestAt = fetchedAt;
    }
  }
  sqlite3_finalize(statement);
  return best;
}

std::optional<std::string> RateLimitProbe::validToken(sqlite3* db, Time now) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db,
                         "SELECT data FROM auth_credentials\n"
                         "WHERE provider = 'anthropic' AND credential_type = 'oauth'",
                         -1, &statement, nullptr) != SQLITE_OK) {
    sqlite3_finalize(statement);
    return std::nullopt;
  }
  std::optional<std::string> token;
  // The loop ends at the first row whose token is still valid; unreadable, malformed or expiring
  // rows are passed over.
  while (!token && sqlite3_step(statement) == SQLITE_ROW) {
    const auto text = optionalColumnText(statement, 0);
    if (!text) continue;
    const auto data = json::parse(*text, nullptr, false);
    if (data.is_discarded() || !data.is_object()) continue;
    const auto access = data.find("access");
    const auto expires = data.find("expires");
    if (access == data.end() || !access->is_string() || expires == data.end()) continue;
    if (expiresLater(*expires, now)) token = access->get<std::string>();
  }
  sqlite3_finalize(statement);
  return token;
}

std::optional<std::string> RateLimitProbe::fileClaudeCreds(const std::string& home) {
  return readBoundedFile(claudeCredentialsPath(home));
}

std::optional<std::string> RateLimitProbe::claudeCodeToken(const std::string& home, Time now) {
  // On Linux Claude Code keeps its credentials only in this file.
  const auto file = fileClaudeCreds(home);
  if (!file) return std::nullopt;
  return tokenFromClaudeCreds(*file, now);
}

ProbeAnswer<std::vector<LimitWindow>> RateLimitProbe::ask(const Environment& env) {
  // A supplied clock replaces the system one, so every expiry check and outcome in this call uses
  // the same instant.
  const Time now = env.now ? env.now() : Clock::now();
  HttpClient& http = env.http ? *env.http : session();
  // Stays notAsked unless a request goes out; withDatabase captures it by reference and overwrites
  // it after each attempt.
  ProbeOutcome outcome;

  // Runs once, with an open copy or with null; null skips the agent's stored token and the cache
  // fallback.
  const auto withDatabase = [&](sqlite3* db) -> std::vector<LimitWindow> {
    // Every source is read before the first request goes out.
    std::vector<std::string> candidates;
    // A token source that throws or returns an empty text is ignored, so the other sources are
    // still tried.
    if (env.accountToken) {
      try {
        if (auto token = env.accountToken(); token && !token->empty()) {
          candidates.push_back(std::move(*token));
        }
      } catch (const std::exception&) {
      }
    }
    if (db) {
      if (auto token = validToken(db, now)) candidates.push_back(std::move(*token));
    }
    if (auto token = claudeCodeToken(env.home, now)) candidates.push_back(std::move(*token));

    // Candidates are tried in collection order: account token, agent credential, then the
    // credentials file.
    for (const auto& token : candidates) {
      auto answer = askLive(token, http, env.endpoints, now);
      // The reported outcome is that of the last attempt, so an earlier refusal is replaced by
      // what a later token met.
      outcome = answer.outcome;
      if (answer.value) return std::move(*answer.value);
      // A 429, a 5xx or no answer ends the loop; a refusal or an answer without windows lets the
      // next token try.
      if (outcome.stopsAsking()) break;
    }
    // The stored report is the fallback whether no token existed or every attempt failed.
    return db ? cachedWindows(db) : std::vector<LimitWindow>{};
  };

  try {
    const std::string agentDB = agentDatabasePath(env.home);
    std::error_code ec;
    // The error_code overload makes a missing or inaccessible path count as not a file instead of
    // throwing.
    if (std::filesystem::is_regular_file(agentDB, ec)) {
      bool ran = false;
      // The private folder is "kestrune-agent-" + pid.
      auto windows = withSQLiteCopy(agentDB, "agent", [&](sqlite3* db) {
        ran = true;
        return withDatabase(db);
      });
      // The copy opened and the pass finished, so its windows, possibly empty, are final.
      if (windows) return {std::move(windows).value(), outcome};
      // A statement of the pass failed after the copy opened: nothing to show.
      if (ran) return {{}, outcome};
    }
    // Reached without a database file or when the copy never opened: live tokens from the other
    // sources are still tried, with no cache behind them.
    auto windows = withDatabase(nullptr);
    return {std::move(windows), outcome};
  } catch (const std::exception&) {
    return {{}, outcome};
  }
}

}  // namespace brimvale
