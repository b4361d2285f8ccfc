#pragma once
// "models": usage per model and tool, highest cost first, with a totals row.

#include <vector>

#include <nlohmann/json.hpp>

#include "cli/report_support.h"
#include "cli/terminal.h"
#include "collection/cost_estimation.h"

namespace brimvale::cli {

struct ToolModels {
  AIConnection tool;
  std::vector<ModelUsage> models;  // the aggregation's model rows
  Figures total;
};

std::vector<ToolModels> modelRows(const UsageData& data, const DateRange& range);

std::string renderModels(const std::vector<ToolModels>& tools, const OutputStyle& style);
// Each model carries "priceRow", the row of `prices` that prices its name.
nlohmann::ordered_json modelsReportJson(const std::vector<ToolModels>& tools,
                                        const DateRange& range, const PriceTable& prices);

}  // namespace brimvale::cli
