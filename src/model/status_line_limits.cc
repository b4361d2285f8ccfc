/*
 * Checks the rate_limits object of Claude Code's status-line input and turns it into exactly two
 * LimitWindows, in kKinds order. The result is stored as a small JSON file in the exchange folder.
 * encode and decode mirror each other; decode rebuilds the labels from kKinds and sets each
 * window's asOf to seenAt. A missing or out-of-range value in either window rejects the whole
 * input or file, so one window is never kept alone.
 */
#include "model/status_line_limits.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "model/snapshot_io.h"
#include "platform/atomic_file.h"

namespace brimvale {

namespace {

using nlohmann::json;

// The longest window is seven days; a reset further ahead is not one of its.
constexpr auto kLongestAhead = std::chrono::hours(24 * 8);

struct WindowKind {
  const char* id;
  const char* label;
  const char* hookKey;
};
// The order here fixes the order of the windows. id is the key in the saved file, and hookKey is
// the key in the hook input.
constexpr WindowKind kKinds[] = {{"5h", "Claude 5 Hour", "five_hour"},
                                 {"7d", "Claude 7 Day", "seven_day"}};

// Returns nullptr for anything that is not an object or lacks the key, so callers can chain
// lookups without type checks.
const json* member(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// A JSON number (not a string, not a boolean) that is finite.
std::optional<double> finiteNumber(const json* value) {
  if (!value || !value->is_number()) return std::nullopt;
  // Integers are converted to double as well.
  const double number = value->get<double>();
  if (!std::isfinite(number)) return std::nullopt;
  return number;
}

std::optional<LimitWindow> hookWindow(const json& limits, const WindowKind& kind, Time now) {
  const json* entry = member(limits, kind.hookKey);
  const auto percent = finiteNumber(entry ? member(*entry, "used_percentage") : nullptr);
  const auto resets = finiteNumber(entry ? member(*entry, "resets_at") : nullptr);
  // Both bounds are inclusive: 0 and 100 pass, 100.5 does not.
  if (!percent || *percent < 0 || *percent > 100 || !resets) return std::nullopt;
  const auto resetsAt = checkedFromUnixSeconds(*resets);
  // The reset must be strictly after now and at most eight days ahead; a reset exactly at now is
  // rejected.
  if (!resetsAt || *resetsAt <= now || *resetsAt > now + kLongestAhead) return std::nullopt;
  // The percentage becomes a fraction, so 42.5 gives 0.425; asOf is the time the input was seen.
  return LimitWindow{kind.id, kind.label, *percent / 100, resetsAt, now};
}

}  // namespace

std::optional<StatusLineLimits> StatusLineLimits::fromHookInput(const json& hook, Time now) {
  const json* limits = member(hook, "rate_limits");
  if (!limits || !limits->is_object()) return std::nullopt;
  StatusLineLimits result;
  result.seenAt = now;
  for (const auto& kind : kKinds) {
    auto window = hookWindow(*limits, kind, now);
    // One bad window discards both.
    if (!window) return std::nullopt;
    result.windows.push_back(std::move(*window));
  }
  return result;
}

std::string StatusLineLimits::encode(const StatusLineLimits& limits) {
  json document = json::object();
  document["seenAt"] = formatISO8601(limits.seenAt);
  for (const auto& w : limits.windows) {
    json entry = {{"usedFraction", w.usedFraction}};
    if (w.resetsAt) entry["resetsAt"] = formatISO8601(*w.resetsAt);
    // Entries are keyed by window id, so the file holds "seenAt", "5h" and "7d" at the top level.
    document[w.id] = std::move(entry);
  }
  return document.dump(2) + "\n";
}

std::optional<StatusLineLimits> StatusLineLimits::decode(const std::string& text) {
  // Parsing without exceptions yields a discarded value on bad text, which member treats as a
  // non-object, so the result is nullopt.
  const json document = json::parse(text, nullptr, false);
  const json* seen = member(document, "seenAt");
  if (!seen || !seen->is_string()) return std::nullopt;
  const auto seenAt = parseISO8601(seen->get_ref<const std::string&>());
  if (!seenAt) return std::nullopt;
  StatusLineLimits result;
  result.seenAt = *seenAt;
  for (const auto& kind : kKinds) {
    const json* entry = member(document, kind.id);
    const auto used = finiteNumber(entry ? member(*entry, "usedFraction") : nullptr);
    const json* resets = entry ? member(*entry, "resetsAt") : nullptr;
    // Unlike fromHookInput, the reset is not compared with any clock here, so a saved reset that
    // has since passed still loads; keys other than the two ids are ignored.
    if (!used || *used < 0 || *used > 1 || !resets || !resets->is_string()) return std::nullopt;
    const auto resetsAt = parseISO8601(resets->get_ref<const std::string&>());
    if (!resetsAt) return std::nullopt;
    // Labels come from kKinds, not from the file.
    result.windows.push_back(LimitWindow{kind.id, kind.label, *used, resetsAt, *seenAt});
  }
  return result;
}

Result<> StatusLineLimits::save(const std::string& home, const StatusLineLimits& limits) {
  const std::string folder = SnapshotIO::directory(home);
  // Unlike saveWidgetConfigs, a folder that cannot be created stops the save.
  if (auto made = createDirectories(folder); !made) return made;
  return writeFileAtomically(folder + "/" + kFileName, encode(limits));
}

std::optional<StatusLineLimits> StatusLineLimits::load(const std::string& home) {
  const auto text = readBoundedFile(SnapshotIO::directory(home) + "/" + kFileName, kMaxFileBytes);
  // Any read failure, including a file above kMaxFileBytes, gives nothing.
  if (!text) return std::nullopt;
  return decode(*text);
}

}  // namespace brimvale
