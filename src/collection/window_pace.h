#pragma once
// The pace of a limit window: how much of its time has passed against how
// much of it is used, and when it would run out at the current rate.
//
// The rate is the last hour's, from the window's own readings; when the
// window is younger than an hour, or the readings do not reach back far
// enough (the application just started, the CLI reads once), it is the
// average since the window began, when nothing was used.

#include <deque>
#include <map>
#include <optional>
#include <string>

#include "collection/window_readings.h"
#include "model/billing.h"
#include "model/kinds.h"
#include "model/time_util.h"
#include "model/usage_snapshot.h"

namespace brimvale {

struct WindowPace {
  double elapsedFraction = 0;  // share of the window's time passed, 0..1
  double usedFraction = 0;     // the window's share used, as read
  // When the limit is reached at the current rate (the reading's time when
  // it is already used up); absent when it lasts until the reset.
  std::optional<Time> projectedFullAt;
  bool operator==(const WindowPace&) const = default;

  bool lastsUntilReset() const { return !projectedFullAt; }
};

// The length of a window: "5h" five hours; "7d" seven days, but Cursor's
// billing month (the billing period when known, else the calendar month
// before its reset) and Grok's billing period when known. Absent for any
// other id.
std::optional<Seconds> windowLength(const LimitWindow& window, ProviderKind provider,
                                    const std::optional<CursorBilling>& cursor = std::nullopt,
                                    const std::optional<GrokBilling>& grok = std::nullopt);

// The pace at `now` from the window and its readings (oldest first; those of
// other periods are passed over). Absent without a length or a reset time,
// after the reset, for a window whose reset lies further ahead than its
// length, and for a stale window.
std::optional<WindowPace> windowPace(const LimitWindow& window, std::optional<Seconds> length,
                                     const std::deque<WindowReading>& readings, Time now);

// The pace of every window of each snapshot (by connection id, then window id).
using WindowPaces = std::map<std::string, std::map<std::string, WindowPace>>;
WindowPaces windowPaces(const std::map<std::string, UsageSnapshot>& snapshots,
                        const WindowReadings& readings, const std::optional<CursorBilling>& cursor,
                        const std::optional<GrokBilling>& grok, Time now);

}  // namespace brimvale
