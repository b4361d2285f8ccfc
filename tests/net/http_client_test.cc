/*
 * Exercises the HTTP client against a local test server, covering status and JSON rules,
 * connection reuse, size and time bounds, header checks, redirects, streamed downloads, the
 * `User-Agent` header and the reading of `Retry-After`. Most tests register routes on the server,
 * start it, and send requests through one client built with short limits. `perform` returns a
 * result with `status`, `error`, `ok()` and either the parsed object or the body; `fetchObject`
 * and `fetchBody` are the forms used when only success matters. Several tests also read back the
 * requests the server saw, which proves what was or was not sent.
 */
#include "net/http_client.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "platform/atomic_file.h"
#include "support/loopback_server.h"
#include "support/test_env.h"

namespace brimvale {
namespace {

using namespace std::chrono_literals;

// A recognisable secret, so tests can search the error text and prove the token never appears in
// it.
constexpr const char* kToken = "sk-secret-token-4711";

// Short limits so the bounded cases stay quick.
HttpLimits shortLimits() { return HttpLimits{300ms, 800ms, std::size_t{4} << 20}; }

TEST(HttpClientTest, OnlyStatus200WithAJSONObjectIsASuccess) {
  struct Case {
    int status;
    std::string body;
    bool ok;
  };
  // Each case's position in the table is also its route number. A success needs status 200 and a
  // JSON object; arrays, `null`, numbers, bad or empty text, and any other status all fail.
  const std::vector<Case> cases = {
      {200, R"({"a":1})", true},   {200, "{}", true},          {200, "[1,2]", false},
      {200, "null", false},        {200, "42", false},         {200, "not json", false},
      {200, "", false},            {201, R"({"a":1})", false}, {204, "", false},
      {401, R"({"a":1})", false},  {500, R"({"a":1})", false}, {302, R"({"a":1})", false},
  };
  test::LoopbackServer server;
  server.server().Get(R"(/case/(\d+))", [&](const httplib::Request& request, httplib::Response& response) {
    // `at` throws rather than reading past the table if a route number is out of range.
    const Case& c = cases.at(std::stoul(request.matches[1]));
    response.status = c.status;
    // Case 302 points at case 0, which would succeed. Redirects are not followed by default, so
    // the result stays 302 and counts as a failure.
    if (c.status == 302) response.set_header("Location", "/case/0");
    response.set_content(c.body, "application/json");
  });
  server.start();
  HttpClient client(shortLimits());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto result = client.perform(HttpRequest::get(server.url() + "/case/" + std::to_string(i)));
    EXPECT_EQ(result.ok(), cases[i].ok) << "case " << i << ": " << result.error;
    EXPECT_EQ(result.status, cases[i].status) << "case " << i;
    // The error text is empty exactly when the call succeeded.
    EXPECT_EQ(result.error.empty(), cases[i].ok) << "case " << i;
    if (cases[i].ok) {
      EXPECT_EQ(*result.object, nlohmann::json::parse(cases[i].body));
    }
  }
}

TEST(HttpClientTest, SendsMethodHeadersAndBodyAndReusesItsConnection) {
  test::LoopbackServer server;
  // Handlers may run on server threads, so the set of peers is guarded by the mutex.
  std::set<std::string> peers;
  std::mutex mutex;
  server.server().Post("/echo", [&](const httplib::Request& request, httplib::Response& response) {
    {
      std::lock_guard lock(mutex);
      // The remote address and port identify the TCP connection. Three requests that all arrive
      // from one port show that a single connection was kept open and reused.
      peers.insert(request.remote_addr + ":" + std::to_string(request.remote_port));
    }
    response.set_content(nlohmann::json{{"body", request.body},
                                        {"auth", request.get_header_value("Authorization")},
                                        {"type", request.get_header_value("Content-Type")}}
                             .dump(),
                         "application/json");
  });
  server.start();
  HttpClient client(shortLimits());
  for (int i = 0; i < 3; ++i) {
    auto request = HttpRequest::post(server.url() + "/echo", "{\"n\":" + std::to_string(i) + "}");
    request.header("Authorization", "Bearer abc").header("Content-Type", "application/json");
    const auto object = client.fetchObject(request);
    ASSERT_TRUE(object);
    EXPECT_EQ((*object)["body"], "{\"n\":" + std::to_string(i) + "}");
    EXPECT_EQ((*object)["auth"], "Bearer abc");
    EXPECT_EQ((*object)["type"], "application/json");
  }
  // One client, one connection: the same client port every time.
  EXPECT_EQ(peers.size(), 1u);
}

// A server that never answers, one that drips a byte at a time, and ones that
// send 100 MiB (with and without a length up front): each ends as a failure
// within the client's limits, and the large answers are cut off early rather
// than read whole.
TEST(HttpClientTest, HostileServersAreBoundedFailuresAndNoTokenReachesTheErrorText) {
  // 100 MiB is 104857600 bytes, far above the 4 MiB cap of `shortLimits`.
  constexpr std::size_t kHuge = std::size_t{100} << 20;
  // These are atomic because server threads add to them while the test thread reads them after
  // `stop`.
  std::atomic<std::size_t> sentChunked{0}, sentSized{0};
  test::LoopbackServer server;
  server.server().Get("/silent", [&](const httplib::Request&, httplib::Response& response) {
    server.held();
    response.set_content("{}", "application/json");
  });
  server.server().Get("/drip", [&](const httplib::Request&, httplib::Response& response) {
    // The provider sends one space every 50 ms until the server is released, so the answer never
    // finishes within the client's limits.
    response.set_chunked_content_provider("application/json", [&](size_t, httplib::DataSink& sink) {
      if (server.released()) {
        sink.done();
        return true;
      }
      std::this_thread::sleep_for(50ms);
      return sink.write(" ", 1);
    });
  });
  server.server().Get("/huge-chunked", [&](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider("application/json", [&](size_t offset, httplib::DataSink& sink) {
      // Blocks of 65536 spaces. When the client hangs up, `sink.write` fails and returning false
      // ends the provider early.
      static const std::string block(1 << 16, ' ');
      if (offset >= kHuge) {
        sink.done();
        return true;
      }
      if (!sink.write(block.data(), block.size())) return false;
      sentChunked += block.size();
      return true;
    });
  });
  server.server().Get("/huge-sized", [&](const httplib::Request&, httplib::Response& response) {
    // Here the full length is declared up front, so the client sees the large size before any of
    // the body arrives.
    response.set_content_provider(kHuge, "application/json",
                                  [&](size_t offset, size_t length, httplib::DataSink& sink) {
                                    static const std::string block(1 << 16, ' ');
                                    const size_t n = std::min(length, block.size());
                                    (void)offset;
                                    if (!sink.write(block.data(), n)) return false;
                                    sentSized += n;
                                    return true;
                                  });
  });
  server.server().Get("/unauthorised", [&](const httplib::Request& request, httplib::Response& response) {
    response.status = 401;
    // The body echoes the `Authorization` header. If the client ever copied the body into its
    // error text, the token would leak and the check below would catch it.
    response.set_content(R"({"error":"bad token )" + request.get_header_value("Authorization") + "\"}",
                         "application/json");
  });
  server.start();

