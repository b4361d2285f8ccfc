/*
 * Runs the browser login for the Claude account. beginLogin makes a fresh PKCE verifier and random
 * state, starts the loopback listener and opens the authorisation page once the listener reports
 * back. A code that reaches the listener, or one the user pastes, goes through complete, which
 * checks the state and hands the token exchange to the background executor. The result comes back
 * on the main loop, where success clears the pending login, stops the listener and publishes
 * isConnected_. Callbacks reach the object only through the shared self_ pointer, nulled in the
 * destructor, and a login generation counter, so callbacks of a destroyed object or an older login
 * do nothing.
 */
#include "limits/account_auth.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <vector>

#include "limits/account_token_store.h"
#include "net/http_client.h"
#include "net/percent_encoding.h"

namespace brimvale {

namespace {

using nlohmann::json;

// Encodes standard Base64 with EVP_EncodeBlock, then maps '+' to '-' and '/' to '_' and drops '='
// padding. The buffer holds 4 characters per started 3-byte group plus the NUL that
// EVP_EncodeBlock writes. For example, 32 bytes give 44 characters ending in one '=', so 43
// remain; 64 bytes give 88 with two '=', so 86 remain.
std::string urlSafeBase64(const unsigned char* data, std::size_t size) {
  std::string out(4 * ((size + 2) / 3) + 1, '\0');
  const int n =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
  // n counts the characters without the NUL, so this resize drops the terminator.
  out.resize(static_cast<std::size_t>(n));
  std::string result;
  for (char c : out) {
    if (c == '+')
      result += '-';
    else if (c == '/')
      result += '_';
    else if (c != '=')
      result += c;
  }
  return result;
}

std::string randomText(std::size_t bytes) {
  std::vector<unsigned char> buffer(bytes);
  // RAND_bytes returns 1 only on success. Otherwise std::runtime_error is thrown out of
  // makeVerifier or makeState to their caller.
  if (RAND_bytes(buffer.data(), static_cast<int>(buffer.size())) != 1) {
    throw std::runtime_error("no secure random bytes");
  }
  return urlSafeBase64(buffer.data(), buffer.size());
}

// Query values as a URL-components builder writes them: spaces become %20,
// colons and slashes stay.
std::string queryEncoded(const std::string& value) { return percentEncoded(value, ":/?@!$'()*,;"); }

// Empty or all-whitespace input gives the empty string. Otherwise spaces, tabs, CR and LF are
// stripped from both ends, so a pasted " abc#xyz\n" becomes "abc#xyz".
std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

}  // namespace

std::string AccountAuth::makeVerifier() { return randomText(64); }
std::string AccountAuth::makeState() { return randomText(32); }

// The S256 challenge is the SHA-256 of the verifier's Base64 characters, not of the raw random
// bytes, encoded the same URL-safe way.
std::string AccountAuth::challenge(const std::string& verifier) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  return urlSafeBase64(digest, sizeof digest);
}

// deps_ is declared before server_, so server_ is built from the already moved-in loop and port.
// Connection state starts from whether a token file loads, and the redirect starts as the
// console's fallback page.
AccountAuth::AccountAuth(Dependencies deps)
    : deps_(std::move(deps)),
      server_(*deps_.loop, deps_.port),
      isConnected_(AccountTokenStore::load(deps_.home).has_value()),
      activeRedirectURI_(AccountTokenStore::redirectURI(deps_.endpoints)),
      self_(std::make_shared<AccountAuth*>(this)) {}

// Nulling the shared pointer first makes every pending callback that locks self_ find null and
// return.
AccountAuth::~AccountAuth() {
  *self_ = nullptr;
  server_.stop();
}

int AccountAuth::addObserver(std::function<void()> observer) {
  return observers_.add(std::move(observer));
}

void AccountAuth::removeObserver(int token) { observers_.remove(token); }

void AccountAuth::changed() { observers_.notify(); }

// Returns an empty string unless a login is pending. Parameters go in a fixed order, the first
// after '?' and the rest after '&', each value percent-encoded. The challenge is recomputed from
// the pending verifier, and redirect_uri is whichever address is active, loopback or fallback.
std::string AccountAuth::authorizeURL() const {
  if (!pendingVerifier_ || !pendingState_) return {};
  const std::vector<std::pair<std::string, std::string>> items = {
      {"code", "true"},
      {"client_id", std::string(AccountTokenStore::clientID)},
      {"response_type", "code"},
      {"redirect_uri", activeRedirectURI_},
      {"scope", scope},
      {"code_challenge", challenge(*pendingVerifier_)},
      {"code_challenge_method", "S256"},
      {"state", *pendingState_},
  };
  std::string url = deps_.endpoints.claudeWeb + "/oauth/authorize";
  char separator = '?';
  for (const auto& [name, value] : items) {
    url += separator + name + "=" + queryEncoded(value);
    separator = '&';
  }
  return url;
}

void AccountAuth::openAuthorize() {
  const std::string url = authorizeURL();
  // Nothing opens when no login is pending or no opener was given.
  if (!url.empty() && deps_.opener) deps_.opener->open(url);
}

