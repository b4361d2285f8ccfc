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
  const bool manyTools = tools.size() > 1;
  std::vector<Column> columns{{"Model", false, 0, true}};
  if (manyTools) columns.push_back({"Tool", false, 0, true});
  columns.push_back({"Messages", true, 1});
  columns.push_back({"Tokens", true, 0});
  columns.push_back({"Cost", true, 0});
  columns.push_back({"Share", true, 3});

  Figures total;
  for (const auto& t : tools) total.add(t.total);
  std::vector<Row> rows;
  for (const auto& t : tools) {
    for (const auto& m : t.models) {
      std::vector<std::string> cells{m.name.empty() ? std::string("(unknown)") : m.name};
      if (manyTools) cells.push_back(toolLabel(t.tool));
      for (auto& c : figureCells(Figures{m.messages, m.tokens, m.cost})) cells.push_back(c);
      cells.push_back(total.cost > 0 ? fmtPercent(m.cost / total.cost) : "\u2014");
      rows.push_back({cells, RowStyle::normal});
    }
  }
  if (rows.empty()) rows.push_back({{"(no usage in this range)"}, RowStyle::note});
  std::vector<std::string> totalCells{"Total"};
  if (manyTools) totalCells.push_back(std::to_string(tools.size()) + " tools");
  for (auto& c : figureCells(total)) totalCells.push_back(c);
  totalCells.push_back("");
  rows.push_back({totalCells, RowStyle::total});
  return renderTable(columns, rows, style);
}

nlohmann::ordered_json modelsReportJson(const std::vector<ToolModels>& tools,
                                        const DateRange& range) {
  nlohmann::ordered_json j;
  j["report"] = "models";
  j.update(range.json());
  j["tools"] = nlohmann::ordered_json::array();
  Figures total;
  for (const auto& t : tools) {
    nlohmann::ordered_json tool;
    tool["source"] = std::string(rawValue(t.tool.source));
    tool["name"] = t.tool.name;
    tool["models"] = modelsJson(t.models);
    tool["total"] = figuresJson(t.total);
    total.add(t.total);
    j["tools"].push_back(std::move(tool));
  }
  j["total"] = figuresJson(total);
  return j;
}

}  // namespace brimvale::cli
