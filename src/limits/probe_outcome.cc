/*
 * Classifies one HTTP exchange as a probe outcome by its status, checked in a fixed order so that
 * a successful result wins before any error reading.
 */
#include "limits/probe_outcome.h"

#include "net/http_client.h"

namespace brimvale {

ProbeOutcome ProbeOutcome::of(const HttpResult& result, Time now) {
  ProbeOutcome outcome;
  if (result.ok()) {
    outcome.kind = Kind::ok;
  } else if (result.status == 0) {
    outcome.kind = Kind::unreachable;
  } else if (result.status == 401 || result.status == 403) {
    outcome.kind = Kind::refused;
  } else if (result.status == 429) {
    outcome.kind = Kind::rateLimited;
  } else if (result.status >= 500 && result.status <= 599) {
    outcome.kind = Kind::unavailable;
  } else {
    outcome.kind = Kind::malformed;
  }
  // Only the two kinds that ask for a wait get a retry time, parsed from the header against now.
  if (outcome.kind == Kind::rateLimited || outcome.kind == Kind::unavailable)
    outcome.retryAfter = parseRetryAfter(result.retryAfter, now);
  return outcome;
}

}  // namespace brimvale
