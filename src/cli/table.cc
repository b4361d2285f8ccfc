/*
 * Lays out plain-text tables. renderTable first makes every cell display-safe and sizes each
 * column to its widest header or cell. It then hides columns by dropOrder until the table fits
 * style.width, and after that shrinks cuttable, else left-aligned, columns. Last it pads and joins
 * the shown cells with a two-space gap. paint and bold add ANSI sequences only when colour is on;
 * renderTable uses them for the header and for styled rows.
 */
#include "cli/table.h"

#include <algorithm>
#include <numeric>

#include "platform/utf8_text.h"

namespace brimvale::cli {
namespace {

constexpr int kGap = 2;
// A column is never cut narrower than this, and a column already at or below it is never picked
// for cutting.
constexpr int kMinCut = 6;

std::string padded(const std::string& text, int width, bool right) {
  // Padding counts display columns, not bytes, so wide letters still line up.
  const int fill = std::max(0, width - displayWidth(text));
  return right ? std::string(fill, ' ') + text : text + std::string(fill, ' ');
}

int totalWidth(const std::vector<int>& widths, const std::vector<bool>& shown) {
  int total = 0, count = 0;
  for (size_t c = 0; c < widths.size(); ++c)
    if (shown[c]) total += widths[c], ++count;
  // Gaps are counted only between shown columns; shown widths 5, 8 and 4 give 17 plus 2 gaps, 21.
  return total + kGap * std::max(0, count - 1);
}

}  // namespace

std::string paint(const OutputStyle& style, RowStyle kind, const std::string& text) {
  if (!style.color) return text;
  switch (kind) {
    case RowStyle::total: return "\x1b[1m" + text + "\x1b[0m";
    case RowStyle::detail: return "\x1b[2m" + text + "\x1b[0m";
    case RowStyle::active: return "\x1b[32m" + text + "\x1b[0m";
    case RowStyle::note: return "\x1b[2;3m" + text + "\x1b[0m";
    case RowStyle::normal: break;
  }
  return text;
}

std::string bold(const OutputStyle& style, const std::string& text) {
  return style.color ? "\x1b[1m" + text + "\x1b[0m" : text;
}

std::string renderTable(const std::vector<Column>& columns, const std::vector<Row>& given,
                        const OutputStyle& style) {
  // Cells carry names from records and settings: nothing in them may reach
  // the terminal as a control or reordering character.
  std::vector<Row> rows = given;
  for (Row& row : rows)
    for (std::string& cell : row.cells) cell = displaySafe(cell);
  const size_t n = columns.size();
  std::vector<int> widths(n);
  for (size_t c = 0; c < n; ++c) widths[c] = displayWidth(columns[c].header);
  for (const Row& row : rows) {
    // A note spans the table, so it never widens a column.
    if (row.style == RowStyle::note) continue;
    for (size_t c = 0; c < n && c < row.cells.size(); ++c)
      widths[c] = std::max(widths[c], displayWidth(row.cells[c]));
  }
  std::vector<bool> shown(n, true);
  // Each pass hides the shown column with the highest positive dropOrder; on a tie the leftmost
  // goes, since only a strictly higher order replaces it. Once only dropOrder 0 columns are left
  // the loop stops, even if the table is still too wide.
  while (totalWidth(widths, shown) > style.width) {
    size_t drop = n;
    for (size_t c = 0; c < n; ++c)
      if (shown[c] && columns[c].dropOrder > 0 &&
          (drop == n || columns[c].dropOrder > columns[drop].dropOrder))
        drop = c;
    if (drop == n) break;
    shown[drop] = false;
  }
  // Still too wide: cut the columns that may be cut, then any text column.
  auto widestWhere = [&](auto allowed) {
    size_t widest = n;
    for (size_t c = 0; c < n; ++c)
      if (shown[c] && widths[c] > kMinCut && allowed(columns[c]) &&
          (widest == n || widths[c] > widths[widest]))
        widest = c;
    return widest;
  };
  // Each pass cuts the widest eligible column by the whole excess, but not below kMinCut. For
  // example, an excess of 10 on a 14-wide column leaves it at 6 with 2 still over, so the next
  // pass picks another column.
  for (int excess = totalWidth(widths, shown) - style.width; excess > 0;
       excess = totalWidth(widths, shown) - style.width) {
    size_t widest = widestWhere([](const Column& c) { return c.cut; });
    if (widest == n) widest = widestWhere([](const Column& c) { return !c.right; });
    if (widest == n) break;
    widths[widest] = std::max(kMinCut, widths[widest] - excess);
  }
  const int tableWidth = totalWidth(widths, shown);

  auto line = [&](const std::vector<std::string>& cells) {
    std::string out;
    bool first = true;
    for (size_t c = 0; c < n; ++c) {
      if (!shown[c]) continue;
      if (!first) out += std::string(kGap, ' ');
      first = false;
      // A cell wider than its column ends in an ellipsis, and a row short of cells leaves the rest
      // blank.
      std::string cell = c < cells.size() ? truncateTo(cells[c], widths[c]) : std::string();
      out += padded(cell, widths[c], columns[c].right);
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  };
  std::string rule;
  // The rule spans the shown columns and their gaps.
  for (int i = 0; i < tableWidth; ++i) rule += "\u2500";

  std::vector<std::string> headers;
  for (const Column& c : columns) headers.push_back(c.header);
  std::string out = bold(style, line(headers)) + "\n" + rule + "\n";
  for (const Row& row : rows) {
    // A total row gets a rule above it.
    if (row.style == RowStyle::total) out += rule + "\n";
    // A note is cut to the table's width instead of being split into columns.
    std::string text = row.style == RowStyle::note
                           ? truncateTo(row.cells.empty() ? "" : row.cells[0], tableWidth)
                           : line(row.cells);
    out += paint(style, row.style, text) + "\n";
  }
  return out;
}

}  // namespace brimvale::cli
