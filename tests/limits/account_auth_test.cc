/*
 * Drives AccountAuth through its whole OAuth login against a loopback server that answers the
 * token path and the usage path, with an opener that only records the authorize address it is
 * given. Tests pump the EventLoop with runUntil, which returns either once a condition holds or
 * when a time limit runs out, so each test checks the condition again afterwards. Logins end
 * either through a redirect sent to the auth's own listener or through a pasted "code#state" text
 * handed to complete(). Each test covers one path: a full login followed by a probe, forged
 * callbacks, pasted codes, a taken port, and a second login replacing the first.
 */
#include "limits/account_auth.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "limits/account_token_store.h"
#include "limits/rate_limit_probe.h"
#include "net/http_client.h"
#include "platform/event_loop.h"
#include "support/browser_stub.h"
#include "support/loopback_server.h"
#include "support/test_env.h"

namespace brimvale {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Records each address instead of opening it; the mutex guards urls so opened() hands back a copy
// taken under the lock.
class RecordingOpener : public UrlOpener {
 public:
  bool open(const std::string& url) override {
    std::lock_guard lock(mutex);
    urls.push_back(url);
    // Reports the open as successful.
    return true;
  }
  std::vector<std::string> opened() {
    std::lock_guard lock(mutex);
    return urls;
  }
  std::mutex mutex;
  std::vector<std::string> urls;
};

// Checks done every 2 ms and quits the loop once it holds, or quits after limit (5 s by default)
// when it never does. Cancelling the repeating timer afterwards keeps it from firing in a later
// run of the same loop.
void runUntil(EventLoop& loop, const std::function<bool()>& done,
              std::chrono::milliseconds limit = 5s) {
  const auto timer = loop.startRepeating(2ms, [&] {
    if (done()) loop.quit();
  });
  loop.postDelayed(limit, [&] { loop.quit(); });
  loop.run();
  loop.cancel(timer);
}

using test::queryOf;
using test::sendToListener;

class AccountAuthTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The memory of a failed refresh is reached through a static call, so it is cleared to keep
    // one test's failure from blocking refreshes in the next.
    AccountTokenStore::clearRefreshFailure();
    // The token path answers whatever answer_ holds at request time, so a test can change the
    // reply between exchanges.
    tokenServer_.server().Post("/v1/oauth/token",
                               [this](const httplib::Request&, httplib::Response& response) {
                                 response.status = 200;
                                 response.set_content(answer_, "application/json");
                               });
    tokenServer_.server().Get(
        "/api/oauth/usage", [](const httplib::Request& request, httplib::Response& response) {
          // The usage path answers only the access token from the default answer, so a probe
          // succeeds only when it sends the stored account token.
          if (request.get_header_value("Authorization") != "Bearer account-access") {
            response.status = 401;
            return;
          }
          response.set_content(R"({"five_hour": {"utilization": 5}})", "application/json");
        });
    tokenServer_.start();
    // Both the token exchange and the usage probe are aimed at the loopback server. The web
    // address is only used to build the authorize address, which the opener records and never
    // fetches.
    endpoints_.anthropicConsole = tokenServer_.url();
    endpoints_.anthropicAPI = tokenServer_.url();
    endpoints_.claudeWeb = "https://claude.example";
  }

  std::unique_ptr<AccountAuth> makeAuth() {
    AccountAuth::Dependencies deps;
    deps.loop = &loop_;
    deps.background = &background_;
    deps.opener = &opener_;
    deps.home = home_.path();
    deps.endpoints = endpoints_;
    deps.http = &client_;
    // Port 0 lets the listener take any free port.
    deps.port = 0;
    return std::make_unique<AccountAuth>(deps);
  }

  // Runs complete() and pumps the loop until its callback fires; it returns nullopt on success or
  // the error the callback received.
  std::optional<AccountAuth::Error> completeAndWait(AccountAuth& auth, const std::string& text) {
    bool finished = false;
    std::optional<AccountAuth::Error> error;
    auth.complete(text, [&](Result<> outcome) {
      if (!outcome) error = outcome.error();
      finished = true;
    });
    runUntil(loop_, [&] { return finished; });
    EXPECT_TRUE(finished);
    return error;
  }

  // Bodies of the token requests, once at least `expected` requests are noted.
  std::vector<json> exchanges(std::size_t expected = 0) {
    std::vector<json> bodies;
    // The server also records usage requests, so only bodies sent to the token path are kept.
    for (const auto& seen : tokenServer_.seen(expected)) {
      if (seen.path == "/v1/oauth/token") bodies.push_back(json::parse(seen.body));
    }
    return bodies;
  }

  test::TempDir home_;
  test::LoopbackServer tokenServer_;
  // The third limit is 4 MiB (4 << 20 = 4,194,304 bytes).
  HttpClient client_{HttpLimits{500ms, 1000ms, std::size_t{4} << 20}};
  Endpoints endpoints_;
  EventLoop loop_;
  ThreadExecutor background_;
  RecordingOpener opener_;
  // This default answer has no expires_in, which the pasted-code test relies on for its one-hour
  // expiry.
  std::string answer_ = R"({"access_token": "account-access", "refresh_token": "account-refresh"})";
};