  HttpClient client(shortLimits());
  for (const char* path : {"/silent", "/drip", "/huge-chunked", "/huge-sized", "/unauthorised"}) {
    // The query `q=1` checks that the error text leaves out the URL's query as well as the token.
    auto request = HttpRequest::get(server.url() + path + std::string("?q=1"));
    request.header("Authorization", std::string("Bearer ") + kToken);
    const auto result = client.perform(request);
    EXPECT_FALSE(result.ok()) << path;
    EXPECT_FALSE(result.error.empty()) << path;
    EXPECT_EQ(result.error.find(kToken), std::string::npos) << path << ": " << result.error;
    EXPECT_EQ(result.error.find("q=1"), std::string::npos) << path << ": " << result.error;
  }
  // The server is stopped before the counters are read, so no handler is still adding to them.
  server.stop();
  // 32 MiB (33554432 bytes) allows for buffering beyond the 4 MiB cap while still proving that the
  // client stopped reading long before 100 MiB.
  EXPECT_LT(sentChunked.load(), std::size_t{32} << 20);
  EXPECT_LT(sentSized.load(), std::size_t{32} << 20);
}

TEST(HttpClientTest, AnAnswerJustUnderTheCapIsReadAndOneJustOverIsNot) {
  const std::size_t cap = 4096;
  test::LoopbackServer server;
  server.server().Get(R"(/size/(\d+))", [&](const httplib::Request& request, httplib::Response& response) {
    const std::size_t size = std::stoul(request.matches[1]);
    // The wrapper `{"p":"` plus `"}` adds 8 bytes, so the body is exactly `size` bytes: 4088 x's
    // give 4096. The cap therefore accepts 4096 and refuses 4097.
    std::string body = "{\"p\":\"" + std::string(size - 8, 'x') + "\"}";
    response.set_content(body, "application/json");
  });
  server.start();
  HttpClient client(HttpLimits{300ms, 800ms, cap});
  EXPECT_TRUE(client.fetchObject(HttpRequest::get(server.url() + "/size/" + std::to_string(cap))));
  const auto over = client.perform(HttpRequest::get(server.url() + "/size/" + std::to_string(cap + 1)));
  EXPECT_FALSE(over.ok());
  // The refusal must say the answer was larger than allowed.
  EXPECT_NE(over.error.find("larger"), std::string::npos) << over.error;
}

