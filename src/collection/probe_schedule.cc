#include "collection/probe_schedule.h"

#include <algorithm>

namespace brimvale {

bool ProbeSchedule::mayAsk(RefreshTrigger trigger, Time now) const {
  if (trigger == RefreshTrigger::records) return false;
  // A wait longer than the longest there is means the clock went back; it
  // must not hold the figures back for hours.
  if (wait_ && now < wait_->until && wait_->until - now <= kLongestWait) return false;
  if (!lastAsk_ || *lastAsk_ > now) return true;
  const auto since = now - *lastAsk_;
  return trigger == RefreshTrigger::timer ? since >= kPace - kTimerSlack : since >= kManualFloor;
}

void ProbeSchedule::asked(Time at, const ProbeOutcome& outcome, Time now) {
  using Kind = ProbeOutcome::Kind;
  lastAsk_ = at;
  switch (outcome.kind) {
    case Kind::ok:
      nextWait_ = kFirstWait;
      wait_.reset();
      return;
    case Kind::notAsked:
    case Kind::refused:
      // Nothing to wait out: without credentials, or with refused ones, the
      // pace alone keeps the requests rare.
      wait_.reset();
      return;
    case Kind::rateLimited:
    case Kind::unavailable:
      if (outcome.retryAfter) {
        const auto asked = std::clamp(*outcome.retryAfter, std::chrono::seconds(0), kLongestWait);
        wait_ = ProbeWait{now + asked, true};
        return;
      }
      break;
    case Kind::unreachable:
    case Kind::malformed: break;
  }
  wait_ = ProbeWait{now + nextWait_, outcome.kind == Kind::rateLimited};
  nextWait_ = std::min(nextWait_ * 2, kLongestWait);
}

std::optional<ProbeWait> ProbeSchedule::wait(Time now) const {
  if (wait_ && now < wait_->until && wait_->until - now <= kLongestWait) return wait_;
  return std::nullopt;
}

std::optional<ProbeWait> ProbeWaits::forSource(SourceKind kind) const {
  switch (kind) {
    case SourceKind::claudeCode:
    case SourceKind::gjc: return claude;
    case SourceKind::grok: return grok;
    case SourceKind::cursor: return cursor;
    case SourceKind::codex:
    case SourceKind::gemini: return std::nullopt;
  }
  return std::nullopt;
}

std::vector<LimitWindow> unexpiredWindows(std::vector<LimitWindow> windows, Time now) {
  std::erase_if(windows, [now](const LimitWindow& w) { return w.resetsAt && *w.resetsAt <= now; });
  return windows;
}

}  // namespace brimvale