// Each call replaces any earlier verifier and state, so a code from an older login fails the state
// check. The incremented generation makes that login's listener and timeout callbacks inert.
void AccountAuth::beginLogin() {
  autoError_.reset();
  pendingVerifier_ = makeVerifier();
  pendingState_ = makeState();
  const uint64_t generation = ++loginGeneration_;
  const std::weak_ptr<AccountAuth*> weak = self_;
  // Gives a callback the live object, or null once it is destroyed or a later beginLogin has
  // bumped the generation.
  const auto current = [weak, generation]() -> AccountAuth* {
    const auto self = weak.lock();
    if (!self || !*self || (*self)->loginGeneration_ != generation) return nullptr;
    return *self;
  };

  // The first handler switches the redirect to the listener's own address and marks the login as
  // waiting; the second switches back to the console's fallback page. The browser opens only in
  // these handlers, so the page always carries the redirect that is in force.
  server_.start(
      *pendingState_,
      [current] {
        if (AccountAuth* auth = current()) {
          auth->awaitingCallback_ = true;
          auth->activeRedirectURI_ = auth->server_.redirectURI();
          auth->openAuthorize();
          auth->changed();
        }
      },
      [current] {
        if (AccountAuth* auth = current()) {
          auth->awaitingCallback_ = false;
          auth->activeRedirectURI_ = AccountTokenStore::redirectURI(auth->deps_.endpoints);
          auth->openAuthorize();
          auth->changed();
        }
      },
      [current](std::string code, std::optional<std::string> state) {
        AccountAuth* auth = current();
        if (!auth) return;
        // The listener passes on only codes with this login's state; the
        // check in complete() stays the one that decides.
        const std::string text = code + "#" + state.value_or("");
        const std::weak_ptr<AccountAuth*> again = auth->self_;
        // Only a failed automatic exchange needs handling here: it goes to autoError_ for display.
        // Success is already published by complete's main-loop step.
        auth->complete(text, [again](Result<> outcome) {
          const auto self = again.lock();
          if (outcome || !self || !*self) return;
          (*self)->autoError_ = outcome.error().description;
          (*self)->changed();
        });
      });

  // After loginLimit (600 s) without a connection, the listener stops and waiting ends. current()
  // turns this into a no-op for a newer login or a destroyed object.
  deps_.loop->postDelayed(std::chrono::duration_cast<std::chrono::milliseconds>(loginLimit),
                          [current] {
                            AccountAuth* auth = current();
                            if (!auth || auth->isConnected_) return;
                            // The verifier stays: a code pasted later can still be exchanged.
                            auth->server_.stop();
                            auth->awaitingCallback_ = false;
                            auth->changed();
                          });
  changed();
}

void AccountAuth::complete(const std::string& text, std::function<void(Result<>)> done) {
  // Even a validation failure reaches done through a posted task, so done always runs on the main
  // loop after complete has returned.
  const auto fail = [&](const char* message) {
    deps_.loop->post([done, message] { done(Error{domain, 1, message}); });
  };
  if (!pendingVerifier_ || !pendingState_) return fail(noLoginMessage);

  const std::string cleaned = trimmed(text);
  const auto hash = cleaned.find('#');
  const std::string code = cleaned.substr(0, hash);
  if (code.empty()) return fail(emptyCodeMessage);
  // The state is the text after the first '#', cut at any further '#'. For example, "abc#s1#x"
  // gives code "abc" and state "s1"; a bare "abc" has an empty state and is refused.
  std::string state = hash == std::string::npos ? std::string() : cleaned.substr(hash + 1);
  state = state.substr(0, state.find('#'));
  // Without this login's state the code may come from anybody: a web page
  // open during the login or another local process.
  if (state.empty()) return fail(missingStateMessage);
  // A code issued for some other login is not ours to redeem.
  if (!OAuthCallbackServer::stateMatches(state, *pendingState_)) return fail(exchangeFailedMessage);

  // The body sends the currently active redirect address and the pending verifier whose challenge
  // went out with the authorisation page.
  const json body = {{"grant_type", "authorization_code"},
                     {"code", code},
                     {"state", *pendingState_},
                     {"client_id", std::string(AccountTokenStore::clientID)},
                     {"redirect_uri", activeRedirectURI_},
                     {"code_verifier", *pendingVerifier_}};
  // Everything the background task needs is copied into locals here, and only the weak self_ leads
  // back to this object, which may be gone when the task runs.
  const std::weak_ptr<AccountAuth*> weak = self_;
  MainLoop* loop = deps_.loop;
  HttpClient* http = deps_.http ? deps_.http : &AccountTokenStore::session();
  const std::string url =
      deps_.endpoints.anthropicConsole + std::string(AccountTokenStore::tokenPath);
  const auto now = deps_.now;
  const std::string home = deps_.home;

  // The blocking request runs off the main loop. On success the token file is written there before
  // the main loop learns of it.
  deps_.background->submit([=] {
    auto request = HttpRequest::post(url, body.dump());
    request.header("Content-Type", "application/json");
    const HttpResult result = http->perform(request);
    std::optional<OAuthPair> pair;
    if (result.object)
      pair = AccountTokenStore::parsePair(*result.object, now ? now() : Clock::now());
    Result<> outcome;
    if (!pair) {
      // A transport failure is passed on as it is; its text never holds a token.
      outcome = Error{domain, 1, result.status == 0 ? result.error : exchangeFailedMessage};
    } else {
      AccountTokenStore::save(home, *pair);
      AccountTokenStore::clearRefreshFailure();
    }
    // Back on the main loop, the login state is cleared only for a live object and a successful
    // exchange. A failure keeps verifier and state, so another paste can be tried. done runs in
    // every case, even after destruction.
    loop->post([weak, outcome, done] {
      const auto self = weak.lock();
      if (self && *self && outcome) {
        AccountAuth* auth = *self;
        auth->pendingVerifier_.reset();
        auth->pendingState_.reset();
        auth->server_.stop();
        auth->awaitingCallback_ = false;
        auth->autoError_.reset();
        auth->isConnected_ = true;
        auth->changed();
      }
      done(outcome);
    });
  });
}

// Removes the token file and stops the listener. A pending verifier and state are left as they
// are.
void AccountAuth::disconnect() {
  AccountTokenStore::remove(deps_.home);
  server_.stop();
  awaitingCallback_ = false;
  isConnected_ = false;
  changed();
}

}  // namespace brimvale
