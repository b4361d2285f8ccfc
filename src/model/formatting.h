#pragma once
// The short texts every view shows for figures, dates and times.

#include <cstdint>
#include <string>
#include <string_view>

#include "model/time_util.h"

namespace brimvale {

std::string fmtCost(double usd);
// Negative counts show as 0.
std::string fmtTokens(int64_t tokens);
// Clamped to 0 … kMaxShownPercent; NaN shows as 0 %.
inline constexpr double kMaxShownPercent = 999;
std::string fmtPercent(double fraction);
std::string fmtDayKey(std::string_view key);
std::string fmtRemaining(Time t, Time now);
std::string fmtAgo(Time t, Time now);
// The local clock time of t: "14:30" today, "내일 14:30" tomorrow, else
// "3월 5일 14:30".
std::string fmtClock(Time t, Time now);
std::string prettyModelName(std::string_view id);

// printf into a std::string.
std::string formatString(const char* pattern, double value);

}  // namespace brimvale
