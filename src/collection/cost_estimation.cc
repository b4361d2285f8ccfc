/*
 * Estimates a list-price cost from a model name and its token counts. rowFor lower-cases the name,
 * tries the user's override rows in file order and then the built-in rows in array order, and the
 * first match supplies the Prices. costOf then weights each token count by its per-million price.
 * rows() reports the rows in that same trial order. The free estimateCost functions use a table
 * with no overrides, and priced recomputes event costs only when the table has overrides.
 */
#include "collection/cost_estimation.h"

#include <array>

namespace brimvale {
namespace {

// ASCII-only lower-casing: bytes outside A–Z, including UTF-8 multibyte sequences, pass through
// unchanged. Override texts are lower-cased by the same rule when loaded, so both sides compare
// alike.
std::string lowerCase(std::string_view text) {
  std::string m(text);
  for (char& c : m)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return m;
}

// Substring test shared by the built-in predicates and by contains-style overrides.
bool has(std::string_view m, std::string_view s) { return m.find(s) != std::string_view::npos; }

// One built-in row: a label for reports, a predicate over the already lower-cased name, and its
// per-million prices.
struct BuiltInRow {
  std::string_view label;
  bool (*matches)(std::string_view lowered);
  Prices prices;
};

// First matching row wins; the order is part of the pricing. A row with a
// condition inside a family ("gemini" with "flash") comes before the
// family's own row.
constexpr std::array kBuiltIn{
    BuiltInRow{"gpt | codex | o1* | o3* | o4*",
               [](std::string_view m) {
                 // The o-prefixed names use prefix tests, not substring tests, so a name that
                 // merely contains "o1" later on does not land in this row.
                 return has(m, "gpt") || has(m, "codex") || m.starts_with("o1") ||
                        m.starts_with("o3") || m.starts_with("o4");
               },
               {1.25, 10, 0.125, 0}},
    BuiltInRow{"gemini + flash",
               [](std::string_view m) { return has(m, "gemini") && has(m, "flash"); },
               {0.30, 2.50, 0.03, 0}},
    BuiltInRow{"gemini", [](std::string_view m) { return has(m, "gemini"); }, {1.25, 10, 0.125, 0}},
    BuiltInRow{"grok + mini",
               [](std::string_view m) { return has(m, "grok") && has(m, "mini"); },
               {0.30, 0.50, 0.03, 0}},
    BuiltInRow{
        "grok + 4.6 | 4.5",
        [](std::string_view m) { return has(m, "grok") && (has(m, "4.6") || has(m, "4.5")); },
        {2, 6, 0.50, 0}},
    BuiltInRow{
        "grok + 4.20 | 4.3",
        [](std::string_view m) { return has(m, "grok") && (has(m, "4.20") || has(m, "4.3")); },
        {1.25, 2.50, 0.20, 0}},
    BuiltInRow{"grok + build",
               [](std::string_view m) { return has(m, "grok") && has(m, "build"); },
               {1, 2, 0.20, 0}},
    BuiltInRow{"grok", [](std::string_view m) { return has(m, "grok"); }, {2, 6, 0.50, 0}},
    BuiltInRow{"composer | cursor",
               [](std::string_view m) { return has(m, "composer") || has(m, "cursor"); },
               {1.25, 10, 0.125, 0}},
    BuiltInRow{"opus", [](std::string_view m) { return has(m, "opus"); }, {15, 75, 1.50, 18.75}},
    BuiltInRow{"haiku", [](std::string_view m) { return has(m, "haiku"); }, {0.80, 4, 0.08, 1.00}},
    // The last row: Sonnet's price, and the guess for every other name.
    BuiltInRow{
        "sonnet, and every other name", [](std::string_view) { return true; }, {3, 15, 0.30, 3.75}},
};

// The label gets a "built-in: " prefix, override is false and note stays empty. catchAll starts
// false and only rowFor sets it, for the last row.
PriceRow builtInRow(const BuiltInRow& row) {
  return PriceRow{"built-in: " + std::string(row.label), row.prices, false, false, {}};
}

// Rows are numbered from 1 by their position in overrides_, so index 0 with contains "abc" gives
// prices.json #1 contains "abc".
std::string overrideLabel(const PriceOverride& row, size_t index) {
  return "prices.json #" + std::to_string(index + 1) +
         (row.match == PriceOverride::Match::contains ? " contains \"" : " startsWith \"") +
         row.text + "\"";
}

// row.text was lower-cased on load, so comparing it against the lower-cased name ignores ASCII
// letter case.
bool matches(const PriceOverride& row, std::string_view lowered) {
  return row.match == PriceOverride::Match::contains ? has(lowered, row.text)
                                                     : lowered.starts_with(row.text);
}

// Prices are per million tokens. For example, 2,000 input at 3 plus 500 output at 15 gives (6,000
// + 7,500) / 1,000,000 = 0.0135. Counts become double before multiplying, so large int64 counts
// never go through integer multiplication.
double costOf(const Prices& p, const PricedTokens& t) {
  return (static_cast<double>(t.input) * p.input + static_cast<double>(t.output) * p.output +
          static_cast<double>(t.cacheRead) * p.cacheRead +
          static_cast<double>(t.cacheWrite) * p.cacheWrite) /
         1000000.0;
}

}  // namespace

// Overrides are tried before any built-in row, so a user row can reprice a name that a built-in
// row would also match.
PriceRow PriceTable::rowFor(std::string_view model) const {
  const std::string m = lowerCase(model);
  for (size_t i = 0; i < overrides_.size(); ++i)
    if (matches(overrides_[i], m))
      return PriceRow{overrideLabel(overrides_[i], i), overrides_[i].prices, true, false,
                      overrides_[i].note};
  // The loop stops before the last row. That row matches every name and is handled below, so
  // catchAll can be set on it.
  for (size_t i = 0; i + 1 < kBuiltIn.size(); ++i)
    if (kBuiltIn[i].matches(m)) return builtInRow(kBuiltIn[i]);
  PriceRow last = builtInRow(kBuiltIn.back());
  // catchAll is true when the name fell through to the default row without containing that row's
  // own family substring.
  last.catchAll = !has(m, "sonnet");
  return last;
}

double PriceTable::estimate(std::string_view model, const PricedTokens& tokens) const {
  return costOf(rowFor(model).prices, tokens);
}

// Follows the order rowFor tries, including the final default row. catchAll is false on every
// listed row.
std::vector<PriceRow> PriceTable::rows() const {
  std::vector<PriceRow> rows;
  for (size_t i = 0; i < overrides_.size(); ++i)
    rows.push_back(PriceRow{overrideLabel(overrides_[i], i), overrides_[i].prices, true, false,
                            overrides_[i].note});
  for (const auto& row : kBuiltIn) rows.push_back(builtInRow(row));
  return rows;
}

double estimateCost(std::string_view model, int64_t input, int64_t output, int64_t cacheRead,
                    int64_t cacheWrite) {
  return estimateCost(model, PricedTokens{input, output, cacheRead, cacheWrite});
}

// Builds a fresh default PriceTable on each call, so user overrides never apply here.
double estimateCost(std::string_view model, const PricedTokens& tokens) {
  return PriceTable().estimate(model, tokens);
}

bool pricedByCatchAll(std::string_view model) { return PriceTable().pricedByCatchAll(model); }

// Edits the by-value copy. Events without pricedFrom keep whatever cost they already carry.
std::vector<UsageEvent> priced(std::vector<UsageEvent> events, const PriceTable& table) {
  // With no overrides, every name resolves to a built-in row, so the costs are returned unchanged.
  if (table.overrides().empty()) return events;
  for (auto& e : events)
    if (e.pricedFrom) e.cost = table.estimate(e.model, *e.pricedFrom);
  return events;
}

// Returns the same shared pointer when it is null or when nothing would change. Otherwise it
// returns a newly shared list and leaves the original untouched.
SharedEvents priced(const SharedEvents& events, const PriceTable& table) {
  if (table.overrides().empty() || !events) return events;
  return shareEvents(priced(*events, table));
}

}  // namespace brimvale
