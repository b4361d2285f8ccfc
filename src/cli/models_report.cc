#include "cli/models_report.h"

#include "cli/table.h"
#include "collection/aggregation.h"
#include "model/formatting.h"

namespace brimvale::cli {

std::vector<ToolModels> modelRows(const UsageData& data, const DateRange& range) {
  std::vector<ToolModels> result;
  for (const AIConnection& tool : reportedTools(data)) {
    ToolModels t{tool, {}, {}};
    if (auto it = data.events.find(tool.source); it != data.events.end()) {
      const UsageSnapshot snapshot = aggregate(range.filter(it->second), data.now);
      t.models = snapshot.models;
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
  for (const auto& t : tools) total.add(t.total);
  std::vector<Row> rows;
  for (const auto& t : tools) {
    for (const auto& m : t.models) {
      std::vector<std::string> cells =
          table.cells(modelLabel(m), toolLabel(t.tool), Figures{m.messages, m.tokens, m.cost});
      cells.push_back(total.cost > 0 ? fmtPercent(m.cost / total.cost) : "\u2014");
      rows.push_back({cells, RowStyle::normal});
    }
  }
  if (rows.empty()) rows.push_back({{"(no usage in this range)"}, RowStyle::note});
  std::vector<std::string> totalCells = table.totalCells(total);
  totalCells.push_back("");
  rows.push_back({totalCells, RowStyle::total});
  return renderTable(columns, rows, style);
}

nlohmann::ordered_json modelsReportJson(const std::vector<ToolModels>& tools,
                                        const DateRange& range) {
  return toolsReportJson("models", range, tools, [](const ToolModels& t, auto& tool) {
    tool["models"] = modelsJson(t.models);
  });
}

}  // namespace brimvale::cli
