#pragma once
// Blocking HTTP(S) requests for the probes and the account login, over
// libcurl. One client keeps one connection cache, so a probe family that
// shares a client reuses its connections from request to request.
//
// The only success is an answer with status exactly 200 whose body is a JSON
// object. Everything else — a network error, a time-out, another status, a
// body that is not a JSON object, a body larger than the cap — is a failure.
// TLS peer and host verification are always on; redirects are not followed
// unless a request asks for it (public downloads only, see followRedirects).
// Error texts name the kind of failure only: never a header, a body or a URL
// query, so no token can reach them.
//
// Requests are serialised per client: a second thread calling perform waits
// for the first exchange to finish.
//
// Every request names the program: "User-Agent: Brimvale/<version>" (a
// request's own User-Agent header would take its place).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/time_util.h"

namespace brimvale {

// "Brimvale/<version>", the User-Agent of every request.
std::string userAgent();

// How long a Retry-After header asks to wait: delay-seconds ("120") or an
// HTTP date ("Wed, 21 Oct 2026 07:28:00 GMT", also the obsolete forms),
// counted from now; a date in the past is no wait. Nothing for anything
// else. The value is as sent, however long: callers cap it.
std::optional<std::chrono::seconds> parseRetryAfter(std::string_view value, Time now);

struct HttpRequest {
  enum class Method { get, post };
  Method method = Method::get;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // sent with post
  // Follow up to five redirects, never from https down to plain http. Only for
  // requests that carry no credentials: release hosts answer a download with a
  // redirect to their storage host.
  bool followRedirects = false;

  static HttpRequest get(std::string url) { return {Method::get, std::move(url), {}, {}}; }
  static HttpRequest post(std::string url, std::string body) {
    return {Method::post, std::move(url), {}, std::move(body)};
  }
  HttpRequest& header(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
  }
};

struct HttpLimits {
  // Connecting, and any stretch without a byte moving, may take this long.
  std::chrono::milliseconds requestTimeout{8000};
  // The whole exchange never takes longer than this.
  std::chrono::milliseconds wait{10000};
  // Answers larger than this are failures; the transfer is aborted as soon
  // as the size is known to exceed it.
  std::size_t maxBodyBytes = std::size_t{4} << 20;
};

// The raw body of a status-200 answer.
struct HttpBody {
  long status = 0;         // 0 when no answer arrived
  std::string body;        // set on success
  std::string error;       // empty on success
  std::string retryAfter;  // the answer's Retry-After header, trimmed; may be empty
  bool ok() const { return error.empty(); }
};

struct HttpDownloadOptions {
  // A body longer than this is refused; the transfer stops as soon as the
  // announced or received size exceeds it.
  std::uint64_t maxBytes = std::uint64_t{512} << 20;
  // The whole transfer never takes longer than this (the client's request
  // time-out still bounds every stretch without a byte moving).
  std::chrono::milliseconds wait{std::chrono::hours(1)};
  // Called on the calling thread whenever more bytes arrived: bytes so far and
  // the announced total (0 when unknown).
  std::function<void(std::uint64_t received, std::uint64_t total)> progress;
  // Polled on the calling thread while the transfer runs (at least once a
  // second); true stops it.
  std::function<bool()> cancelled;
};

struct HttpDownload {
  long status = 0;
  std::uint64_t bytes = 0;  // written to the file
  bool tooLarge = false;    // refused because of maxBytes
  std::string error;        // empty on success
  bool ok() const { return error.empty(); }
};

struct HttpResult {
  long status = 0;                       // 0 when no answer arrived
  std::optional<nlohmann::json> object;  // set exactly on success
  std::string error;                     // empty on success
  std::string retryAfter;                // the answer's Retry-After header; may be empty
  bool ok() const { return object.has_value(); }
};

class HttpClient {
 public:
  explicit HttpClient(HttpLimits limits = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  HttpResult perform(const HttpRequest& request);
  // The body of a status-200 answer as it came, whatever it holds (up to the
  // body cap); any other answer is a failure with its status.
  HttpBody fetchBody(const HttpRequest& request);
  // Streams the body of a status-200 answer into the open file fd (written
  // from its current offset). On failure the file may hold a part of the body.
  HttpDownload download(const HttpRequest& request, int fd, const HttpDownloadOptions& options);
  // The JSON object of a successful exchange, or nothing.
  std::optional<nlohmann::json> fetchObject(const HttpRequest& request) {
    return perform(request).object;
  }

  const HttpLimits& limits() const { return limits_; }

 private:
  struct Impl;
  struct Sink;
  // One exchange; the body goes to sink. Fills status and error, and the
  // Retry-After header into sink.
  void exchange(const HttpRequest& request, Sink& sink, std::chrono::milliseconds wait,
                std::uint64_t maxBytes, long& status, std::string& error);
  HttpLimits limits_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace brimvale
