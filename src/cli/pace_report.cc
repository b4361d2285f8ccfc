/*
 * Turns window paces into report text and JSON. paceOf looks a pace up by connection id and window
 * id. paceReportText and statusPaceField put one pace into words for the report and the status
 * line. payloadWithPaces adds pace fields to every limit window of the widget payload. The status
 * line computes its own pace from the snapshot, while the report and the payload use paces already
 * computed into a WindowPaces map.
 */
#include "cli/pace_report.h"

#include <ctime>

#include <nlohmann/json.hpp>

#include "cli/report_support.h"
#include "model/formatting.h"

namespace brimvale::cli {

std::optional<WindowPace> paceOf(const WindowPaces& paces, const std::string& connectionID,
                                 const std::string& windowID) {
  auto of = paces.find(connectionID);
  // A missing connection and a missing window both give nullopt.
  if (of == paces.end()) return std::nullopt;
  auto pace = of->second.find(windowID);
  if (pace == of->second.end()) return std::nullopt;
  return pace->second;
}

std::string paceReportText(const WindowPace& pace) {
  std::string text = "경과 " + fmtPercent(pace.elapsedFraction) + " · ";
  // This is checked first, so a window already used up never shows a projected time.
  if (pace.usedFraction >= 1) return text + "한도 도달";
  if (pace.projectedFullAt)
    return text + "이 속도면 " + localMinute(*pace.projectedFullAt) + "에 한도 도달";
  return text + "이 속도면 초기화까지 충분";
}

std::optional<WindowPace> statusPace(const UsageSnapshot& snapshot, Time now) {
  auto window = snapshot.limitWindow("5h");
  // A snapshot without a "5h" window falls back to its "7d" window.
  if (!window) window = snapshot.limitWindow("7d");
  if (!window) return std::nullopt;
  return windowPace(*window, windowLength(*window, snapshot.providerKind()), {}, now);
}

std::string statusPaceField(const UsageSnapshot& snapshot, Time now) {
  const auto pace = statusPace(snapshot, now);
  if (!pace || pace->usedFraction >= 1) return "";
  if (!pace->projectedFullAt) return " \u2502 pace ok";
  const std::time_t secs = Clock::to_time_t(*pace->projectedFullAt);
  std::tm tm{};
  // localtime_r converts the projected time to the local zone, and "%H:%M" gives five characters
  // such as "16:40", well within the buffer.
  localtime_r(&secs, &tm);
  char clock[16];
  std::strftime(clock, sizeof clock, "%H:%M", &tm);
  return std::string(" \u2502 full by ") + clock;
}

namespace {

void annotate(nlohmann::json& window, const std::optional<WindowPace>& pace) {
  // Both keys are always written, null when the pace is unknown, so every window has the same
  // fields.
  if (!pace) {
    window["pace"] = nullptr;
    window["projectedFullAt"] = nullptr;
    return;
  }
  window["pace"] = {{"elapsedFraction", pace->elapsedFraction},
                    {"usedFraction", pace->usedFraction}};
  window["projectedFullAt"] = pace->projectedFullAt
                                  ? nlohmann::json(formatISO8601(*pace->projectedFullAt))
                                  : nlohmann::json(nullptr);
}

}  // namespace

std::string payloadWithPaces(const WidgetPayload& payload,
                             const std::vector<AIConnection>& connections,
                             const WindowPaces& paces) {
  nlohmann::json j = payload;
  // A tool's windows by their JSON form, for finding the combined ones.
  std::vector<std::pair<nlohmann::json, std::optional<WindowPace>>> seen;
  if (auto sources = j.find("sources"); sources != j.end() && sources->is_object()) {
    for (const AIConnection& c : connections) {
      auto source = sources->find(std::string(rawValue(c.source)));
      // Sources are keyed by the tool's raw source value; tools with no entry or no "limits" are
      // skipped.
      if (source == sources->end() || !source->contains("limits")) continue;
      for (nlohmann::json& w : (*source)["limits"]) {
        const auto pace = paceOf(paces, c.id, w.value("id", ""));
        // The window is copied before annotate changes it, so later comparisons use the
        // unannotated form that the combined windows still have.
        seen.emplace_back(w, pace);
        annotate(w, pace);
      }
    }
  }
  if (auto combined = j.find("combined"); combined != j.end() && combined->contains("limits")) {
    for (nlohmann::json& w : (*combined)["limits"]) {
      std::optional<WindowPace> pace;
      // A combined window takes the pace of a tool window whose JSON is exactly equal; if several
      // match, the last one wins; if none does, it stays null.
      for (const auto& [form, p] : seen)
        if (form == w) pace = p;
      annotate(w, pace);
    }
  }
  // Compact output, and invalid UTF-8 in any string is replaced rather than throwing.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace brimvale::cli