TEST(HttpClientTest, AHeaderWithALineBreakIsRefusedBeforeAnythingIsSent) {
  test::LoopbackServer server;
  server.server().Get("/", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("{}", "application/json");
  });
  server.start();
  HttpClient client(shortLimits());
  auto request = HttpRequest::get(server.url() + "/");
  // CRLF in a header value would start a second, injected header line.
  request.header("Authorization", "Bearer abc\r\nX-Injected: 1");
  const auto result = client.perform(request);
  EXPECT_FALSE(result.ok());
  EXPECT_EQ(result.error.find("abc"), std::string::npos);
  // The server saw no request at all, so the refusal happened before any connection was used. The
  // error text also leaves out the header's value.
  EXPECT_TRUE(server.seen().empty());
}

TEST(HttpClientTest, ConcurrentCallersOnOneClientAreServedOneAfterAnother) {
  test::LoopbackServer server;
  server.server().Get("/", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(R"({"ok":true})", "application/json");
  });
  server.start();
  HttpClient client(shortLimits());
  std::atomic<int> successes{0};
  std::vector<std::thread> threads;
  // Four threads each make five requests, so 20 successes means no request failed while they all
  // used the same client.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 5; ++i) {
        if (client.fetchObject(HttpRequest::get(server.url() + "/"))) ++successes;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(successes.load(), 20);
}

TEST(HttpClientTest, NoServerAtAllIsAQuietFailure) {
  int port = 0;
  {
    // A server is started and destroyed only to obtain a free port, which then most likely has
    // nothing listening on it.
    test::LoopbackServer probe;
    probe.start();
    port = probe.port();
  }
  HttpClient client(shortLimits());
  const auto result = client.perform(HttpRequest::get("http://127.0.0.1:" + std::to_string(port) + "/"));
  EXPECT_FALSE(result.ok());
  // Status 0 marks a failure where no HTTP answer arrived.
  EXPECT_EQ(result.status, 0);
  EXPECT_FALSE(result.error.empty());
  // Schemes other than http and https are never used.
  EXPECT_FALSE(client.perform(HttpRequest::get("file:///etc/passwd")).ok());
}

