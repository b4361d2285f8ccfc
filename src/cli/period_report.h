#pragma once
// "daily", "weekly" (weeks start on Sunday) and "monthly": usage per period
// and tool, with a totals row across tools.

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/report_support.h"
#include "cli/terminal.h"

namespace brimvale::cli {

enum class Period { day, week, month };

struct PeriodRow {
  std::string period;  // day key, the week's Sunday as a day key, or "YYYY-MM"
  Figures figures;
  std::vector<ModelUsage> models;  // highest cost first
};

struct ToolPeriods {
  AIConnection tool;
  std::vector<PeriodRow> rows;  // oldest first
  Figures total;
};

// The period a day key belongs to.
std::string periodOf(const std::string& dayKey, Period period);

// Rows from the aggregation's day rows and per-day model rows.
std::vector<ToolPeriods> periodRows(const UsageData& data, Period period,
                                    const DateRange& range);

std::string renderPeriods(const std::vector<ToolPeriods>& tools, Period period, bool breakdown,
                          const OutputStyle& style);
nlohmann::ordered_json periodsJson(const std::vector<ToolPeriods>& tools, Period period,
                                   const DateRange& range);

}  // namespace brimvale::cli
