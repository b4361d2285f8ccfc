/*
 * Exercises AccountTokenStore: saving and loading the account's OAuth pair in a file with mode
 * 0600, reading token answers into a pair, and validAccessToken, which refreshes a token near its
 * expiry. The fixture points the store at a loopback server whose token path counts its requests,
 * waits 20 ms before answering, and replies with status_ and answer_. It also gives the store a
 * clock read from now_, so tests can move time without waiting. Later tests cover two threads
 * refreshing at once and the 900-second pause that follows a failed refresh.
 */
#include "limits/account_token_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "net/http_client.h"
#include "support/loopback_server.h"
#include "support/sqlite_test_util.h"
#include "support/test_env.h"

namespace brimvale {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// A fixed start time makes every expiry in these tests exact.
const Time kStart = fromUnixSeconds(1'760'000'000);

// Stored expiries are milliseconds since the Unix epoch, kept as a double.
double millisAt(Time t) { return toUnixSeconds(t) * 1000.0; }

class AccountTokenStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AccountTokenStore::clearRefreshFailure();
    server_.server().Post("/v1/oauth/token", [this](const httplib::Request&, httplib::Response& response) {
      ++requests_;
      std::this_thread::sleep_for(20ms);  // lets a second caller queue up on the lock
      response.status = status_;
      response.set_content(answer_, "application/json");
    });
    server_.start();
  }
  // The failure memory is shared by the whole process, so it is cleared again after each test as
  // well as before it.
  void TearDown() override { AccountTokenStore::clearRefreshFailure(); }

  AccountTokenStore::Environment env() {
    AccountTokenStore::Environment e;
    e.home = home_.path();
    e.http = &client_;
    e.endpoints.anthropicConsole = server_.url();
    // The store reads the clock through this function on every call, so a later store to now_
    // takes effect without building a new environment.
    e.now = [this] { return now_.load(); };
    return e;
  }

  test::TempDir home_;
  test::LoopbackServer server_;
  HttpClient client_{HttpLimits{500ms, 1000ms, std::size_t{4} << 20}};
  // The server handler runs on another thread, so the values it reads or changes are atomic.
  std::atomic<Time> now_{kStart};
  std::atomic<int> requests_{0};
  std::atomic<int> status_{200};
  // expires_in is 7200 s, so a refresh made at kStart expires at kStart + 2 h.
  std::string answer_ = R"({"access_token": "new-access", "refresh_token": "new-refresh", "expires_in": 7200})";
};

