/*
 * Persists and applies limit notifications. The constructor loads the saved NotificationState
 * once. observe turns the connections' snapshots into watched windows and lets decideNotifications
 * choose the notifications and the next state. It then drops entries unread for kForgetAfter and
 * writes the file only when something beyond read times changed. Sending comes last. The JSON
 * helpers convert the state both ways, discarding unreadable entries on the way in.
 */
#include "collection/limit_notifications.h"

#include <algorithm>

#include "collection/window_readings.h"
#include "platform/atomic_file.h"
#include "platform/paths.h"

namespace brimvale {

namespace {

// The byte cap goes to readBoundedFile for the state file. The entry cap limits how many windows
// are taken back from it.
constexpr size_t kMaxStateBytes = 256 * 1024;
constexpr size_t kMaxEntries = 256;

// A missing key, a non-string value or an unparseable time each give nullopt.
std::optional<Time> timeIn(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return parseISO8601(it->get<std::string>());
}

// An entry without a readable lastReadAt is dropped; other fields fall back to their defaults.
// sent keeps only integers from 1 to 100, then it is sorted and de-duplicated so the policy's
// binary_search works. For example, [90, 80, 90, 0, "x"] becomes [80, 90].
std::optional<PeriodRecord> recordFromJSON(const nlohmann::json& j) {
  if (!j.is_object()) return std::nullopt;
  PeriodRecord record;
  auto lastRead = timeIn(j, "lastReadAt");
  if (!lastRead) return std::nullopt;
  record.lastReadAt = *lastRead;
  record.resetsAt = timeIn(j, "resetsAt");
  if (auto it = j.find("highest"); it != j.end() && it->is_number())
    record.highest = it->get<double>();
  if (auto it = j.find("sent"); it != j.end() && it->is_array())
    for (const auto& t : *it)
      if (t.is_number_integer() && t.get<int64_t>() >= 1 && t.get<int64_t>() <= 100)
        record.sent.push_back(static_cast<int>(t.get<int64_t>()));
  std::sort(record.sent.begin(), record.sent.end());
  record.sent.erase(std::unique(record.sent.begin(), record.sent.end()), record.sent.end());
  return record;
}

// Whether the file must be rewritten: the time of the last reading alone
// changes with every refresh and is not worth a write each minute.
bool differsBeyondReadTimes(const NotificationState& a, const NotificationState& b) {
  if (a.size() != b.size()) return true;
  for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
    if (i->first != j->first) return true;
    // Copying the other side's lastReadAt into the left record makes the equality ignore that one
    // field.
    PeriodRecord left = i->second;
    left.lastReadAt = j->second.lastReadAt;
    if (left != j->second) return true;
  }
  return false;
}

}  // namespace

// highest and sent are always written, even at 0 or empty, but resetsAt only when present.
nlohmann::json notificationStateToJSON(const NotificationState& state) {
  nlohmann::json windows = nlohmann::json::object();
  for (const auto& [key, record] : state) {
    nlohmann::json j;
    j["lastReadAt"] = formatISO8601(record.lastReadAt);
    if (record.resetsAt) j["resetsAt"] = formatISO8601(*record.resetsAt);
    j["highest"] = record.highest;
    j["sent"] = record.sent;
    windows[key] = std::move(j);
  }
  return nlohmann::json{{"version", 1}, {"windows", std::move(windows)}};
}

NotificationState notificationStateFromJSON(const nlohmann::json& json) {
  NotificationState state;
  if (!json.is_object()) return state;
  auto windows = json.find("windows");
  if (windows == json.end() || !windows->is_object()) return state;
  for (const auto& [key, value] : windows->items()) {
    // Only accepted entries count toward the cap; once it is reached, the remaining keys in
    // iteration order are ignored.
    if (state.size() >= kMaxEntries) break;
    if (auto record = recordFromJSON(value)) state[key] = std::move(*record);
  }
  return state;
}

// Connections without a snapshot, or whose snapshot has no limits, contribute nothing. Two
// connections yielding the same key both appear here.
std::vector<WatchedWindow> watchedWindows(const std::vector<AIConnection>& connections,
                                          const std::map<std::string, UsageSnapshot>& snapshots) {
  std::vector<WatchedWindow> out;
  for (const AIConnection& c : connections) {
    auto it = snapshots.find(c.id);
    if (it == snapshots.end() || !it->second.limits) continue;
    for (const LimitWindow& w : *it->second.limits)
      out.push_back(WatchedWindow{windowKey(it->second.providerKind(), w), c.name, w});
  }
  return out;
}

LimitNotifications::LimitNotifications(Notifier& notifier, std::string statePath)
    : notifier_(notifier), path_(std::move(statePath)) {
  // With exceptions off, bad JSON yields a discarded value, which is not an object, so the state
  // stays empty instead of throwing.
  if (auto bytes = readBoundedFile(path_, kMaxStateBytes)) {
    auto json = nlohmann::json::parse(*bytes, nullptr, /*allow_exceptions=*/false);
    state_ = notificationStateFromJSON(json);
  }
}

std::string LimitNotifications::statePathFor(const std::string& home) {
  return paths::exchangeFolder(home) + "/notification-state.json";
}

void LimitNotifications::observe(const std::vector<AIConnection>& connections,
                                 const std::map<std::string, UsageSnapshot>& snapshots,
                                 const NotificationSettings& settings, Time now) {
  // While disabled, the state is neither advanced, pruned nor written.
  if (!settings.enabled) return;
  NotificationDecision decision =
      decideNotifications(state_, watchedWindows(connections, snapshots), settings, now);
  // Entries last read more than kForgetAfter before now are removed from the new state.
  std::erase_if(decision.state,
                [&](const auto& kv) { return now - kv.second.lastReadAt > kForgetAfter; });
  // The comparison must happen before state_ is replaced, since it is against the previous state.
  const bool write = differsBeyondReadTimes(decision.state, state_);
  state_ = std::move(decision.state);
  if (write) {
    // Remembered first: a notification that went out is never sent again,
    // even when the program ends right after. A failed write still sends.
    const std::string folder = path_.substr(0, path_.rfind('/'));
    // If the folder cannot be created, the write is skipped and the notifications below still go
    // out.
    if (createDirectories(folder))
      (void)writeFileAtomically(path_, notificationStateToJSON(state_).dump(2) + "\n", 0600);
  }
  // Sent in the order the policy appended them: per window, "available again" first, then the
  // threshold notice.
  for (const Notification& n : decision.notifications) notifier_.send(n);
}

}  // namespace brimvale
