#pragma once
// "blocks": every five-hour session block per tool, the current one marked
// and the idle gaps between blocks shown.

#include <vector>

#include <nlohmann/json.hpp>

#include "cli/report_support.h"
#include "cli/terminal.h"
#include "collection/aggregation.h"

namespace brimvale::cli {

struct ToolBlocks {
  AIConnection tool;
  std::vector<SessionBlock> blocks;  // oldest first, those starting within the range
  bool lastIsCurrent = false;        // the last block is the current session
  Figures total;
};

std::vector<ToolBlocks> blockRows(const UsageData& data, const DateRange& range);

std::string renderBlocks(const std::vector<ToolBlocks>& tools, Time now,
                         const OutputStyle& style);
nlohmann::ordered_json blocksJson(const std::vector<ToolBlocks>& tools, const DateRange& range);

}  // namespace brimvale::cli