TEST_F(AccountAuthTest, AWholeLoginThroughTheListenerConnectsAndTheProbeUsesTheAccountFirst) {
  auto auth = makeAuth();
  EXPECT_FALSE(auth->isConnected());
  // beginLogin starts the listener and opens the page before awaitingCallback becomes true, so one
  // address has been recorded by then.
  auth->beginLogin();
  runUntil(loop_, [&] { return auth->awaitingCallback(); });
  ASSERT_TRUE(auth->awaitingCallback());
  ASSERT_EQ(opener_.opened().size(), 1u);

  const std::string url = opener_.opened()[0];
  EXPECT_EQ(url.rfind("https://claude.example/oauth/authorize?code=true&client_id=", 0), 0u) << url;
  EXPECT_NE(url.find("&scope=org:create_api_key%20user:profile%20user:inference&"),
            std::string::npos)
      << url;
  auto query = queryOf(url);
  EXPECT_EQ(query["redirect_uri"], auth->server().redirectURI());
  EXPECT_EQ(query["code_challenge_method"], "S256");
  // A SHA-256 digest in unpadded base64url is 43 characters, which is the length the challenge has
  // under S256. The state has the same length.
  EXPECT_EQ(query["state"].size(), 43u);
  EXPECT_EQ(query["code_challenge"].size(), 43u);

  // A callback carrying the right state gets a 200 page, and the auth then redeems the code.
  const std::string page =
      sendToListener(auth->server().port(), "/callback?code=the-code&state=" + query["state"]);
  EXPECT_EQ(page.rfind("HTTP/1.1 200 OK", 0), 0u);
  runUntil(loop_, [&] { return auth->isConnected(); });
  ASSERT_TRUE(auth->isConnected());
  EXPECT_FALSE(auth->awaitingCallback());
  EXPECT_EQ(auth->autoError(), std::nullopt);

  const auto bodies = exchanges(1);
  ASSERT_EQ(bodies.size(), 1u);
  const json& body = bodies[0];
  EXPECT_EQ(body["grant_type"], "authorization_code");
  EXPECT_EQ(body["code"], "the-code");
  EXPECT_EQ(body["state"], query["state"]);
  EXPECT_EQ(body["client_id"], "4f7e2b91-0c3d-4a8e-b5f6-1d2c3b4a5e6f");
  EXPECT_EQ(body["redirect_uri"], query["redirect_uri"]);
  const std::string verifier = body["code_verifier"];
  // 86 characters lies within the 43 to 128 characters PKCE allows for a verifier.
  EXPECT_EQ(verifier.size(), 86u);
  // The server can only check the verifier against the challenge sent earlier, so challenge()
  // applied to the verifier must give the challenge from the address.
  EXPECT_EQ(AccountAuth::challenge(verifier), query["code_challenge"]);
  // The verifier never travelled in the address.
  EXPECT_EQ(url.find(verifier), std::string::npos);
  // The state is not the first 43 characters of the verifier, so the address reveals no part of
  // it.
  EXPECT_NE(query["state"], verifier.substr(0, 43));

  // The stored account token now leads the Claude candidates.
  RateLimitProbe::Environment env;
  env.home = home_.path();
  env.http = &client_;
  env.endpoints = endpoints_;
  // The probe asks for the account token through this callback each time, and the token store
  // reads the pair the login just saved.
  env.accountToken = [&] {
    AccountTokenStore::Environment account;
    account.home = home_.path();
    account.http = &client_;
    account.endpoints = endpoints_;
    return AccountTokenStore::validAccessToken(account);
  };
  const auto windows = RateLimitProbe::fetch(env);
  // One window comes back only because the usage path accepted the stored account token.
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0].id, "5h");

  auth->disconnect();
  EXPECT_FALSE(auth->isConnected());
  // Disconnecting also deletes the stored pair from disk.
  EXPECT_EQ(AccountTokenStore::load(home_.path()), std::nullopt);
}

