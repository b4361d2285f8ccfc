#include "collection/cost_estimation.h"

#include <optional>
#include <string>

namespace brimvale {
namespace {

struct Prices {
  double input, output, cacheRead, cacheWrite;  // USD per million tokens
};

std::string lowerCase(std::string_view text) {
  std::string m(text);
  for (char& c : m)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return m;
}

// First matching row wins; the order is part of the pricing. None when no
// named row matches and the catch-all row applies.
std::optional<Prices> namedRow(std::string_view model) {
  const std::string m = lowerCase(model);
  auto has = [&](std::string_view s) { return m.find(s) != std::string::npos; };
  auto starts = [&](std::string_view s) { return m.starts_with(s); };

  if (has("gpt") || has("codex") || starts("o1") || starts("o3") || starts("o4"))
    return Prices{1.25, 10, 0.125, 0};
  if (has("gemini")) return has("flash") ? Prices{0.30, 2.50, 0.03, 0} : Prices{1.25, 10, 0.125, 0};
  if (has("grok")) {
    if (has("mini")) return Prices{0.30, 0.50, 0.03, 0};
    if (has("4.6") || has("4.5")) return Prices{2, 6, 0.50, 0};
    if (has("4.20") || has("4.3")) return Prices{1.25, 2.50, 0.20, 0};
    if (has("build")) return Prices{1, 2, 0.20, 0};
    return Prices{2, 6, 0.50, 0};
  }
  if (has("composer") || has("cursor")) return Prices{1.25, 10, 0.125, 0};
  if (has("opus")) return Prices{15, 75, 1.50, 18.75};
  if (has("haiku")) return Prices{0.80, 4, 0.08, 1.00};
  return std::nullopt;
}

// The last row: Sonnet's price, and the guess for every other name.
constexpr Prices kCatchAll{3, 15, 0.30, 3.75};

}  // namespace

double estimateCost(std::string_view model, int64_t input, int64_t output, int64_t cacheRead,
                    int64_t cacheWrite) {
  const Prices p = namedRow(model).value_or(kCatchAll);
  return (static_cast<double>(input) * p.input + static_cast<double>(output) * p.output +
          static_cast<double>(cacheRead) * p.cacheRead +
          static_cast<double>(cacheWrite) * p.cacheWrite) /
         1000000.0;
}

bool pricedByCatchAll(std::string_view model) {
  return !namedRow(model) && lowerCase(model).find("sonnet") == std::string::npos;
}

}  // namespace brimvale
