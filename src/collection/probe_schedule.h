#pragma once
// When the refresh cycle may ask a provider's service for live figures, and
// what it keeps meanwhile. The services are not ours: each provider is asked
// at most once per timer period however often the records change, a manual
// refresh (or the start) at most once per 15 seconds, and after a 429, a 5xx
// or no answer nothing is sent until the provider's Retry-After has passed
// (at most 30 minutes) or, without one, a wait that doubles from 1 to 30
// minutes and starts again after the next answer.
//
// The last good figures are kept in memory only, stamped with the time they
// were read, and dropped once their window has reset: a stale figure shows
// its age, a figure that can no longer be true is not shown at all.
//
// Plain values on the main loop; the clock is the caller's.

#include <chrono>
#include <optional>
#include <vector>

#include "connections/ai_connection.h"
#include "limits/probe_outcome.h"
#include "model/billing.h"
#include "model/time_util.h"
#include "model/usage_snapshot.h"

namespace brimvale {

// What started a refresh.
enum class RefreshTrigger {
  records,  // a record changed: the last answers are used again, nothing is sent
  timer,    // the periodic timer
  manual,   // the start, "새로고침", a new connection
};

// A provider we are not asking at the moment.
struct ProbeWait {
  Time until{};                  // nothing is sent before this time
  bool askedByProvider = false;  // a 429, or a 5xx with Retry-After; else no usable answer
  bool operator==(const ProbeWait&) const = default;
};

// The waits in force, per provider, as the store publishes them.
struct ProbeWaits {
  std::optional<ProbeWait> claude;
  std::optional<ProbeWait> grok;
  std::optional<ProbeWait> cursor;
  bool operator==(const ProbeWaits&) const = default;
  // The wait that holds back the windows of a connection of this tool.
  std::optional<ProbeWait> forSource(SourceKind kind) const;
};

class ProbeSchedule {
 public:
  static constexpr std::chrono::seconds kPace{60};  // the refresh timer's period
  // A coarse timer may fire this much early (Qt allows 5 % of 60 s).
  static constexpr std::chrono::seconds kTimerSlack{3};
  static constexpr std::chrono::seconds kManualFloor{15};
  static constexpr std::chrono::seconds kFirstWait{60};
  static constexpr std::chrono::seconds kLongestWait{1800};

  // Whether a refresh started by trigger may send a request at now.
  bool mayAsk(RefreshTrigger trigger, Time now) const;
  // The requests that started at `at` ended with outcome, known at `now`.
  void asked(Time at, const ProbeOutcome& outcome, Time now);
  // The wait in force at now, if any.
  std::optional<ProbeWait> wait(Time now) const;

 private:
  std::optional<Time> lastAsk_;
  std::optional<ProbeWait> wait_;
  std::chrono::seconds nextWait_ = kFirstWait;
};

// Windows whose reset has passed are no longer true and go.
std::vector<LimitWindow> unexpiredWindows(std::vector<LimitWindow> windows, Time now);
// Billing whose period has ended is dropped likewise.
template <typename Billing>
std::optional<Billing> unexpiredBilling(std::optional<Billing> billing, Time now) {
  if (billing && billing->periodEnd && *billing->periodEnd <= now) return std::nullopt;
  return billing;
}

// One provider's schedule and its last good figures (a window list, or an
// optional billing value).
template <typename Figures>
struct ProbedFigures {
  ProbeSchedule schedule;
  Figures last{};
};

}  // namespace brimvale
