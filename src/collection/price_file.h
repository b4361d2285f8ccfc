#pragma once
// The user's own price rows (prices.json in the configuration folder): a JSON
// array of {"contains" | "startsWith": text, "input", "output", "cacheRead",
// "cacheWrite" (USD per million tokens, a missing cache price is 0), "note"}.

#include <string>
#include <vector>

#include "collection/cost_estimation.h"

namespace brimvale {

struct PriceFileLoad {
  PriceTable table;  // the rows understood, before the built-in ones
  // One line per row skipped (or for a file that is not a list at all),
  // naming the file and the row; rows count from 1.
  std::vector<std::string> problems;
  bool operator==(const PriceFileLoad&) const = default;
};

// A missing file is the built-in table alone and no problem. The file is
// read only up to a small size; a larger one is skipped as a whole.
PriceFileLoad loadPriceFile(const std::string& path);
PriceFileLoad parsePriceFile(const std::string& path, const std::string& text);

}  // namespace brimvale