TEST_F(AccountTokenStoreTest, SavedPairsRoundTripWithMode0600) {
  EXPECT_EQ(AccountTokenStore::load(home_.path()), std::nullopt);
  // 1.5e12 ms is an expiry far past kStart, so this pair never needs a refresh.
  const OAuthPair pair{"a", "r", 1.5e12};
  AccountTokenStore::save(home_.path(), pair);
  EXPECT_EQ(AccountTokenStore::load(home_.path()), pair);
  struct stat st {};
  ASSERT_EQ(::stat(AccountTokenStore::filePath(home_.path()).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Empty text, truncated JSON, an array, the wrong key names and a non-string token each load as
  // nullopt instead of failing.
  for (const char* bad : {"", "{", "[]", R"({"access": "a", "refresh": "r"})",
                          R"({"access": 1, "refresh": "r", "expires": 1})"}) {
    test::writeFile(AccountTokenStore::filePath(home_.path()), bad);
    EXPECT_EQ(AccountTokenStore::load(home_.path()), std::nullopt) << bad;
  }
  AccountTokenStore::remove(home_.path());
  EXPECT_EQ(AccountTokenStore::load(home_.path()), std::nullopt);
  AccountTokenStore::remove(home_.path());  // harmless when gone
}

TEST_F(AccountTokenStoreTest, TokenAnswers) {
  // With no expires_in the pair lasts an hour.
  EXPECT_EQ(AccountTokenStore::parsePair(json::parse(R"({"access_token": "a", "refresh_token": "r"})"), kStart),
            (OAuthPair{"a", "r", millisAt(kStart + 1h)}));
  EXPECT_EQ(AccountTokenStore::parsePair(
                json::parse(R"({"access_token": "a", "refresh_token": "r", "expires_in": "60"})"), kStart),
            (OAuthPair{"a", "r", millisAt(kStart + 1h)}));
  EXPECT_EQ(AccountTokenStore::parsePair(
                json::parse(R"({"access_token": "a", "refresh_token": "r", "expires_in": 60})"), kStart),
            (OAuthPair{"a", "r", millisAt(kStart + 60s)}));
  // Either token missing, a token that is not a string, or an answer that is not an object gives
  // no pair.
  for (const char* bad : {R"({"access_token": "a"})", R"({"refresh_token": "r"})",
                          R"({"access_token": 1, "refresh_token": "r"})", "[]"}) {
    EXPECT_EQ(AccountTokenStore::parsePair(json::parse(bad), kStart), std::nullopt) << bad;
  }
}

TEST_F(AccountTokenStoreTest, ATokenCloseToExpiryIsRefreshedAndOneWithTimeLeftIsNot) {
  // Two minutes left is enough, so the old token comes back and nothing is sent.
  AccountTokenStore::save(home_.path(), {"old-access", "old-refresh", millisAt(kStart + 2min)});
  EXPECT_EQ(AccountTokenStore::validAccessToken(env()), "old-access");
  EXPECT_EQ(requests_.load(), 0);

  // With 30 s left the token is refreshed, so the refresh threshold lies somewhere between 30 s
  // and 2 min.
  AccountTokenStore::save(home_.path(), {"old-access", "old-refresh", millisAt(kStart + 30s)});
  EXPECT_EQ(AccountTokenStore::validAccessToken(env()), "new-access");
  const auto seen = server_.seen(1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
  EXPECT_EQ(json::parse(seen[0].body), (json{{"grant_type", "refresh_token"},
                                             {"refresh_token", "old-refresh"},
                                             {"client_id", "4f7e2b91-0c3d-4a8e-b5f6-1d2c3b4a5e6f"}}));
  // The refreshed pair replaces the stored one, with its expiry set from expires_in (kStart + 7200
  // s).
  EXPECT_EQ(AccountTokenStore::load(home_.path()),
            (OAuthPair{"new-access", "new-refresh", millisAt(kStart + 2h)}));
}

TEST_F(AccountTokenStoreTest, TwoCallersWithAnExpiredTokenRefreshOnce) {
  AccountTokenStore::save(home_.path(), {"old-access", "old-refresh", millisAt(kStart - 1h)});
  std::optional<std::string> a, b;
  // Both threads see an expired token. The 20 ms delay in the handler keeps the first refresh
  // running while the second thread arrives, and the second then gets the refreshed token instead
  // of sending its own request.
  std::thread first([&] { a = AccountTokenStore::validAccessToken(env()); });
  std::thread second([&] { b = AccountTokenStore::validAccessToken(env()); });
  first.join();
  second.join();
  EXPECT_EQ(a, "new-access");
  EXPECT_EQ(b, "new-access");
  EXPECT_EQ(requests_.load(), 1);
}

TEST_F(AccountTokenStoreTest, AfterAFailedRefreshNothingIsAskedFor900Seconds) {
  AccountTokenStore::save(home_.path(), {"old-access", "old-refresh", millisAt(kStart - 1h)});
  status_ = 400;
  // A 400 from the token path gives no token and starts the pause.
  EXPECT_EQ(AccountTokenStore::validAccessToken(env()), std::nullopt);
  EXPECT_EQ(requests_.load(), 1);
  now_ = kStart + 899s;
  // At 899 s the pause still holds, so no request is sent, not even a retry.
  EXPECT_EQ(AccountTokenStore::validAccessToken(env()), std::nullopt);
  EXPECT_EQ(requests_.load(), 1);
  // At 901 s the pause is over, so the next call tries again and succeeds.
  now_ = kStart + 901s;
  status_ = 200;
  EXPECT_EQ(AccountTokenStore::validAccessToken(env()), "new-access");
  EXPECT_EQ(requests_.load(), 2);
  // The failed attempt left the stored pair alone until the success.
  EXPECT_EQ(AccountTokenStore::load(home_.path())->refresh, "new-refresh");
}

}  // namespace
}  // namespace brimvale
