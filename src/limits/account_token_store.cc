/*
 * Keeps the account's OAuth pair in a JSON file under the exchange folder and hands out access
 * tokens, refreshing them at the token endpoint when 60 seconds or less remain. validAccessToken
 * first checks the file without locking. Only an expiring token takes the process-wide lock,
 * rereads the file in case another thread already refreshed, and then sends one refresh request. A
 * failed refresh is remembered in lastRefreshFailure, guarded by the same lock, and blocks further
 * refreshes for refreshPause until clearRefreshFailure lifts it.
 */
#include "limits/account_token_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <mutex>

#include "net/http_client.h"
#include "limits/probe_support.h"
#include "model/snapshot_io.h"
#include "platform/atomic_file.h"

namespace brimvale {

namespace {

using nlohmann::json;

// A token with 60 s or less left counts as expired, so it is refreshed rather than handed out.
constexpr auto kExpiryMargin = std::chrono::seconds(60);

std::mutex& refreshLock() {
  static std::mutex lock;
  return lock;
}
// Read and written only under refreshLock().
std::optional<Time> lastRefreshFailure;

// Uses the environment's clock when one is set, otherwise the system clock.
Time nowOf(const AccountTokenStore::Environment& env) { return env.now ? env.now() : Clock::now(); }

bool validLater(const OAuthPair& pair, Time now) {
  // expires is in milliseconds, so it is divided by 1000; for example 1.7e12 becomes 1.7e9
  // seconds. A conversion that yields no time counts as not valid.
  const auto expiry = probe::timeFromUnixSeconds(pair.expires / 1000.0);
  return expiry && *expiry > now + kExpiryMargin;
}

}  // namespace

void to_json(json& j, const OAuthPair& pair) {
  j = json{{"access", pair.access}, {"refresh", pair.refresh}, {"expires", pair.expires}};
}

HttpClient& AccountTokenStore::session() {
  // A function-local static: built once on first use, then shared by every caller.
  static HttpClient client(HttpLimits{std::chrono::seconds(15), std::chrono::seconds(20)});
  return client;
}

std::string AccountTokenStore::filePath(const std::string& home) {
  return SnapshotIO::directory(home) + "/oauth.json";
}

std::string AccountTokenStore::redirectURI(const Endpoints& endpoints) {
  return endpoints.anthropicConsole + std::string(redirectPath);
}

std::optional<OAuthPair> AccountTokenStore::load(const std::string& home) {
  const auto text = readBoundedFile(filePath(home));
  if (!text) return std::nullopt;
  // The file read is bounded and parsing is told not to throw, so a corrupt file yields nothing
  // instead of an exception.
  const auto document = json::parse(*text, nullptr, false);
  if (document.is_discarded() || !document.is_object()) return std::nullopt;
  const auto access = document.find("access");
  const auto refresh = document.find("refresh");
  const auto expires = document.find("expires");
  if (access == document.end() || !access->is_string() || refresh == document.end() ||
      !refresh->is_string() || expires == document.end() || !expires->is_number()) {
    return std::nullopt;
  }
  return OAuthPair{access->get<std::string>(), refresh->get<std::string>(), expires->get<double>()};
}

void AccountTokenStore::save(const std::string& home, const OAuthPair& pair) {
  const std::string path = filePath(home);
  const auto slash = path.rfind('/');
  // The parent folder is created first. Any failure returns without a report.
  if (slash != std::string::npos && !createDirectories(path.substr(0, slash))) return;
  // After the atomic write with mode 0600, chmod applies 0600 to the path once more.
  if (!writeFileAtomically(path, json(pair).dump(), 0600)) return;
  ::chmod(path.c_str(), 0600);
}

// The result of unlink is ignored, so removing a missing file is not an error.
void AccountTokenStore::remove(const std::string& home) { ::unlink(filePath(home).c_str()); }

std::optional<OAuthPair> AccountTokenStore::parsePair(const json& answer, Time now) {
  if (!answer.is_object()) return std::nullopt;
  const auto access = answer.find("access_token");
  const auto refresh = answer.find("refresh_token");
  if (access == answer.end() || !access->is_string() || refresh == answer.end() ||
      !refresh->is_string()) {
    return std::nullopt;
  }
  // A missing or non-numeric "expires_in" gives 3600 seconds.
  double lifetime = 3600;
  if (const auto in = answer.find("expires_in"); in != answer.end() && in->is_number()) {
    lifetime = in->get<double>();
  }
  // NaN fails this comparison, so it falls back to 3600 s, as does any magnitude of 1e10 or more.
  if (!(std::fabs(lifetime) < 1e10)) lifetime = 3600;
  // The expiry is now plus lifetime, in milliseconds. For example, 1,700,000,000 s plus 3600 gives
  // 1,700,003,600,000.
  return OAuthPair{access->get<std::string>(), refresh->get<std::string>(),
                   (toUnixSeconds(now) + lifetime) * 1000.0};
}

std::optional<OAuthPair> AccountTokenStore::requestTokenSync(const json& body,
                                                             const Environment& env) {
  auto request = HttpRequest::post(env.endpoints.anthropicConsole + std::string(tokenPath), body.dump());
  request.header("Content-Type", "application/json");
  HttpClient& http = env.http ? *env.http : session();
  const auto answer = http.fetchObject(request);
  // No answer object gives nothing. Otherwise the answer is parsed against the environment's
  // clock.
  if (!answer) return std::nullopt;
  return parsePair(*answer, nowOf(env));
}

std::optional<std::string> AccountTokenStore::validAccessToken(const Environment& env) {
  const auto first = load(env.home);
  if (!first) return std::nullopt;
  // The common case returns here without taking the lock.
  if (validLater(*first, nowOf(env))) return first->access;

  std::lock_guard lock(refreshLock());
  // Somebody else may have refreshed while this caller waited.
  if (const auto again = load(env.home); again && validLater(*again, nowOf(env))) {
    return again->access;
  }
  // While a recent failure's pause lasts, every caller gets nothing instead of sending its own
  // request.
  if (lastRefreshFailure && nowOf(env) - *lastRefreshFailure < refreshPause) return std::nullopt;

  const json body = {{"grant_type", "refresh_token"},
                     {"refresh_token", first->refresh},
                     {"client_id", std::string(clientID)}};
  const auto fresh = requestTokenSync(body, env);
  if (!fresh) {
    // This failure time starts the pause for every caller in the process.
    lastRefreshFailure = nowOf(env);
    return std::nullopt;
  }
  // The fresh token is returned even if saving it fails silently.
  lastRefreshFailure.reset();
  save(env.home, *fresh);
  return fresh->access;
}

void AccountTokenStore::clearRefreshFailure() {
  // Takes the same lock, because lastRefreshFailure is only touched under it.
  std::lock_guard lock(refreshLock());
  lastRefreshFailure.reset();
}

}  // namespace brimvale
