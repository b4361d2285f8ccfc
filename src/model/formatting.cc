/*
 * Builds the short display texts: money, token counts, percentages, day keys, Korean durations and
 * clock times, and readable model names. Every number goes through one snprintf wrapper that
 * retries with an exact-size buffer when 64 bytes are too few. Model ids are split on dashes; ids
 * beginning with "claude" take their own path that reorders family and version, others drop filler
 * words and capitalize.
 */
#include "model/formatting.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <vector>

#include <utf8proc.h>

namespace brimvale {

std::string formatString(const char* pattern, double value) {
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, pattern, value);
  // A negative count signals an encoding error and yields an empty text.
  if (n < 0) return {};
  // n excludes the terminator, so n = 64 no longer fits and takes the second pass with n + 1
  // bytes.
  if (static_cast<size_t>(n) < sizeof buf) return std::string(buf, static_cast<size_t>(n));
  std::string big(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(big.data(), big.size(), pattern, value);
  big.resize(static_cast<size_t>(n));
  return big;
}

std::string fmtCost(double x) {
  // Thresholds choose the precision: 12345 gives "$12.3k", 1234 gives "$1.23k", 123.4 gives
  // "$123", 12.34 gives "$12.3", 1.234 gives "$1.23".
  if (x >= 10000) return formatString("$%.1fk", x / 1000);
  if (x >= 1000) return formatString("$%.2fk", x / 1000);
  if (x >= 100) return formatString("$%.0f", x);
  if (x >= 10) return formatString("$%.1f", x);
  return formatString("$%.2f", x);
}

std::string fmtTokens(int64_t n) {
  // A count below zero is damage in a record, not a figure to show.
  n = std::max<int64_t>(n, 0);
  double d = static_cast<double>(n);
  // The unit is picked from the integer: 1234567 gives "1.2M", 2500 gives "2.5K", and anything
  // under 1000 is the plain integer.
  if (n >= 1000000000) return formatString("%.2fB", d / 1e9);
  if (n >= 1000000) return formatString("%.1fM", d / 1e6);
  if (n >= 1000) return formatString("%.1fK", d / 1000);
  return std::to_string(n);
}

std::string fmtPercent(double f) {
  // Live figures come from servers and files: below 0 (or NaN) shows as 0 %,
  // anything beyond 999 % as 999 %, so no answer can widen a line.
  double percent = f * 100;
  // The negated test also catches NaN, which fails every comparison.
  if (!(percent > 0)) percent = 0;
  percent = std::min(percent, kMaxShownPercent);
  // %.0f rounds to a whole number, so 0.426 gives "43%".
  return formatString("%.0f%%", percent);
}

std::string fmtDayKey(std::string_view key) {
  // Text that is not a valid day key is shown exactly as given.
  if (!parseDayKey(key)) return std::string(key);
  // The key itself is the local calendar date; "yyyy. M. d" drops leading zeros.
  int y = 0, m = 0, d = 0;
  // Fixed offsets read year, month and day from the validated key; from_chars drops leading zeros,
  // so "03" becomes 3.
  std::from_chars(key.data(), key.data() + 4, y);
  std::from_chars(key.data() + 5, key.data() + 7, m);
  std::from_chars(key.data() + 8, key.data() + 10, d);
  return std::to_string(y) + ". " + std::to_string(m) + ". " + std::to_string(d);
}

namespace {
int64_t wholeMinutes(Time from, Time to) {
  // Integer division truncates toward zero: 119 s is 1 minute and -59 s is 0.
  return std::chrono::duration_cast<std::chrono::seconds>(to - from).count() / 60;
}
}  // namespace

std::string fmtRemaining(Time t, Time now) {
  int64_t m = wholeMinutes(now, t);
  if (m < 0) return "0분";
  // A day or more shows days and hours: 1500 minutes gives 1일 1시간, since 1500 % 1440 = 60.
  if (m >= 1440) return std::to_string(m / 1440) + "일 " + std::to_string(m % 1440 / 60) + "시간";
  if (m < 60) return std::to_string(m) + "분";
  // Between one hour and one day: 125 minutes gives 2시간 5분.
  return std::to_string(m / 60) + "시간 " + std::to_string(m % 60) + "분";
}

std::string fmtAgo(Time t, Time now) {
  int64_t m = wholeMinutes(t, now);
  // Under a minute shows the just-now text; future times land here too, as their count is
  // negative.
  if (m < 1) return "방금";
  if (m <= 59) return std::to_string(m) + "분 전";
  // 90 minutes gives 1시간 전; 1440 minutes or more switches to whole days.
  if (m >= 1440) return std::to_string(m / 1440) + "일 전";
  return std::to_string(m / 60) + "시간 전";
}

std::string fmtClock(Time t, Time now) {
  // Flooring to seconds first keeps the conversion to time_t from rounding up into the next
  // minute.
  const std::time_t secs = Clock::to_time_t(std::chrono::floor<Seconds>(t));
  std::tm tm{};
  // The reentrant POSIX call converts to the local time zone without sharing a static result.
  localtime_r(&secs, &tm);
  char clock[16];
  std::snprintf(clock, sizeof clock, "%02d:%02d", tm.tm_hour, tm.tm_min);
  // A difference of 0 days shows the bare clock, 1 adds the tomorrow prefix, and any other count,
  // past ones included, shows month and day.
  const int64_t days = calendarDaysBetween(now, t);
  if (days == 0) return clock;
  if (days == 1) return std::string("내일 ") + clock;
  return std::to_string(tm.tm_mon + 1) + "월 " + std::to_string(tm.tm_mday) + "일 " + clock;
}

namespace {

std::vector<std::string> splitNonEmpty(std::string_view s, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  // Looping up to size collects the final piece; empty pieces are dropped, so "a--b-" gives "a"
  // and "b".
  while (start <= s.size()) {
    size_t end = s.find(sep, start);
    if (end == std::string_view::npos) end = s.size();
    if (end > start) parts.emplace_back(s.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Decodes the first code point; len is its byte length (0 for an empty or
// undecodable text).
utf8proc_int32_t firstCodePoint(std::string_view s, utf8proc_ssize_t& len) {
  utf8proc_int32_t cp = -1;
  len = s.empty() ? 0
                  : utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data()),
                                     static_cast<utf8proc_ssize_t>(s.size()), &cp);
  // utf8proc_iterate returns a negative code for invalid input, which is mapped to 0 so callers
  // treat it like empty text.
  if (len <= 0) len = 0;
  return cp;
}

std::string upperFirst(std::string_view s) {
  utf8proc_ssize_t len;
  utf8proc_int32_t cp = firstCodePoint(s, len);
  if (len == 0) return std::string(s);
  utf8proc_uint8_t buf[4];
  // The uppercase form may encode to a different byte count, so the rest is appended from the
  // original length len.
  utf8proc_ssize_t n = utf8proc_encode_char(utf8proc_toupper(cp), buf);
  return std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(n)) +
         std::string(s.substr(static_cast<size_t>(len)));
}

bool startsWithNumeric(std::string_view s) {
  utf8proc_ssize_t len;
  utf8proc_int32_t cp = firstCodePoint(s, len);
  if (len == 0) return false;
  auto cat = utf8proc_category(cp);
  // Decimal digits, letter numbers and other numeric symbols all count as numeric.
  return cat == UTF8PROC_CATEGORY_ND || cat == UTF8PROC_CATEGORY_NL || cat == UTF8PROC_CATEGORY_NO;
}

bool isDecimalInteger(std::string_view s) {
  // One leading plus is accepted, which from_chars alone would reject; "+-5" is refused so the
  // sign cannot be doubled.
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    if (!s.empty() && s.front() == '-') return false;
  }
  if (s.empty()) return false;
  int64_t v;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be consumed and fit in int64, so "3a" and a 20-digit number both fail.
  return ec == std::errc() && ptr == s.data() + s.size();
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

}  // namespace

std::string prettyModelName(std::string_view id) {
  std::vector<std::string> parts = splitNonEmpty(id, '-');
  // An id made only of dashes has no parts and is returned as given.
  if (parts.empty()) return std::string(id);

  if (lower(parts[0]) == "claude") {
    if (parts.size() == 1) return std::string(id);
    // The older form puts the version before the family
    // (claude-3-5-sonnet-20241022, claude-4-sonnet): the family still leads
    // the name, and what follows it (a date) is left out.
    size_t family = 1;
    while (family < parts.size() && isDecimalInteger(parts[family])) ++family;
    if (family > 1 && family < parts.size()) {
      const std::vector<std::string> version(parts.begin() + 1, parts.begin() + family);
      return upperFirst(parts[family]) + " " + join(version, ".");
    }
    // Family first: only numeric parts after it form the version, so "claude-opus-4-1-x" gives
    // "Opus 4.1".
    std::string name = upperFirst(parts[1]);
    std::vector<std::string> version;
    for (size_t i = 2; i < parts.size(); ++i)
      if (isDecimalInteger(parts[i])) version.push_back(parts[i]);
    return version.empty() ? name : name + " " + join(version, ".");
  }

  // Each whole part is matched case-insensitively against these words.
  static const char* const kDropped[] = {"preview", "latest", "exp", "001", "002"};
  std::vector<std::string> kept;
  for (const auto& p : parts) {
    std::string l = lower(p);
    bool drop = false;
    for (const char* d : kDropped) drop = drop || l == d;
    if (!drop) kept.push_back(p);
  }
  // When every part is a dropped word, all parts are kept rather than returning an empty name.
  if (kept.empty()) kept = parts;
  for (auto& p : kept) {
    // Parts starting with a numeric character keep their form, so "gpt-4o-mini" gives "GPT 4o
    // Mini".
    if (lower(p) == "gpt")
      p = "GPT";
    else if (!startsWithNumeric(p))
      p = upperFirst(p);
  }
  return join(kept, " ");
}

}  // namespace brimvale
