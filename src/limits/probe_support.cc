/*
 * Turns Unix seconds into a range-checked time and writes times as millisecond ISO 8601 text by
 * splicing a fraction into the whole-second form.
 */
#include "limits/probe_support.h"


#include <cmath>
#include <cstdio>

namespace brimvale::probe {

std::optional<Time> timeFromUnixSeconds(double seconds) { return checkedFromUnixSeconds(seconds); }

std::string formatISO8601Millis(Time t) {
  using namespace std::chrono;
  const auto ms = floor<milliseconds>(t.time_since_epoch()).count();
  // Floor division keeps the fraction non-negative before 1970: ms = -1 gives secs = (-1 - 999) /
  // 1000 = -1 and fraction 999.
  const auto secs = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
  const auto fraction = ms - secs * 1000;
  std::string whole = formatISO8601(Time(seconds(secs)));  // "...:SSZ"
  char tail[8];
  std::snprintf(tail, sizeof tail, ".%03dZ", static_cast<int>(fraction));
  // Drops the trailing Z of the whole-second text; the tail puts it back after the fraction.
  whole.pop_back();
  return whole + tail;
}


}  // namespace brimvale::probe
