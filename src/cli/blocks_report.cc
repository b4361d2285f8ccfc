/*
 * Builds, renders and serialises the blocks report. blockRows computes each reported tool's
 * session blocks from all its events, keeps those starting in the range and sums their figures.
 * renderBlocks turns the result into a table with idle-gap notes, a marker and footer line for the
 * current block, and a total row. blocksJson emits the same blocks as JSON, with an active flag
 * and a gap in seconds for each block.
 */
#include "cli/blocks_report.h"

#include "cli/table.h"
#include "model/formatting.h"

namespace brimvale::cli {
std::vector<ToolBlocks> blockRows(const UsageData& data, const DateRange& range) {
  std::vector<ToolBlocks> result;
  for (const AIConnection& tool : reportedTools(data)) {
    ToolBlocks t{tool, {}, false, {}};
    // Blocks are built from all events, then chosen by their start, so a
    // block keeps its shape whatever the range.
    if (auto it = data.events.find(tool.source); it != data.events.end()) {
      const std::vector<SessionBlock> all = sessionBlocks(it->second);
      for (const SessionBlock& b : all) {
        if (!range.contains(b.start)) continue;
        t.total.add(Figures{b.messages, b.tokens, b.cost});
        t.blocks.push_back(b);
      }
      // The last kept block must also be the newest block overall. A range ending before the
      // newest block therefore never marks a block as current.
      t.lastIsCurrent = !t.blocks.empty() && all.back() == t.blocks.back() &&
                        isCurrentBlock(t.blocks.back(), data.now);
    }
    result.push_back(std::move(t));
  }
  return result;
}

std::string renderBlocks(const std::vector<ToolBlocks>& tools, Time now,
                         const OutputStyle& style) {
  if (tools.empty()) return kNoTools;
  const FigureTable table({"Block start", false, 0}, tools.size());
  std::vector<Column> columns = table.columns();
  columns.push_back({"", false, 0});

  std::vector<Row> rows;
  Figures total;
  std::string footer;
  for (const auto& t : tools) {
    for (size_t i = 0; i < t.blocks.size(); ++i) {
      const SessionBlock& b = t.blocks[i];
      // A note row is added only when a block starts after the previous one ended. For example, an
      // end at 14:00 and a start at 16:30 pass a 2.5-hour gap to hoursMinutes.
      if (i > 0 && b.start > t.blocks[i - 1].end)
        rows.push_back({{"  \u00b7\u00b7 " + hoursMinutes(std::chrono::duration_cast<Seconds>(
                                                  b.start - t.blocks[i - 1].end)) +
                         " idle"},
                        RowStyle::note});
      const bool current = t.lastIsCurrent && i + 1 == t.blocks.size();
      std::vector<std::string> cells = table.cells(localMinute(b.start), toolLabel(t.tool),
                                                   Figures{b.messages, b.tokens, b.cost});
      cells.push_back(current ? "\u25c0 now" : "");
      rows.push_back({cells, current ? RowStyle::active : RowStyle::normal});
      if (current)
        footer += toolLabel(t.tool) + ": active block ends " + localMinute(b.end).substr(11) +
                  " (" + fmtRemaining(b.end, now) + " left)\n";
    }
    total.add(t.total);
  }
  // The placeholder keeps the table from being empty above the total row.
  if (rows.empty()) rows.push_back({{"(no blocks in this range)"}, RowStyle::note});
  rows.push_back({table.totalCells(total), RowStyle::total});
  return renderTable(columns, rows, style) + footer;
}

nlohmann::ordered_json blocksJson(const std::vector<ToolBlocks>& tools, const DateRange& range) {
  return toolsReportJson("blocks", range, tools, [](const ToolBlocks& t, auto& tool) {
    tool["blocks"] = nlohmann::ordered_json::array();
    for (size_t i = 0; i < t.blocks.size(); ++i) {
      const SessionBlock& b = t.blocks[i];
      nlohmann::ordered_json block;
      block["start"] = formatISO8601(b.start);
      block["end"] = formatISO8601(b.end);
      block["last"] = formatISO8601(b.last);
      block.update(figuresJson(Figures{b.messages, b.tokens, b.cost}));
      // Same rule as the marker in renderBlocks.
      block["active"] = t.lastIsCurrent && i + 1 == t.blocks.size();
      // Idle time since the previous block ended (0 for the first).
      block["gapSeconds"] =
          i == 0 ? 0
                 : std::max<int64_t>(0, std::chrono::duration_cast<Seconds>(
                                            b.start - t.blocks[i - 1].end)
                                            .count());
      tool["blocks"].push_back(std::move(block));
    }
  });
}

}  // namespace brimvale::cli
