#pragma once

#include <cstdint>
#include <string_view>

namespace brimvale {

// List-price estimate in USD from the model name and the token counts.
double estimateCost(std::string_view model, int64_t input, int64_t output, int64_t cacheRead,
                    int64_t cacheWrite);

// True when only the table's last row prices the model: the row is Sonnet's
// price, so for any other name (or none) the cost is a guess.
bool pricedByCatchAll(std::string_view model);

}  // namespace brimvale