TEST_F(AccountAuthTest, ForgedCallbacksAreNotRedeemedAndTheLoginKeepsWaiting) {
  auto auth = makeAuth();
  auth->beginLogin();
  runUntil(loop_, [&] { return auth->awaitingCallback(); });
  ASSERT_TRUE(auth->awaitingCallback());
  const std::string state = queryOf(opener_.opened().at(0))["state"];
  // The callbacks have no state, a bare key, an empty value, a wrong value and the real state
  // missing its first character.
  const std::vector<std::string> forgeries = {
      "/callback?code=injected", "/callback?code=injected&state",
      "/callback?code=injected&state=", "/callback?code=injected&state=wrong",
      "/callback?code=injected&state=" + state.substr(1)};
  for (const std::string& forged : forgeries) {
    const std::string page = sendToListener(auth->server().port(), forged);
    EXPECT_EQ(page.rfind("HTTP/1.1 400 Bad Request", 0), 0u) << forged;
    EXPECT_EQ(page.find("연결 완료"), std::string::npos) << forged;
  }
  // The loop runs for 50 ms so that any exchange a forgery had started would have time to land
  // before the checks.
  loop_.postDelayed(50ms, [&] { loop_.quit(); });
  loop_.run();
  EXPECT_FALSE(auth->isConnected());
  EXPECT_TRUE(auth->awaitingCallback());
  EXPECT_EQ(auth->autoError(), std::nullopt);
  // The real redirect still completes the login, and it is the only exchange.
  sendToListener(auth->server().port(), "/callback?code=real&state=" + state);
  runUntil(loop_, [&] { return auth->isConnected(); });
  EXPECT_TRUE(auth->isConnected());
  const auto bodies = exchanges(1);
  ASSERT_EQ(bodies.size(), 1u);
  // None of the forged codes was ever sent to the token path.
  EXPECT_EQ(bodies[0]["code"], "real");
}

