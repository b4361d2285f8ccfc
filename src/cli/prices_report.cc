/*
 * Implements the "prices" command. Without --models it loads the price file and prints its rows.
 * With --models it collects usage and reports, per tool and model, how many records there were,
 * how many the table priced and which row did it. Both paths print a table or JSON. Load problems
 * or the collection's last error go to standard error after the output, and the exit status is
 * still 0.
 */
#include "cli/prices_report.h"

#include <algorithm>
#include <iostream>
#include <map>

#include "cli/report_support.h"
#include "cli/table.h"
#include "platform/paths.h"

namespace brimvale::cli {
namespace {

std::string price(double usd) {
  // std::to_string keeps six decimals, so finer prices are rounded first; zero becomes "0.000000",
  // is trimmed to "0." and then to "0".
  std::string text = std::to_string(usd);
  // "%f" digits without the trailing zeros: 0.125000 -> 0.125, 15.000000 -> 15
  text.erase(text.find_last_not_of('0') + 1);
  if (text.back() == '.') text.pop_back();
  return text;
}

nlohmann::ordered_json pricesJson(const Prices& p) {
  nlohmann::ordered_json j;
  j["input"] = p.input;
  j["output"] = p.output;
  j["cacheRead"] = p.cacheRead;
  j["cacheWrite"] = p.cacheWrite;
  return j;
}

bool wantsModels(const CliOptions& options) {
  // --models is searched for among the operands.
  return std::find(options.operands.begin(), options.operands.end(), "--models") !=
         options.operands.end();
}

}  // namespace

std::vector<ModelPrice> modelPrices(const UsageData& data) {
  std::vector<ModelPrice> result;
  for (const AIConnection& tool : reportedTools(data)) {
    auto it = data.events.find(tool.source);
    if (it == data.events.end()) continue;
    std::map<std::string, ModelPrice> byModel;
    for (const UsageEvent& e : it->second) {
      // The map gives one entry per model name, in name order; records that name no model collect
      // under "".
      ModelPrice& m = byModel[e.model];
      ++m.records;
      // Records with pricedFrom set are the ones the table priced; the rest carry their own cost.
      if (e.pricedFrom) ++m.estimated;
    }
    for (auto& [model, m] : byModel) {
      m.model = model;
      m.tool = toolLabel(tool);
      // The row is looked up once per model by its name.
      m.row = data.prices.rowFor(model);
      result.push_back(std::move(m));
    }
  }
  return result;
}

std::string renderPriceTable(const PriceTable& table, const std::string& file,
                             const OutputStyle& style) {
  std::vector<Column> columns{{"Row", false, 0, true},  {"Input", true, 0},
                              {"Output", true, 0},      {"Cache read", true, 0},
                              {"Cache write", true, 0}, {"Note", false, 1, true}};
  std::vector<Row> rows;
  for (const PriceRow& r : table.rows()) {
    const Prices& p = r.prices;
    // Rows from the user's file are marked "* " and styled as active; the others get two spaces so
    // the labels line up.
    rows.push_back({{(r.override ? "* " : "  ") + r.label, price(p.input), price(p.output),
                     price(p.cacheRead), price(p.cacheWrite), r.note},
                    r.override ? RowStyle::active : RowStyle::normal});
  }
  // The heading names the price file whether or not it added rows.
  const std::string text =
      "USD per million tokens; the first matching row prices. " +
      (table.overrides().empty() ? "No rows of your own in " + file : "* rows from " + file) + "\n";
  return text + renderTable(columns, rows, style);
}

std::string renderModelPrices(const std::vector<ModelPrice>& models, const OutputStyle& style) {
  std::vector<Column> columns{{"Model", false, 0, true},
                              {"Tool", false, 0},
                              {"Records", true, 0},
                              {"Price row", false, 0, true},
                              {"", false, 0}};
  std::vector<Row> rows;
  for (const ModelPrice& m : models) {
    std::string row = m.row.label;
    // When no record was priced by the table, its row does not apply. A partial case such as 10
    // records with 4 priced reads "<row> (6 with their own cost)".
    if (m.estimated == 0)
      row = "cost from the records";
    else if (m.estimated < m.records)
      row += " (" + std::to_string(m.records - m.estimated) + " with their own cost)";
    rows.push_back({{m.model.empty() ? "(unknown)" : m.model, m.tool, std::to_string(m.records),
                     row, m.row.catchAll && m.estimated > 0 ? kCatchAllLabel : ""},
                    RowStyle::normal});
  }
  if (rows.empty()) rows.push_back({{"(no records)"}, RowStyle::note});
  return renderTable(columns, rows, style);
}

nlohmann::ordered_json priceTableJson(const PriceTable& table, const std::string& file) {
  nlohmann::ordered_json j;
  j["file"] = file;
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  for (const PriceRow& r : table.rows()) {
    nlohmann::ordered_json row;
    row["row"] = r.label;
    row["override"] = r.override;
    row["prices"] = pricesJson(r.prices);
    if (!r.note.empty()) row["note"] = r.note;
    rows.push_back(std::move(row));
  }
  j["rows"] = std::move(rows);
  return j;
}

nlohmann::ordered_json modelPricesJson(const std::vector<ModelPrice>& models) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const ModelPrice& m : models) {
    nlohmann::ordered_json j;
    j["model"] = m.model;
    j["tool"] = m.tool;
    j["records"] = m.records;
    j["estimated"] = m.estimated;
    j["priceRow"] = m.row.label;
    j["catchAll"] = m.row.catchAll;
    list.push_back(std::move(j));
  }
  return list;
}

int runPrices(const CliOptions& options) {
  const std::string file = paths::pricesFile(homeFor(options));
  if (wantsModels(options)) {
    UsageData data = collectUsage(options);
    auto models = modelPrices(data);
    if (options.json) {
      // With --models, the JSON holds the price table in effect plus a "models" array.
      nlohmann::ordered_json j = priceTableJson(data.prices, file);
      j["models"] = modelPricesJson(models);
      std::cout << j.dump(2) << "\n";
    } else {
      std::cout << renderModelPrices(models, outputStyle(options.noColor));
    }
    // The collection's last error is reported after the output but does not change the exit
    // status.
    if (data.lastError) std::cerr << *data.lastError << "\n";
    return 0;
  }
  const PriceFileLoad load = loadPriceFile(file);
  // Without --models, the table comes from the price file alone, with no usage collected.
  if (options.json)
    std::cout << priceTableJson(load.table, file).dump(2) << "\n";
  else
    std::cout << renderPriceTable(load.table, file, outputStyle(options.noColor));
  for (const auto& p : load.problems) std::cerr << p << "\n";
  return 0;
}

}  // namespace brimvale::cli
