#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/time_util.h"

namespace brimvale {

// One usage record as a reader found it; never persisted.
struct UsageEvent {
  Time ts{};
  std::string model;     // as the tool wrote it, may be empty
  int64_t tokens = 0;    // the reader decides which kinds it adds up
  double cost = 0;       // USD, usually estimated
  std::string provider;  // free text, only feeds provider detection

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
