#pragma once
// "prices": the price table in effect (the user's prices.json rows first,
// then the built-in ones) and, with --models, the row that priced each model
// seen in the records.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/terminal.h"
#include "cli/usage_data.h"
#include "collection/price_file.h"

namespace brimvale::cli {

// The label of a model that only the catch-all row priced: its cost is a guess.
inline constexpr const char* kCatchAllLabel = "기본 단가";

struct ModelPrice {
  std::string model;  // as the records name it ("" when they name none)
  std::string tool;
  int64_t records = 0;
  int64_t estimated = 0;  // records priced by the table; the others carry their own cost
  PriceRow row;
};

// Every model of the data's events, by tool, in name order.
std::vector<ModelPrice> modelPrices(const UsageData& data);

std::string renderPriceTable(const PriceTable& table, const std::string& file,
                             const OutputStyle& style);
std::string renderModelPrices(const std::vector<ModelPrice>& models, const OutputStyle& style);
nlohmann::ordered_json priceTableJson(const PriceTable& table, const std::string& file);
nlohmann::ordered_json modelPricesJson(const std::vector<ModelPrice>& models);

int runPrices(const CliOptions& options);

}  // namespace brimvale::cli
