/*
 * Resolves a reference against a base address, or parses a standalone address, with libcurl's URL
 * API. The full normalised text comes back only when the final scheme is http or https. Both
 * functions refuse references containing spaces or control bytes before parsing.
 */
#include "net/url_resolve.h"

#include <curl/curl.h>

#include <memory>

namespace brimvale {

namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

std::optional<std::string> fullText(CURLU* url) {
  char* scheme = nullptr;
  if (curl_url_get(url, CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return std::nullopt;
  const std::string s = scheme;
  curl_free(scheme);
  if (s != "http" && s != "https") return std::nullopt;
  char* text = nullptr;
  if (curl_url_get(url, CURLUPART_URL, &text, 0) != CURLUE_OK) return std::nullopt;
  std::string result = text;
  curl_free(text);
  return result;
}

bool hasControlOrSpace(const std::string& text) {
  for (unsigned char c : text) {
    if (c <= 0x20 || c == 0x7f) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> resolveURL(const std::string& base, const std::string& reference) {
  // Only the reference is screened for spaces and control bytes; the base goes to libcurl
  // unscreened.
  if (reference.empty() || hasControlOrSpace(reference)) return std::nullopt;
  UrlHandle url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  // With a URL already set, a relative reference is resolved against it.
  if (curl_url_set(url.get(), CURLUPART_URL, reference.c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  return fullText(url.get());
}

std::optional<std::string> absoluteURL(const std::string& reference) {
  if (reference.empty() || hasControlOrSpace(reference)) return std::nullopt;
  UrlHandle url(curl_url());
  // With flags 0 and no base set, libcurl guesses no scheme, so a relative reference fails here.
  if (!url || curl_url_set(url.get(), CURLUPART_URL, reference.c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  return fullText(url.get());
}

}  // namespace brimvale
