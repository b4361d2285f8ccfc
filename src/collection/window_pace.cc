#include "collection/window_pace.h"

#include <algorithm>
#include <ctime>

namespace brimvale {

namespace {

constexpr auto kRateSpan = std::chrono::hours(1);
// Readings closer together than this say little about a rate.
constexpr auto kShortestSpan = std::chrono::minutes(10);

double secondsBetween(Time a, Time b) { return std::chrono::duration<double>(b - a).count(); }

// The same day and time one calendar month earlier (UTC, where billing
// months are counted); the 31st of a shorter month becomes its last day.
Time monthBefore(Time t) {
  const std::time_t secs = Clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  const int day = tm.tm_mday;
  tm.tm_mday = 1;
  tm.tm_mon -= 1;
  std::tm probe = tm;
  timegm(&probe);  // normalises month and year
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int year = probe.tm_year + 1900;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int last = probe.tm_mon == 1 && leap ? 29 : kDays[probe.tm_mon];
  probe.tm_mday = std::min(day, last);
  return Clock::from_time_t(timegm(&probe)) + (t - Clock::from_time_t(secs));
}

std::optional<Seconds> periodOf(const std::optional<Time>& start, const std::optional<Time>& end) {
  if (!start || !end || *end <= *start) return std::nullopt;
  return std::chrono::duration_cast<Seconds>(*end - *start);
}

bool samePeriod(const WindowReading& r, const LimitWindow& window) {
  if (!r.resetsAt || !window.resetsAt) return true;
  const auto moved = *r.resetsAt - *window.resetsAt;
  return moved <= kSamePeriodSlack && moved >= -kSamePeriodSlack;
}

}  // namespace

std::optional<Seconds> windowLength(const LimitWindow& window, ProviderKind provider,
                                    const std::optional<CursorBilling>& cursor,
                                    const std::optional<GrokBilling>& grok) {
  if (window.id == "5h") return std::chrono::hours(5);
  if (window.id != "7d") return std::nullopt;
  if (provider == ProviderKind::cursor) {
    if (cursor)
      if (auto period = periodOf(cursor->periodStart, cursor->periodEnd)) return period;
    if (!window.resetsAt) return std::nullopt;
    return std::chrono::duration_cast<Seconds>(*window.resetsAt - monthBefore(*window.resetsAt));
  }
  if (provider == ProviderKind::grok && grok)
    if (auto period = periodOf(grok->periodStart, grok->periodEnd)) return period;
  return std::chrono::hours(24 * 7);
}

std::optional<WindowPace> windowPace(const LimitWindow& window, std::optional<Seconds> length,
                                     const std::deque<WindowReading>& readings, Time now) {
  if (!length || length->count() <= 0 || !window.resetsAt || isStale(window, now))
    return std::nullopt;
  const Time reset = *window.resetsAt;
  const Time start = reset - *length;
  const Time at = std::min(readAt(window, now), now);
  if (now >= reset || at < start) return std::nullopt;

  WindowPace pace;
  pace.usedFraction = window.usedFraction;
  pace.elapsedFraction =
      std::clamp(secondsBetween(start, now) / secondsBetween(start, reset), 0.0, 1.0);
  if (window.usedFraction >= 1) {
    pace.projectedFullAt = at;
    return pace;
  }

  // The oldest reading of this period from the last hour that lies far
  // enough back; for a younger window, or without one, the average since the
  // window began.
  std::optional<WindowReading> base;
  for (const WindowReading& r : readings) {
    if (at - start < kRateSpan) break;
    if (r.at < start || r.at < at - kRateSpan || r.at > at - kShortestSpan) continue;
    if (!samePeriod(r, window)) continue;
    if (!base || r.at < base->at) base = r;
  }
  double rate;
  if (base) {
    rate = (window.usedFraction - base->usedFraction) / secondsBetween(base->at, at);
  } else {
    // A window read in its first minute tells nothing yet.
    const double since = std::max(secondsBetween(start, at), 60.0);
    rate = std::max(window.usedFraction, 0.0) / since;
  }
  if (!(rate > 0)) return pace;  // nothing used lately: it lasts
  const double toFull = (1 - std::max(window.usedFraction, 0.0)) / rate;
  if (!(toFull < secondsBetween(at, reset))) return pace;
  // Whole seconds: the figures behind it are not finer than that. Reaching
  // the limit just as it resets is lasting until the reset.
  const Time full = at + std::chrono::round<Seconds>(std::chrono::duration<double>(toFull));
  if (full < reset) pace.projectedFullAt = full;
  return pace;
}

WindowPaces windowPaces(const std::map<std::string, UsageSnapshot>& snapshots,
                        const WindowReadings& readings, const std::optional<CursorBilling>& cursor,
                        const std::optional<GrokBilling>& grok, Time now) {
  WindowPaces paces;
  for (const auto& [id, snapshot] : snapshots) {
    if (!snapshot.limits) continue;
    const ProviderKind provider = snapshot.providerKind();
    for (const LimitWindow& w : *snapshot.limits) {
      auto pace = windowPace(w, windowLength(w, provider, cursor, grok),
                             readings.of(windowKey(provider, w)), now);
      if (pace) paces[id][w.id] = *pace;
    }
  }
  return paces;
}

}  // namespace brimvale
