#pragma once
// The pace of the limit windows in brimvale-cli's report: one line under each
// window in the table, and "pace" and "projectedFullAt" beside each window of
// the JSON payload (null when unknown). The CLI reads each window once, so
// its pace is the average since the window began.

#include <optional>
#include <string>
#include <vector>

#include "collection/window_pace.h"
#include "connections/ai_connection.h"
#include "model/widget_payload.h"

namespace brimvale::cli {

std::optional<WindowPace> paceOf(const WindowPaces& paces, const std::string& connectionID,
                                 const std::string& windowID);

// "경과 42% · 이 속도면 2026-03-05 16:40에 한도 도달", "… · 초기화까지 충분" or
// "… · 한도 도달".
std::string paceReportText(const WindowPace& pace);

// The status line's pace: of the "5h" window, else of the "7d" one, read once.
std::optional<WindowPace> statusPace(const UsageSnapshot& snapshot, Time now);
// " │ full by 16:40" when the window runs out before its reset at this pace,
// " │ pace ok" when it lasts; "" when unknown or already used up.
std::string statusPaceField(const UsageSnapshot& snapshot, Time now);

// The payload as `report --json` prints it: every window of a tool gets
// "pace" ({"elapsedFraction", "usedFraction"} or null) and "projectedFullAt"
// (ISO 8601, or null when unknown or when it lasts until the reset); the
// combined snapshot's windows those of the tool they came from.
std::string payloadWithPaces(const WidgetPayload& payload,
                             const std::vector<AIConnection>& connections,
                             const WindowPaces& paces);

}  // namespace brimvale::cli
