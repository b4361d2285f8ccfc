#pragma once
// Plain-text tables for the reports: aligned columns within the output width.

#include <string>
#include <vector>

#include "cli/terminal.h"

namespace brimvale::cli {

struct Column {
  std::string header;
  bool right = false;  // numbers
  int dropOrder = 0;   // 0: always shown; otherwise dropped, highest first, when too wide
  bool cut = false;    // may be cut short when the table is still too wide
};

enum class RowStyle { normal, total, detail, active, note };

struct Row {
  std::vector<std::string> cells;  // a note row has one cell spanning the table
  RowStyle style = RowStyle::normal;
};

// Columns too wide for style.width are dropped by dropOrder, then the widest
// column that may be cut (else the widest left-aligned one) is cut. A rule separates the header and the totals.
std::string renderTable(const std::vector<Column>& columns, const std::vector<Row>& rows,
                        const OutputStyle& style);

// ANSI colour around text when style.color is on.
std::string paint(const OutputStyle& style, RowStyle kind, const std::string& text);
std::string bold(const OutputStyle& style, const std::string& text);

}  // namespace brimvale::cli
