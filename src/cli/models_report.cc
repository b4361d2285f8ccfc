/*
 * Builds the "models" report. modelRows aggregates each reported tool's events within the range
 * into per-model rows and a tool total, and renderModels or modelsReportJson turns those rows into
 * a table or JSON. Each model is flagged when only the price table's catch-all row priced it. The
 * table appends that label to the name, and the JSON also names the row that priced it.
 */
#include "cli/models_report.h"

#include "cli/prices_report.h"
#include "cli/table.h"
#include "collection/aggregation.h"
#include "model/formatting.h"

namespace brimvale::cli {

std::vector<ToolModels> modelRows(const UsageData& data, const DateRange& range) {
  std::vector<ToolModels> result;
  // A tool with no events still gets an entry, with no models and an empty total.
  for (const AIConnection& tool : reportedTools(data)) {
    ToolModels t{tool, {}, {}};
    if (auto it = data.events.find(tool.source); it != data.events.end()) {
      // Events outside the range are dropped before aggregation, so every figure and model row
      // covers only the range.
      const UsageSnapshot snapshot = aggregate(range.filter(it->second), data.now);
      t.models = snapshot.models;
      // The flag is set per model name, not per record.
      for (ModelUsage& m : t.models) m.guessedPrice = data.prices.pricedByCatchAll(m.id);
      t.total = Figures{snapshot.totalMessages, snapshot.totalTokens, snapshot.totalCost};
    }
    result.push_back(std::move(t));
  }
  return result;
}

std::string renderModels(const std::vector<ToolModels>& tools, const OutputStyle& style) {
  if (tools.empty()) return kNoTools;
  const FigureTable table({"Model", false, 0, true}, tools.size());
  std::vector<Column> columns = table.columns();
  columns.push_back({"Share", true, 3});

  Figures total;
  // The grand total is built first so that each Share divides a model's cost by all tools' cost; a
  // model costing 3 against a total of 12 gets a share of 0.25.
  for (const auto& t : tools) total.add(t.total);
  std::vector<Row> rows;
  for (const auto& t : tools) {
    for (const auto& m : t.models) {
      // A guessed price is said next to the name, where the eye reads it.
      std::string label = modelLabel(m);
      if (m.guessedPrice) label += std::string(" (") + kCatchAllLabel + ")";
      std::vector<std::string> cells =
          table.cells(label, toolLabel(t.tool), Figures{m.messages, m.tokens, m.cost});
      // A dash replaces the share when the total cost is zero, which avoids dividing by zero.
      cells.push_back(total.cost > 0 ? fmtPercent(m.cost / total.cost) : "\u2014");
      rows.push_back({cells, RowStyle::normal});
    }
  }
  // A note row stands in when no tool has any model in the range, so the table is not just a
  // totals row.
  if (rows.empty()) rows.push_back({{"(no usage in this range)"}, RowStyle::note});
  std::vector<std::string> totalCells = table.totalCells(total);
  // The empty cell gives the totals row a Share column, with no share of its own.
  totalCells.push_back("");
  rows.push_back({totalCells, RowStyle::total});
  return renderTable(columns, rows, style);
}

nlohmann::ordered_json modelsReportJson(const std::vector<ToolModels>& tools,
                                        const DateRange& range, const PriceTable& prices) {
  return toolsReportJson("models", range, tools, [&prices](const ToolModels& t, auto& tool) {
    nlohmann::ordered_json models = modelsJson(t.models);
    // Elements are matched to t.models by position, one per model.
    for (size_t i = 0; i < t.models.size(); ++i) {
      models[i]["priceRow"] = prices.rowFor(t.models[i].id).label;
      models[i]["guessedPrice"] = t.models[i].guessedPrice;
    }
    tool["models"] = std::move(models);
  });
}

}  // namespace brimvale::cli
