#pragma once
// List-price estimates from the model name and the token counts: a user's
// own rows (prices.json) tried first, then the built-in table.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/usage_event.h"

namespace brimvale {

struct Prices {
  double input = 0, output = 0, cacheRead = 0, cacheWrite = 0;  // USD per million tokens
  bool operator==(const Prices&) const = default;
};

// A row of the user's own price list: one text compared with the lower-cased
// model name.
struct PriceOverride {
  enum class Match { contains, startsWith };
  Match match = Match::contains;
  std::string text;  // lower-cased when read
  Prices prices;
  std::string note;
  bool operator==(const PriceOverride&) const = default;
};

// The row that prices a model, named for reports.
struct PriceRow {
  std::string label;  // "prices.json #1 contains \"opus-4-5\"", "built-in: opus"
  Prices prices;
  bool override = false;
  bool catchAll = false;  // the built-in last row and the name is not Sonnet's
  std::string note;       // override rows only
};

// The built-in table behind the user's rows. Equal tables price alike, so a
// tally made with one stays valid under the other.
class PriceTable {
 public:
  PriceTable() = default;
  explicit PriceTable(std::vector<PriceOverride> overrides) : overrides_(std::move(overrides)) {}

  const std::vector<PriceOverride>& overrides() const { return overrides_; }
  PriceRow rowFor(std::string_view model) const;
  double estimate(std::string_view model, const PricedTokens& tokens) const;
  // True when only the built-in last row prices the model: that row is
  // Sonnet's price, so for any other name (or none) the cost is a guess.
  bool pricedByCatchAll(std::string_view model) const { return rowFor(model).catchAll; }
  // Every row in the order they are tried.
  std::vector<PriceRow> rows() const;

  bool operator==(const PriceTable&) const = default;

 private:
  std::vector<PriceOverride> overrides_;
};

// The built-in table alone.
double estimateCost(std::string_view model, int64_t input, int64_t output, int64_t cacheRead,
                    int64_t cacheWrite);
double estimateCost(std::string_view model, const PricedTokens& tokens);
bool pricedByCatchAll(std::string_view model);

// The events with every estimated cost made again from `table`; the very
// list when the table is the built-in one (the readers priced with it).
SharedEvents priced(const SharedEvents& events, const PriceTable& table);
std::vector<UsageEvent> priced(std::vector<UsageEvent> events, const PriceTable& table);

}  // namespace brimvale
