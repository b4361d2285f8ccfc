#pragma once
// Pieces every report shares: the date filter, figure sums, their texts, the
// table of figures per tool and the JSON form.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/cli_options.h"
#include "cli/table.h"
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
// A model's name, "(unknown)" when the records gave none.
std::string modelLabel(const ModelUsage& m);

// The table every usage report prints: a first column, the tool column when
// more than one tool is reported, the three figures, then the report's own
// columns; the totals row sums the tools.
class FigureTable {
 public:
  FigureTable(Column first, size_t toolCount);
  // The columns up to the figures; a report appends its own after them.
  std::vector<Column> columns() const;
  // A row's cells up to the figures; tool is left out with a single tool.
  std::vector<std::string> cells(std::string first, const std::string& tool,
                                 const Figures& f) const;
  // "Total", "N tools" with several tools, the summed figures.
  std::vector<std::string> totalCells(const Figures& total) const;

 private:
  Column first_;
  size_t toolCount_;
};

// {"report": name, "since", "until", "tools": [...], "total"}: one object per
// tool with its "source" and "name", what addDetail(tool, object) puts in,
// and its "total". Tool is a report's per-tool row with `tool` and `total`.
template <typename Tool, typename AddDetail>
nlohmann::ordered_json toolsReportJson(const char* name, const DateRange& range,
                                       const std::vector<Tool>& tools, AddDetail addDetail) {
  nlohmann::ordered_json j;
  j["report"] = name;
  j.update(range.json());
  j["tools"] = nlohmann::ordered_json::array();
  Figures total;
  for (const auto& t : tools) {
    nlohmann::ordered_json tool;
    tool["source"] = std::string(rawValue(t.tool.source));
    tool["name"] = t.tool.name;
    addDetail(t, tool);
    tool["total"] = figuresJson(t.total);
    total.add(t.total);
    j["tools"].push_back(std::move(tool));
  }
  j["total"] = figuresJson(total);
  return j;
}

// The message printed when no tool is connected or found.
extern const char* const kNoTools;

}  // namespace brimvale::cli
