/*
 * Turns the user's price file into a PriceTable of override rows. parsePriceFile accepts only a
 * JSON array and validates each row through overrideFrom and priceField. It keeps the good rows in
 * file order and adds one problem line per skipped row. loadPriceFile puts an existence check and
 * a bounded read in front of it.
 */
#include "collection/price_file.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>

#include "platform/atomic_file.h"

namespace brimvale {
namespace {

using nlohmann::json;

// A price: a finite number not below zero.
std::optional<double> priceField(const json& row, const char* key, bool required,
                                 std::string& why) {
  // An absent required field gives nullopt and a reason. An absent optional field gives 0 and
  // leaves why untouched.
  auto it = row.find(key);
  if (it == row.end()) {
    if (required) why = std::string("no \"") + key + "\"";
    return required ? std::nullopt : std::optional<double>(0);
  }
  // Rejects non-numbers, NaN and infinity, and negatives.
  if (!it->is_number() || !std::isfinite(it->get<double>()) || it->get<double>() < 0) {
    why = std::string("\"") + key + "\" is not a price (a number, 0 or more)";
    return std::nullopt;
  }
  return it->get<double>();
}

// Checks run in a fixed order and the first failure sets why and stops. The order is object shape,
// known keys, exactly one match key, non-empty text, prices, then note.
std::optional<PriceOverride> overrideFrom(const json& row, std::string& why) {
  if (!row.is_object()) {
    why = "not an object";
    return std::nullopt;
  }
  static const char* const kKeys[] = {"contains",  "startsWith", "input", "output",
                                      "cacheRead", "cacheWrite", "note"};
  for (auto it = row.begin(); it != row.end(); ++it) {
    if (std::find(std::begin(kKeys), std::end(kKeys), it.key()) == std::end(kKeys)) {
      // A misspelt price would otherwise count as 0 without a word.
      why = "unknown key \"" + it.key() + "\"";
      return std::nullopt;
    }
  }
  // True when both keys or neither are present.
  if (row.contains("contains") == row.contains("startsWith")) {
    why = "needs exactly one of \"contains\" and \"startsWith\"";
    return std::nullopt;
  }
  PriceOverride out;
  const bool contains = row.contains("contains");
  const json& text = row.at(contains ? "contains" : "startsWith");
  if (!text.is_string() || text.get_ref<const std::string&>().empty()) {
    why = std::string("\"") + (contains ? "contains" : "startsWith") + "\" is not a text";
    return std::nullopt;
  }
  out.match = contains ? PriceOverride::Match::contains : PriceOverride::Match::startsWith;
  out.text = text.get<std::string>();
  // The same ASCII lower-casing as the cost lookup, so matching ignores letter case.
  for (char& c : out.text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // Each price is read only if the previous one succeeded, so why names the first bad field. A row
  // missing input never checks output.
  auto input = priceField(row, "input", true, why);
  auto output = input ? priceField(row, "output", true, why) : std::nullopt;
  auto cacheRead = output ? priceField(row, "cacheRead", false, why) : std::nullopt;
  auto cacheWrite = cacheRead ? priceField(row, "cacheWrite", false, why) : std::nullopt;
  // cacheWrite is set only when all four reads succeeded, so one test covers them all.
  if (!cacheWrite) return std::nullopt;
  out.prices = Prices{*input, *output, *cacheRead, *cacheWrite};
  if (auto note = row.find("note"); note != row.end()) {
    if (!note->is_string()) {
      why = "\"note\" is not a text";
      return std::nullopt;
    }
    out.note = note->get<std::string>();
  }
  return out;
}

}  // namespace

PriceFileLoad parsePriceFile(const std::string& path, const std::string& text) {
  PriceFileLoad load;
  // With exceptions off, invalid JSON becomes a discarded value instead of throwing.
  json rows = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (rows.is_discarded()) {
    load.problems.push_back(path + ": not JSON; only the built-in prices apply");
    return load;
  }
  if (!rows.is_array()) {
    load.problems.push_back(path + ": not a list of rows; only the built-in prices apply");
    return load;
  }
  std::vector<PriceOverride> overrides;
  for (size_t i = 0; i < rows.size(); ++i) {
    std::string why;
    if (auto row = overrideFrom(rows[i], why))
      overrides.push_back(std::move(*row));
    else
      load.problems.push_back(path + ": row " + std::to_string(i + 1) + " skipped: " + why);
  }
  // Even with no valid rows, the result holds a table with empty overrides alongside the problems.
  load.table = PriceTable(std::move(overrides));
  return load;
}

PriceFileLoad loadPriceFile(const std::string& path) {
  std::error_code ec;
  // A missing file, or an error while checking for it, yields the default load with no problems.
  if (!std::filesystem::exists(path, ec)) return {};
  auto text = readBoundedFile(path);
  // A failed bounded read reports one problem and keeps the built-in table alone.
  if (!text)
    return PriceFileLoad{
        {}, {path + ": unreadable or larger than 1 MiB; only the built-in prices apply"}};
  return parsePriceFile(path, *text);
}

}  // namespace brimvale