TEST(HttpClientTest, RedirectsAreFollowedOnlyWhenAskedAndNeverDownToPlainHTTP) {
  test::LoopbackServer server;
  server.server().Get("/target", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("payload", "text/plain");
  });
  server.server().Get("/moved", [&](const httplib::Request&, httplib::Response& response) {
    // `set_redirect` answers with 302 by default, which is the status expected when redirects are
    // not followed.
    response.set_redirect(server.url() + "/target");
  });
  server.start();
  HttpClient client(shortLimits());

  auto request = HttpRequest::get(server.url() + "/moved");
  // `fetchBody` does not demand JSON, which is why the plain-text target can succeed later.
  const auto notFollowed = client.fetchBody(request);
  EXPECT_EQ(notFollowed.status, 302);
  EXPECT_FALSE(notFollowed.ok());

  request.followRedirects = true;
  const auto followed = client.fetchBody(request);
  ASSERT_TRUE(followed.ok()) << followed.error;
  EXPECT_EQ(followed.body, "payload");

  // The body of a 200 answer comes as it is, JSON or not.
  EXPECT_EQ(client.fetchBody(HttpRequest::get(server.url() + "/target")).body, "payload");
}

TEST(HttpClientTest, ADownloadStreamsToTheFileReportsProgressAndStopsAtItsCap) {
  // 300000 bytes of `i * 31` truncated to a byte, so any reordered or dropped chunk changes the
  // file.
  const std::string body = [] {
    std::string b(300000, '\0');
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>(i * 31);
    return b;
  }();
  test::LoopbackServer server;
  server.server().Get("/file", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(body, "application/octet-stream");
  });
  server.server().Get("/endless", [](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider("application/octet-stream",
                                          [](size_t, httplib::DataSink& sink) {
                                            static const std::string zeros(16384, '\0');
                                            return sink.write(zeros.data(), zeros.size());
                                          });
  });
  server.start();
  test::TempDir dir;
  HttpClient client(shortLimits());

  const std::string path = dir / "download";
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;
  HttpDownloadOptions options;
  options.progress = [&](std::uint64_t received, std::uint64_t total) {
    seen.emplace_back(received, total);
  };
  const auto result = client.download(HttpRequest::get(server.url() + "/file"), fd, options);
  ::close(fd);
  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_EQ(result.bytes, body.size());
  EXPECT_EQ(readWholeFile(path), body);
  ASSERT_FALSE(seen.empty());
  // The last progress call must report both received and total as the full size, which the route
  // knows from its fixed content.
  EXPECT_EQ(seen.back(), (std::pair<std::uint64_t, std::uint64_t>{body.size(), body.size()}));

  fd = ::open(path.c_str(), O_WRONLY | O_TRUNC, 0600);
  // The endless route sends 16384-byte chunks of zeros forever. The cap of 100000 must end the
  // download as too large, having written at most that many bytes.
  options.maxBytes = 100000;
  const auto capped = client.download(HttpRequest::get(server.url() + "/endless"), fd, options);
  ::close(fd);
  EXPECT_TRUE(capped.tooLarge);
  EXPECT_FALSE(capped.ok());
  EXPECT_LE(capped.bytes, 100000u);

  // A download asked to stop ends early without reaching the cap.
  fd = ::open(path.c_str(), O_WRONLY | O_TRUNC, 0600);
  // 1 << 40 is 1 TiB, so the cap cannot be what stops this download; only the `cancelled` callback
  // can.
  options.maxBytes = std::uint64_t{1} << 40;
  options.cancelled = [&] { return seen.size() > 3; };
  const auto stopped = client.download(HttpRequest::get(server.url() + "/endless"), fd, options);
  ::close(fd);
  // A cancelled download reports exactly "cancelled" and is not marked as too large.
  EXPECT_EQ(stopped.error, "cancelled");
  EXPECT_FALSE(stopped.tooLarge);
}

}  // namespace
}  // namespace brimvale