TEST_F(AccountAuthTest, PastedCodesAreTrimmedSplitAndCheckedAgainstTheLoginsState) {
  auto auth = makeAuth();
  // Before any login, even a well-formed paste is refused.
  EXPECT_EQ(completeAndWait(*auth, "code#state")->description, AccountAuth::noLoginMessage);

  auth->beginLogin();
  runUntil(loop_, [&] { return !opener_.opened().empty(); });
  const std::string state = queryOf(opener_.opened().back())["state"];

  // The text is trimmed before it is checked, so whitespace alone counts as empty, and so does a
  // lone separator.
  for (const char* empty : {"", "#", "  \n", "#"}) {
    EXPECT_EQ(completeAndWait(*auth, empty)->description, AccountAuth::emptyCodeMessage) << empty;
  }
  // Another login's state, or none at all, is refused before anything is sent.
  const struct {
    std::string text;
    const char* message;
  } refused[] = {
      {"abc#not-our-state", AccountAuth::exchangeFailedMessage},
      {"abc#" + state.substr(0, state.size() - 1), AccountAuth::exchangeFailedMessage},
      {"abc#" + state + "x", AccountAuth::exchangeFailedMessage},
      {"abc", AccountAuth::missingStateMessage},
      {"abc#", AccountAuth::missingStateMessage},
      {"abc##" + state, AccountAuth::missingStateMessage},
  };
  for (const auto& r : refused)
    EXPECT_EQ(completeAndWait(*auth, r.text)->description, r.message) << r.text;
  // No refusal above reached the token path.
  EXPECT_TRUE(exchanges().empty());

  // A failed exchange keeps the login, so another paste can succeed.
  answer_ = R"({"access_token": "a"})";
  EXPECT_EQ(completeAndWait(*auth, "first#" + state)->description,
            AccountAuth::exchangeFailedMessage);
  EXPECT_FALSE(auth->isConnected());
  answer_ = R"({"access_token": "account-access", "refresh_token": "r"})";
  // The code is the text before the separator and the state the text after it, once the
  // surrounding whitespace is trimmed.
  EXPECT_EQ(completeAndWait(*auth, "  pasted-code#" + state + " \n"), std::nullopt);
  EXPECT_TRUE(auth->isConnected());

  const auto bodies = exchanges(2);
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[0]["code"], "first");
  EXPECT_EQ(bodies[0]["state"], state);
  EXPECT_EQ(bodies[1]["code"], "pasted-code");
  EXPECT_EQ(bodies[1]["state"], state);
  // Both attempts belong to the same login, so they send the same verifier.
  EXPECT_EQ(bodies[0]["code_verifier"], bodies[1]["code_verifier"]);
  // An answer without "expires_in" keeps the token for an hour.
  const auto pair = AccountTokenStore::load(home_.path());
  ASSERT_TRUE(pair);
  // expires is stored in milliseconds; the check allows 60 s either side of now plus 3600 s.
  EXPECT_NEAR(pair->expires / 1000.0, toUnixSeconds(Clock::now()) + 3600, 60);
  // A new controller sees the stored account.
  EXPECT_TRUE(makeAuth()->isConnected());
}

TEST_F(AccountAuthTest, WhenThePortIsTakenTheLoginFallsBackToThePastedCode) {
  // A second callback server already holds the port, so the auth's listener cannot bind it.
  OAuthCallbackServer holder(loop_, 0);
  holder.start("", {}, {}, {});
  AccountAuth::Dependencies deps;
  deps.loop = &loop_;
  deps.background = &background_;
  deps.opener = &opener_;
  deps.home = home_.path();
  deps.endpoints = endpoints_;
  deps.http = &client_;
  deps.port = holder.port();
  AccountAuth auth(deps);
  auth.beginLogin();
  runUntil(loop_, [&] { return !opener_.opened().empty(); });
  ASSERT_EQ(opener_.opened().size(), 1u);
  // With no listener the login does not wait for a callback. Instead the address redirects to the
  // console's code page, where the user copies the code to paste.
  EXPECT_FALSE(auth.awaitingCallback());
  auto query = queryOf(opener_.opened()[0]);
  EXPECT_EQ(query["redirect_uri"], tokenServer_.url() + "/oauth/code/callback");
  EXPECT_EQ(completeAndWait(auth, "pasted#" + query["state"]), std::nullopt);
  EXPECT_TRUE(auth.isConnected());
  // The exchange repeats the redirect address that was sent in the authorize address.
  EXPECT_EQ(exchanges(1).at(0)["redirect_uri"], query["redirect_uri"]);
}

TEST_F(AccountAuthTest, AnotherLoginSupersedesTheFirst) {
  auto auth = makeAuth();
  auth->beginLogin();
  // The second call replaces the first login before its page is opened.
  auth->beginLogin();
  runUntil(loop_, [&] { return auth->awaitingCallback(); });
  // The loop runs 20 ms longer so that a late open from the first login would show up in the
  // count.
  loop_.postDelayed(20ms, [&] { loop_.quit(); });
  loop_.run();
  // Only the second login opened the page, through the restarted listener.
  ASSERT_EQ(opener_.opened().size(), 1u);
  const std::string state = queryOf(opener_.opened()[0])["state"];
  // The state from the one recorded address, the second login's, is accepted by the restarted
  // listener.
  sendToListener(auth->server().port(), "/callback?code=c2&state=" + state);
  runUntil(loop_, [&] { return auth->isConnected(); });
  EXPECT_TRUE(auth->isConnected());
}

}  // namespace
}  // namespace brimvale
