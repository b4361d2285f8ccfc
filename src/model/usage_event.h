#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/time_util.h"

namespace brimvale {

// The token counts a price-table estimate is made from.
struct PricedTokens {
  int64_t input = 0;
  int64_t output = 0;
  int64_t cacheRead = 0;
  int64_t cacheWrite = 0;
  bool operator==(const PricedTokens&) const = default;
};

// One usage record as a reader found it; never persisted.
struct UsageEvent {
  Time ts{};
  std::string model;     // as the tool wrote it, may be empty
  int64_t tokens = 0;    // the reader decides which kinds it adds up
  double cost = 0;       // USD, usually estimated
  std::string provider;  // free text, only feeds provider detection
  // What `cost` was estimated from; absent when the tool wrote the cost itself.
  // Kept so that a corrected price list can price the event again without
  // reading it again.
  std::optional<PricedTokens> pricedFrom = std::nullopt;

  bool operator==(const UsageEvent&) const = default;
};

// A reader's events, shared instead of copied. A reader whose files did not
// change hands back the very list of its previous call, and whoever tallied
// that list can keep the tally.
using SharedEvents = std::shared_ptr<const std::vector<UsageEvent>>;

inline SharedEvents shareEvents(std::vector<UsageEvent> events) {
  return std::make_shared<const std::vector<UsageEvent>>(std::move(events));
}

}  // namespace brimvale
