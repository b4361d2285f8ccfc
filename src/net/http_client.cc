/*
 * Runs blocking HTTP exchanges over one lazily created libcurl easy handle per client, with a
 * mutex so that exchanges never overlap. perform, fetchBody and download each build a Sink that
 * says where body bytes go, then call exchange. exchange resets the handle, sets every option
 * afresh and runs the transfer. The callbacks onHeader, onBody and onProgress share a Transfer
 * record on the stack and abort by setting flags in it; exchange then turns those flags and the
 * libcurl code into a single error text. parseRetryAfter turns the captured Retry-After text into
 * a wait.
 */
#include "net/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include "platform/atomic_file.h"

namespace brimvale {

namespace {

using SteadyClock = std::chrono::steady_clock;

void globalInit() {
  static std::once_flag once;
  // libcurl's global initialisation runs once per process, however many clients are built or on
  // whichever threads.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Loopback hosts never go through a proxy from the environment; the
// environment's own exceptions are kept.
std::string noProxyList() {
  std::string list;
  for (const char* name : {"no_proxy", "NO_PROXY"}) {
    if (const char* value = std::getenv(name); value && *value) {
      list = value;
      break;
    }
  }
  if (list == "*") return list;
  if (!list.empty()) list += ",";
  return list + "localhost,127.0.0.1,::1";
}

bool safeHeaderText(const std::string& text) {
  // The explicit length of 3 puts the NUL byte into the searched set; a plain literal would end
  // before it.
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

// Per-exchange state shared by the libcurl callbacks. The flags record why a callback aborted, and
// lastDown, lastUp and lastMove track when bytes last moved in either direction.
struct Transfer {
  CURL* handle = nullptr;
  std::uint64_t maxBody = 0;
  std::chrono::milliseconds idleLimit{0};
  std::uint64_t received = 0;
  std::function<bool(const char*, std::size_t)> write;  // false: a write failed
  const std::function<void(std::uint64_t, std::uint64_t)>* progress = nullptr;
  const std::function<bool()>* cancelled = nullptr;
  bool tooLarge = false;
  bool wrongStatus = false;
  bool stopped = false;
  bool writeFailed = false;
  bool idle = false;
  curl_off_t lastDown = -1;
  curl_off_t lastUp = -1;
  SteadyClock::time_point lastMove = SteadyClock::now();
};

// Keeps the Retry-After of the last answer (a redirect's answer comes first).
size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* retryAfter = static_cast<std::string*>(user);
  const size_t bytes = size * count;
  std::string_view line(data, bytes);
  // Each status line starts a new answer, so only the Retry-After of the final answer after
  // redirects survives.
  if (line.rfind("HTTP/", 0) == 0) {
    retryAfter->clear();
    return bytes;
  }
  constexpr std::string_view kName = "retry-after:";
  if (line.size() < kName.size()) return bytes;
  // Header names are case-insensitive, so the name is compared byte by byte after lower-casing.
  for (size_t i = 0; i < kName.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(line[i])) != kName[i]) return bytes;
  }
  line.remove_prefix(kName.size());
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front())))
    line.remove_prefix(1);
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
    line.remove_suffix(1);
  // A sane value is a short number or date; anything longer is ignored.
  if (line.size() <= 64) retryAfter->assign(line);
  return bytes;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  long status = 0;
  // The status is checked on every chunk. Returning fewer bytes than offered makes libcurl abort
  // the transfer with a write error, which exchange then reports through the flag set here.
  curl_easy_getinfo(t->handle, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) {
    // Nobody reads the body of a failed answer; stop receiving it.
    t->wrongStatus = true;
    return 0;
  }
  // received never exceeds maxBody, so this subtraction cannot wrap. For example, with a cap of
  // 100, 90 bytes already received and a 20-byte chunk, 20 > 10 aborts.
  if (bytes > t->maxBody - t->received) {
    t->tooLarge = true;
    return 0;
  }
  if (!t->write(data, bytes)) {
    t->writeFailed = true;
    return 0;
  }
  t->received += bytes;
  return bytes;
}

