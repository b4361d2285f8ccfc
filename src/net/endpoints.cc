/*
 * Checks and normalises base URLs, and builds an Endpoints value from the defaults plus the
 * overrides in a JSON file. fromEnvironment looks up the file path. fromFile parses the file and
 * maps each known key to its member through a table of member pointers. Each value must pass
 * baseURL, which splits off the scheme, then the authority and its port, then the path, and
 * validates each part. Every rejected file or member produces one message on the given stream and
 * leaves the default in place.
 */
#include "net/endpoints.h"

#include <cctype>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "platform/atomic_file.h"

namespace brimvale {

namespace {

// Accepts one to five ASCII digits with a value from 1 to 65535. The length cap also keeps the
// running value far from overflow. For example, "08080" gives 8080 and passes, while "0" and
// "65536" fail.
bool validPort(std::string_view port) {
  if (port.empty() || port.size() > 5) return false;
  long value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value >= 1 && value <= 65535;
}

bool validHost(std::string_view host) {
  if (host.empty()) return false;
  // A bracketed literal needs at least one character inside and may hold only hex digits, ':' and
  // '.'. An unbracketed host may hold only letters, digits, '-', '.' and '_', so a stray ':' makes
  // it fail.
  if (host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') return false;
    for (char c : host.substr(1, host.size() - 2)) {
      if (!(std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.')) return false;
    }
    return true;
  }
  for (char c : host) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_')) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> Endpoints::baseURL(const std::string& text) {
  std::string_view rest;
  std::string_view scheme;
  for (std::string_view candidate : {"https://", "http://"}) {
    if (text.rfind(candidate, 0) == 0) {
      scheme = candidate;
      rest = std::string_view(text).substr(candidate.size());
      break;
    }
  }
  if (scheme.empty()) return std::nullopt;
  // These characters are refused anywhere after the scheme: a query, a fragment, user information
  // or a backslash would change how the base is joined with the paths appended to it.
  for (char c : rest) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7f || c == '?' || c == '#' || c == '@' || c == '\\') return std::nullopt;
  }
  const std::size_t slash = rest.find('/');
  const std::string_view authority = rest.substr(0, slash);
  std::string_view path = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);

  std::string_view host = authority;
  const std::size_t bracket = authority.rfind(']');
  const std::size_t colon = authority.rfind(':');
  // A colon after the last ']' is taken to start the port, so "[::1]:8080" splits into a host and
  // a port while "[::1]" stays whole. For "a:b:80" the host "a:b" is then refused by validHost.
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    if (!validPort(authority.substr(colon + 1))) return std::nullopt;
    host = authority.substr(0, colon);
  }
  if (!validHost(host)) return std::nullopt;
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return std::string(scheme) + std::string(authority) + std::string(path);
}

Endpoints Endpoints::fromFile(const std::string& path, std::ostream& errors) {
  Endpoints endpoints;
  const auto text = readBoundedFile(path);
  if (!text) {
    errors << "BRIMVALE_ENDPOINTS: cannot read " << path << "; using the default services\n";
    return endpoints;
  }
  // The parse runs without exceptions. A syntax error yields a discarded value instead of
  // throwing.
  const auto document = nlohmann::json::parse(*text, nullptr, false);
  if (document.is_discarded() || !document.is_object()) {
    errors << "BRIMVALE_ENDPOINTS: " << path
           << " is not a JSON object; using the default services\n";
    return endpoints;
  }
  const std::pair<const char*, std::string Endpoints::*> members[] = {
      {"anthropicAPI", &Endpoints::anthropicAPI},
      {"claudeWeb", &Endpoints::claudeWeb},
      {"anthropicConsole", &Endpoints::anthropicConsole},
      {"cursorAPI", &Endpoints::cursorAPI},
      {"grokAPI", &Endpoints::grokAPI},
      {"updateFeed", &Endpoints::updateFeed},
      {"githubAPI", &Endpoints::githubAPI},
  };
  for (const auto& [name, value] : document.items()) {
    std::string Endpoints::*field = nullptr;
    for (const auto& [known, member] : members) {
      // A key that matches no table entry leaves field null and is reported as unknown.
      if (name == known) field = member;
    }
    if (!field) {
      errors << "BRIMVALE_ENDPOINTS: unknown member \"" << name << "\" ignored\n";
      continue;
    }
    std::optional<std::string> base;
    // A value that is not a JSON string never reaches baseURL and is reported as not a base URL.
    if (value.is_string()) base = baseURL(value.get<std::string>());
    if (!base) {
      errors << "BRIMVALE_ENDPOINTS: \"" << name
             << "\" is not a base URL (http or https, host, optional port); default kept\n";
      continue;
    }
    endpoints.*field = *base;
  }
  return endpoints;
}

Endpoints Endpoints::fromEnvironment(std::ostream& errors) {
  const char* path = std::getenv("BRIMVALE_ENDPOINTS");
  // An empty variable counts as unset, so no message is written.
  if (!path || !*path) return Endpoints{};
  return fromFile(path, errors);
}

Endpoints Endpoints::fromEnvironment() { return fromEnvironment(std::cerr); }

}  // namespace brimvale
