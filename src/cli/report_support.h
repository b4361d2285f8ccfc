#pragma once
// Pieces every report shares: the date filter, figure sums, their texts and
// their JSON form.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/cli_options.h"
#include "cli/usage_data.h"
#include "model/usage_event.h"
#include "model/usage_snapshot.h"

namespace brimvale::cli {

struct Figures {
  int64_t messages = 0;
  int64_t tokens = 0;
  double cost = 0;
  void add(const Figures& other);
};

// Whether t lies within --since and --until (local days, both included).
class DateRange {
 public:
  explicit DateRange(const CliOptions& options);
  bool contains(Time t) const;
  std::vector<UsageEvent> filter(const std::vector<UsageEvent>& events) const;
  nlohmann::ordered_json json() const;  // {"since": .., "until": ..}, null when open

 private:
  std::optional<std::string> since_, until_;
  std::optional<Time> from_, to_;  // to_: midnight after the last day
};

// The connections the data holds events for, in order, one per tool.
std::vector<AIConnection> reportedTools(const UsageData& data);

// "Claude Code" with the tool column's name.
std::string toolLabel(const AIConnection& c);
// Local "2026-03-05 14:00".
std::string localMinute(Time t);
// "3h 05m", or "2d 4h" from a day on
std::string hoursMinutes(Seconds span);

nlohmann::ordered_json figuresJson(const Figures& f);
nlohmann::ordered_json modelsJson(const std::vector<ModelUsage>& models);
std::vector<std::string> figureCells(const Figures& f);  // messages, tokens, cost

// The message printed when no tool is connected or found.
extern const char* const kNoTools;

}  // namespace brimvale::cli
