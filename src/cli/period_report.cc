/*
 * Builds the daily, weekly and monthly reports. periodRows aggregates each reported tool's events
 * in the range, maps each of the aggregation's day rows to a period key with periodOf, and merges
 * that day's model rows into the period's row. renderPeriods interleaves the tools' rows by period
 * key for the table, with model detail rows when asked, and periodsJson writes the same rows
 * grouped by tool. Rows are ordered by comparing period keys as strings.
 */
#include "cli/period_report.h"

#include <algorithm>

#include "collection/aggregation.h"
#include "cli/table.h"

namespace brimvale::cli {
namespace {

const char* reportName(Period period) {
  // The return after each switch covers a value outside the enum's three cases.
  switch (period) {
    case Period::day: return "daily";
    case Period::week: return "weekly";
    case Period::month: return "monthly";
  }
  return "daily";
}

const char* periodHeader(Period period) {
  switch (period) {
    case Period::day: return "Date";
    case Period::week: return "Week of";
    case Period::month: return "Month";
  }
  return "Date";
}

// Adds model rows by id, keeping the aggregation's order rule.
void mergeModels(std::vector<ModelUsage>& into, const std::vector<ModelUsage>& rows) {
  for (const auto& m : rows) {
    auto it = std::find_if(into.begin(), into.end(), [&](const ModelUsage& x) { return x.id == m.id; });
    if (it == into.end()) {
      into.push_back(m);
    } else {
      // A model already present only adds to its figures; its name and other fields stay as first
      // seen.
      it->cost += m.cost;
      it->tokens += m.tokens;
      it->messages += m.messages;
    }
  }
  // Sorting after every merge keeps the list ordered at all times; the sort is stable, so models
  // with equal cost keep the order in which they were first added.
  std::stable_sort(into.begin(), into.end(),
                   [](const ModelUsage& a, const ModelUsage& b) { return a.cost > b.cost; });
}

}  // namespace

std::string periodOf(const std::string& dayKey, Period period) {
  if (period == Period::day) return dayKey;
  // A month is the year-and-month prefix of the day key, its first seven characters.
  if (period == Period::month) return dayKey.substr(0, 7);
  auto start = parseDayKey(dayKey);
  // A day key that does not parse stands for its own week.
  if (!start) return dayKey;
  const int64_t days = daysFromCivil(localDate(*start));
  // Day 0 is a Thursday, which is 4 when Sunday is 0, so 4 is added. The second modulo keeps days
  // before the epoch in 0..6: days = -5 gives (-1 % 7 + 7) % 7 = 6, a Saturday.
  const int64_t weekday = ((days + 4) % 7 + 7) % 7;  // 1970-01-01 was a Thursday; Sunday = 0
  // Stepping back by the weekday reaches that week's Sunday; a Sunday maps to itself.
  const CivilDate sunday = civilFromDays(days - weekday);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", sunday.year, sunday.month, sunday.day);
  return buf;
}

std::vector<ToolPeriods> periodRows(const UsageData& data, Period period,
                                    const DateRange& range) {
  std::vector<ToolPeriods> result;
  for (const AIConnection& tool : reportedTools(data)) {
    ToolPeriods t{tool, {}, {}};
    auto it = data.events.find(tool.source);
    if (it != data.events.end()) {
      const std::vector<UsageEvent> events = range.filter(it->second);
      const UsageSnapshot snapshot = aggregate(events, data.now);
      const auto models = modelsByDay(events);
      // The map groups the days that share a period key into one row and keeps the rows in key
      // order.
      std::map<std::string, PeriodRow> rows;
      for (const DayUsage& day : snapshot.days) {
        const std::string key = periodOf(day.date, period);
        PeriodRow& row = rows[key];
        row.period = key;
        row.figures.add(Figures{day.messages, day.tokens, day.cost});
        // Model rows come from the filtered events per day, separately from the snapshot's day
        // rows.
        if (auto m = models.find(day.date); m != models.end()) mergeModels(row.models, m->second);
      }
      // The tool's total is the sum of its period rows.
      for (auto& [key, row] : rows) {
        t.total.add(row.figures);
        t.rows.push_back(std::move(row));
      }
    }
    result.push_back(std::move(t));
  }
  return result;
}

std::string renderPeriods(const std::vector<ToolPeriods>& tools, Period period, bool breakdown,
                          const OutputStyle& style) {
  if (tools.empty()) return kNoTools;
  const FigureTable table({periodHeader(period), false, 0, true}, tools.size());
  const std::vector<Column> columns = table.columns();

  // Periods in order, the tools of one period together.
  std::vector<std::pair<const PeriodRow*, const AIConnection*>> ordered;
  for (const auto& t : tools)
    for (const auto& row : t.rows) ordered.push_back({&row, &t.tool});
  // Only the period key is compared, and the sort is stable, so within one period the tools keep
  // their order in the input.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const auto& a, const auto& b) { return a.first->period < b.first->period; });

  std::vector<Row> rows;
  Figures total;
  for (const auto& [row, tool] : ordered) {
    rows.push_back({table.cells(row->period, toolLabel(*tool), row->figures), RowStyle::normal});
    total.add(row->figures);
    // Detail rows come after their period row and are not added to the total, which already
    // includes them.
    if (!breakdown) continue;
    for (const auto& m : row->models) {
      rows.push_back({table.cells("  " + modelLabel(m), "", Figures{m.messages, m.tokens, m.cost}),
                      RowStyle::detail});
    }
  }
  // A note row stands in when no tool has any period in the range.
  if (ordered.empty()) rows.push_back({{"(no usage in this range)"}, RowStyle::note});
  rows.push_back({table.totalCells(total), RowStyle::total});
  return renderTable(columns, rows, style);
}

nlohmann::ordered_json periodsJson(const std::vector<ToolPeriods>& tools, Period period,
                                   const DateRange& range) {
  return toolsReportJson(reportName(period), range, tools, [](const ToolPeriods& t, auto& tool) {
    tool["rows"] = nlohmann::ordered_json::array();
    for (const auto& row : t.rows) {
      nlohmann::ordered_json r;
      r["period"] = row.period;
      r.update(figuresJson(row.figures));
      r["models"] = modelsJson(row.models);
      tool["rows"].push_back(std::move(r));
    }
  });
}

}  // namespace brimvale::cli