int onProgress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
  auto* t = static_cast<Transfer*>(user);
  // Cancellation is polled first, so it wins even while bytes are still moving.
  if (t->cancelled && *t->cancelled && (*t->cancelled)()) {
    t->stopped = true;
    return 1;
  }
  const auto now = SteadyClock::now();
  // The first call always counts as movement because lastDown and lastUp start at -1. Upload
  // movement resets the idle clock but does not trigger a progress report.
  if (dlnow != t->lastDown || ulnow != t->lastUp) {
    const bool more = dlnow != t->lastDown;
    t->lastDown = dlnow;
    t->lastUp = ulnow;
    t->lastMove = now;
    if (more && t->progress && *t->progress && dlnow > 0) {
      (*t->progress)(static_cast<std::uint64_t>(dlnow),
                     dltotal > 0 ? static_cast<std::uint64_t>(dltotal) : 0);
    }
    return 0;
  }
  // With the default requestTimeout of 8000 ms, more than 8 s without a byte moving in either
  // direction aborts the transfer.
  if (now - t->lastMove > t->idleLimit) {
    t->idle = true;
    return 1;
  }
  return 0;
}

}  // namespace

std::optional<std::chrono::seconds> parseRetryAfter(std::string_view value, Time now) {
  if (value.empty() || value.size() > 64) return std::nullopt;
  // Ten digits always fit in a long long for stoll. Longer runs of digits are capped at
  // 3,000,000,000 seconds (about 95 years) instead of being parsed.
  if (std::all_of(value.begin(), value.end(),
                  [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
    // More digits than any wait anyone means: a century is as good as forever.
    if (value.size() > 10) return std::chrono::seconds(3'000'000'000);
    return std::chrono::seconds(std::stoll(std::string(value)));
  }
  // libcurl reads the three date forms HTTP allows.
  const time_t at = curl_getdate(std::string(value).c_str(), nullptr);
  // curl_getdate returns -1 for text it cannot read as a date.
  if (at == -1) return std::nullopt;
  // In whole seconds: a date far ahead must not overflow the clock's ticks.
  const time_t from = Clock::to_time_t(now);
  // Both values are whole seconds since the epoch. A date at or before now gives a wait of zero.
  return std::chrono::seconds(at > from ? static_cast<long long>(at) - from : 0);
}

// The handle is created on first use and reused, so its connection cache lasts as long as the
// client. The no-proxy list is read from the environment once, when the client is built.
struct HttpClient::Impl {
  std::mutex mutex;
  CURL* handle = nullptr;
  std::string noProxy = noProxyList();
};

// Global libcurl initialisation must come before any handle is created in exchange.
HttpClient::HttpClient(HttpLimits limits) : limits_(limits), impl_(std::make_unique<Impl>()) {
  globalInit();
}

HttpClient::~HttpClient() {
  if (impl_->handle) curl_easy_cleanup(impl_->handle);
}

// Describes where one exchange delivers its body. exchange fills in tooLarge and retryAfter for
// the caller to read afterwards.
struct HttpClient::Sink {
  std::function<bool(const char*, std::size_t)> write;
  const std::function<void(std::uint64_t, std::uint64_t)>* progress = nullptr;
  const std::function<bool()>* cancelled = nullptr;
  bool tooLarge = false;
  std::string retryAfter;
};

HttpResult HttpClient::perform(const HttpRequest& request) {
  HttpResult result;
  HttpBody body = fetchBody(request);
  result.status = body.status;
  result.retryAfter = std::move(body.retryAfter);
  if (!body.ok()) {
    result.error = std::move(body.error);
    return result;
  }
  // An empty or non-JSON body is discarded here rather than throwing, and a valid JSON array still
  // fails the object check.
  auto parsed = nlohmann::json::parse(body.body, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    result.error = "answer is not a JSON object";
    return result;
  }
  result.object = std::move(parsed);
  return result;
}

HttpBody HttpClient::fetchBody(const HttpRequest& request) {
  HttpBody result;
  Sink sink;
  // The body accumulates in memory; exchange's maxBytes bounds how large it can grow.
  sink.write = [&result](const char* data, std::size_t bytes) {
    result.body.append(data, bytes);
    return true;
  };
  exchange(request, sink, limits_.wait, limits_.maxBodyBytes, result.status, result.error);
  result.retryAfter = std::move(sink.retryAfter);
  // A failed exchange may have delivered part of a body before aborting, so any partial body is
  // dropped.
  if (!result.error.empty()) result.body.clear();
  return result;
}

HttpDownload HttpClient::download(const HttpRequest& request, int fd,
                                  const HttpDownloadOptions& options) {
  HttpDownload result;
  Sink sink;
  // A failed write makes onBody abort the transfer. bytes counts only data that writeAll has
  // confirmed.
  sink.write = [fd, &result](const char* data, std::size_t bytes) {
    if (!writeAll(fd, std::string_view(data, bytes))) return false;
    result.bytes += bytes;
    return true;
  };
  sink.progress = &options.progress;
  sink.cancelled = &options.cancelled;
  exchange(request, sink, options.wait, options.maxBytes, result.status, result.error);
  result.tooLarge = sink.tooLarge;
  return result;
}

void HttpClient::exchange(const HttpRequest& request, Sink& sink, std::chrono::milliseconds wait,
                          std::uint64_t maxBytes, long& status, std::string& error) {
  // Headers are checked before the lock is taken, so a refused request never waits on the mutex or
  // touches the handle.
  for (const auto& [name, value] : request.headers) {
    if (!safeHeaderText(name) || !safeHeaderText(value)) {
      error = "request refused: a header holds a line break";
      return;
    }
  }

  std::lock_guard lock(impl_->mutex);
  if (!impl_->handle) impl_->handle = curl_easy_init();
  CURL* h = impl_->handle;
  if (!h) {
    error = "HTTP client unavailable";
    return;
  }
  // Every exchange starts from clean options; the connection cache stays.
  curl_easy_reset(h);

  Transfer transfer;
  transfer.handle = h;
  transfer.maxBody = maxBytes;
  transfer.idleLimit = limits_.requestTimeout;
  // The write function is copied into the Transfer, while progress and cancelled stay pointers
  // into the caller's options, which outlive this call.
  transfer.write = sink.write;
  transfer.progress = sink.progress;
  transfer.cancelled = sink.cancelled;

  curl_slist* headers = nullptr;
  for (const auto& [name, value] : request.headers) {
    headers = curl_slist_append(headers, (name + ": " + value).c_str());
  }
  // No "Expect: 100-continue" round trip for larger bodies.
  headers = curl_slist_append(headers, "Expect:");

  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
#if LIBCURL_VERSION_NUM >= 0x075500
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
#else
  curl_easy_setopt(h, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // The User-Agent string is built once per process and lives statically, because libcurl may keep
  // the pointer passed to it.
  static const std::string agent = userAgent();
  curl_easy_setopt(h, CURLOPT_USERAGENT, agent.c_str());
  // The header callback appends only after a reset, so any value left from a previous exchange on
  // this Sink is cleared first.
  sink.retryAfter.clear();
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &sink.retryAfter);
  if (request.followRedirects) {
    // Never downgrade: from an https address only https redirects are taken.
    const bool secure = request.url.rfind("https:", 0) == 0;
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
#if LIBCURL_VERSION_NUM >= 0x075500
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
#else
    curl_easy_setopt(
        h, CURLOPT_REDIR_PROTOCOLS,
        static_cast<long>(secure ? CURLPROTO_HTTPS : CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
  } else {
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  }
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_NOPROXY, impl_->noProxy.c_str());
  // requestTimeout bounds both connecting and, through onProgress, each idle stretch; wait bounds
  // the whole exchange.
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits_.requestTimeout.count()));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(wait.count()));
  // When the server announces a length above the cap, libcurl refuses before any body arrives.
  // Bodies of unknown length are caught by the check in onBody.
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBytes));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  // The progress callback runs only with NOPROGRESS off, and it carries both cancellation and idle
  // detection.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
  if (request.method == HttpRequest::Method::post) {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    // libcurl does not copy POSTFIELDS, so request.body must stay alive and unchanged until
    // curl_easy_perform returns.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
  } else {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  }

  const CURLcode code = curl_easy_perform(h);
  // The status stays 0 when no answer arrived, for example after a connection failure.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  // The options point into this frame; drop them before it goes.
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, nullptr);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, nullptr);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, nullptr);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, nullptr);
  curl_slist_free_all(headers);

  // The flags are checked before the libcurl code, because every callback abort appears as a
  // generic write or callback error there. Too large is checked first, so a capped body reports
  // its size, not a status.
  if (transfer.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
    sink.tooLarge = true;
    error = "answer larger than " + std::to_string(maxBytes) + " bytes";
    return;
  }
  // A non-200 answer with no body never reaches onBody, so the CURLE_OK case catches it here.
  if (transfer.wrongStatus || (code == CURLE_OK && status != 200)) {
    error = "HTTP status " + std::to_string(status);
    return;
  }
  if (transfer.stopped) {
    error = "cancelled";
    return;
  }
  if (transfer.writeFailed) {
    error = "could not write the answer to disk";
    return;
  }
  if (transfer.idle) {
    error = "no data within the request time-out";
    return;
  }
  // Only libcurl's own description is used, and it holds no URL, header or body text.
  if (code != CURLE_OK) {
    error = curl_easy_strerror(code);
    return;
  }
}

}  // namespace brimvale
