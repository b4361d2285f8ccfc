#pragma once
// What became of a probe's requests, so that whoever runs the probes can
// pace the next ones: an answer, a refusal of the credentials, a provider
// asking us to wait (429, or 5xx with or without Retry-After), or no usable
// answer at all.

#include <chrono>
#include <concepts>
#include <optional>
#include <utility>

#include "model/time_util.h"

namespace brimvale {

struct HttpResult;

struct ProbeOutcome {
  enum class Kind {
    notAsked,     // nothing was sent (no credentials)
    ok,           // an answer with figures
    refused,      // 401 or 403: the credentials were not accepted
    rateLimited,  // 429
    unavailable,  // 5xx
    unreachable,  // no answer: network failure, time-out
    malformed,    // another status, or an answer without figures
  };
  Kind kind = Kind::notAsked;
  // The wait a 429 or 5xx answer asked for, as sent (uncapped).
  std::optional<std::chrono::seconds> retryAfter;
  bool operator==(const ProbeOutcome&) const = default;

  // The outcome of one exchange; a status-200 object is ok (a probe that
  // finds no figures in it calls it malformed).
  static ProbeOutcome of(const HttpResult& result, Time now);
  // Another credential would meet the same answer: the provider asked us to
  // wait or cannot be reached, so no further request is sent.
  bool stopsAsking() const {
    return kind == Kind::rateLimited || kind == Kind::unavailable || kind == Kind::unreachable;
  }
};

// A probe's figures together with what became of its requests. Built from
// figures alone (a stand-in source), the outcome is ok when there are any
// and notAsked otherwise.
template <typename T>
struct ProbeAnswer {
  T value{};
  ProbeOutcome outcome;

  ProbeAnswer() = default;
  ProbeAnswer(T figures, ProbeOutcome how) : value(std::move(figures)), outcome(how) {}
  template <typename U>
  requires(std::constructible_from<T, U&&> && !std::same_as<std::remove_cvref_t<U>, ProbeAnswer>)
      ProbeAnswer(U&& figures)
      : value(std::forward<U>(figures)) {
    outcome.kind = has(value) ? ProbeOutcome::Kind::ok : ProbeOutcome::Kind::notAsked;
  }

 private:
  template <typename V>
  static bool has(const V& v) {
    if constexpr (requires { v.has_value(); }) {
      return v.has_value();
    } else {
      return !v.empty();
    }
  }
};

}  // namespace brimvale
