/*
 * Turns each billing percent into a single "7d" window, clamping percent / 100 to 0..1 so that 150
 * gives 1 and -5 gives 0.
 */
#include "model/billing.h"

#include <algorithm>

namespace brimvale {

LimitWindow CursorBilling::monthlyWindow() const {
  return LimitWindow{"7d", "Cursor Monthly", std::clamp(usedPercent / 100.0, 0.0, 1.0), periodEnd,
                     fetchedAt};
}

double GrokBilling::fraction() const { return std::clamp(usedPercent / 100.0, 0.0, 1.0); }

LimitWindow GrokBilling::weeklyWindow() const {
  return LimitWindow{"7d", "Grok Weekly", fraction(), periodEnd, fetchedAt};
}

}  // namespace brimvale