namespace brimvale {
namespace {

TEST(HttpClientTest, EveryRequestNamesTheProgramAndA429CarriesItsRetryAfter) {
  test::LoopbackServer server;
  server.server().Get("/busy", [](const httplib::Request&, httplib::Response& response) {
    response.status = 429;
    // The padded value comes back trimmed to "600".
    response.set_header("Retry-After", "  600 ");
    response.set_content(R"({"error":"slow down"})", "application/json");
  });
  server.server().Get("/moved", [](const httplib::Request&, httplib::Response& response) {
    response.status = 302;
    // This `Retry-After` belongs to the redirect. The followed result must show the final answer's
    // empty value instead.
    response.set_header("Retry-After", "5");
    response.set_header("Location", "/ok");
  });
  server.server().Get("/ok", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("{}", "application/json");
  });
  server.server().Post("/token", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("{}", "application/json");
  });
  server.start();
  test::TempDir dir;
  HttpClient client(shortLimits());

  const HttpResult busy = client.perform(HttpRequest::get(server.url() + "/busy"));
  EXPECT_EQ(busy.status, 429);
  EXPECT_FALSE(busy.ok());
  EXPECT_EQ(busy.retryAfter, "600");
  // A redirect's own header is not the final answer's.
  auto moved = HttpRequest::get(server.url() + "/moved");
  moved.followRedirects = true;
  const HttpResult followed = client.perform(moved);
  EXPECT_TRUE(followed.ok());
  EXPECT_EQ(followed.retryAfter, "");
  EXPECT_TRUE(client.perform(HttpRequest::post(server.url() + "/token", "a=b")).ok());
  const int fd = ::open((dir / "file").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(client.download(HttpRequest::get(server.url() + "/ok"), fd, {}).ok());
  ::close(fd);

  // The five requests are: busy, moved, the `/ok` it leads to, the POST, and the download. Each
  // one, whatever its method or route, must carry the same `User-Agent`.
  const auto seen = server.seen(5);
  ASSERT_EQ(seen.size(), 5u);
  // The agent must begin with the program name and a slash, with something more after it.
  EXPECT_EQ(userAgent().rfind("Brimvale/", 0), 0u);
  EXPECT_GT(userAgent().size(), std::string("Brimvale/").size());
  for (const auto& request : seen) EXPECT_EQ(request.header("User-Agent"), userAgent()) << request.path;
}

TEST(HttpClientTest, RetryAfterIsReadAsSecondsOrAsAnHTTPDate) {
  // A fixed now makes each date form a known number of seconds away.
  const Time now = *parseISO8601("2026-10-21T07:20:00Z");
  struct Case {
    const char* value;
    std::optional<std::chrono::seconds> wait;
  };
  // A date eight minutes after now gives 480 s, and a date already past gives 0. Plain seconds
  // beyond range are clamped to 3'000'000'000 s, while the far-future date gives its full distance
  // from now without that clamp. Empty, negative, fractional, worded or suffixed values give no
  // wait at all.
  const Case cases[] = {
      {"120", 120s},
      {"0", 0s},
      {"Wed, 21 Oct 2026 07:28:00 GMT", 480s},     // the preferred date form
      {"Wednesday, 21-Oct-26 07:30:00 GMT", 600s},  // the obsolete forms
      {"Wed Oct 21 07:21:00 2026", 60s},
      {"Wed, 21 Oct 2026 07:00:00 GMT", 0s},  // already past
      {"99999999999999999999", 3'000'000'000s},
      {"Fri, 31 Dec 9999 23:59:59 GMT", 253402300799s - 1792567200s},
      {"", std::nullopt},
      {"-5", std::nullopt},
      {"1.5", std::nullopt},
      {"soon", std::nullopt},
      {"120 seconds", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parseRetryAfter(c.value, now), c.wait) << c.value;
}

}  // namespace
}  // namespace brimvale
