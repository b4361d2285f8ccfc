/*
 * Renders the plain-text report. For each connection that has a snapshot, renderSnapshot prints
 * the total, today, week and session figures, up to five models and each limit window with its
 * pace line. renderReport adds Grok and Cursor billing percentages to those tools' blocks when
 * that billing data is present. Connections without a snapshot are skipped, and a blank line
 * separates the blocks that are printed.
 */
#include "cli/report.h"

#include <algorithm>
#include <sstream>

#include "cli/pace_report.h"
#include "cli/report_support.h"
#include "model/formatting.h"
#include "model/kinds.h"
#include "platform/utf8_text.h"

namespace brimvale::cli {
namespace {

std::string figures(double cost, int64_t tokens) {
  return fmtCost(cost) + "  " + fmtTokens(tokens) + " 토큰";
}

// A percentage a server reported, clamped as fmtPercent clamps fractions.
std::string livePercent(double percent) {
  // The negated test also catches NaN, not just zero and negative values; the top is capped at
  // kMaxShownPercent.
  if (!(percent > 0)) percent = 0;
  return formatString("%.1f%%", std::min(percent, kMaxShownPercent));
}

std::string pad(std::string_view raw, size_t width) {
  // Names come from records, settings and servers.
  std::string text = displaySafe(raw);
  // Width in code points, good enough for aligned columns of mixed texts.
  size_t count = 0;
  // Counting bytes that are not UTF-8 continuation bytes (10xxxxxx) counts each code point once,
  // so a wide character still counts as one. Text already wider than width is left whole, not cut.
  for (unsigned char c : text) count += (c & 0xC0) != 0x80;
  if (count < width) text.append(width - count, ' ');
  return text;
}

void renderWindow(std::ostringstream& out, const LimitWindow& w, Time now,
                  const std::optional<WindowPace>& pace) {
  // A window without a label is shown by its id.
  out << "    " << pad(w.label.empty() ? w.id : w.label, 16) << pad(fmtPercent(w.usedFraction), 6);
  if (w.resetsAt)
    out << "  재설정 " << localMinute(*w.resetsAt) << " (" << fmtRemaining(*w.resetsAt, now) << ")";
  if (w.asOf) out << "  기준 " << fmtAgo(*w.asOf, now);
  out << "\n";
  // The pace line is indented past the label column, so it sits under the window's figures.
  if (pace) out << "    " << pad("", 16) << paceReportText(*pace) << "\n";
}

void renderSnapshot(std::ostringstream& out, const AIConnection& c, const UsageSnapshot& s,
                    Time now, const WindowPaces& paces) {
  out << displaySafe(c.name) << " (" << rawValue(c.source) << ")\n";
  out << "  " << pad(MetricKind::total().title(&s), 12) << figures(s.totalCost, s.totalTokens)
      << "  " << std::max<int64_t>(s.totalMessages, 0) << " 메시지\n";
  out << "  " << pad(MetricKind::today().title(&s), 12) << figures(s.todayCost, s.todayTokens)
      << "\n";
  out << "  " << pad(MetricKind::week().title(&s), 12) << figures(s.weekCost, s.weekTokens) << "\n";
  out << "  " << pad(MetricKind::session().title(&s), 12);
  // The session is shown only when both its start and end are known, otherwise as a dash.
  if (s.sessionStart && s.sessionEnd) {
    out << figures(s.sessionCost, s.sessionTokens) << "  ~" << localMinute(*s.sessionEnd) << " ("
        << fmtRemaining(*s.sessionEnd, now) << ")\n";
  } else {
    out << "\u2014\n";
  }
  if (!s.models.empty()) {
    out << "  모델\n";
    size_t shown = 0;
    for (const auto& m : s.models) {
      // The post-increment breaks on the sixth model, so at most five are listed.
      if (shown++ == 5) break;
      out << "    " << pad(modelLabel(m), 24) << pad(fmtCost(m.cost), 9)
          << pad(fmtTokens(m.tokens), 9) << std::max<int64_t>(m.messages, 0) << "\n";
    }
  }
  if (s.limits && !s.limits->empty()) {
    out << "  한도\n";
    // The pace is looked up by this connection's id and the window's id; windows without one get
    // no pace line.
    for (const auto& w : *s.limits) renderWindow(out, w, now, paceOf(paces, c.id, w.id));
  }
}

}  // namespace

std::string renderReport(const ReportInput& input) {
  std::ostringstream out;
  // kNoTools is only for having no connections at all; connections that all lack snapshots give an
  // empty string.
  if (input.connections.empty()) {
    return kNoTools;
  }
  bool first = true;
  for (const auto& c : input.connections) {
    auto it = input.snapshots.find(c.id);
    if (it == input.snapshots.end()) continue;
    if (!first) out << "\n";
    first = false;
    renderSnapshot(out, c, it->second, input.now, input.paces);
    // The Grok billing is shown under every Grok connection, since it is not kept per connection.
    if (c.source == SourceKind::grok && input.grokBilling) {
      out << "  Grok 크레딧 " << livePercent(input.grokBilling->usedPercent) << "\n";
      for (const auto& p : input.grokBilling->products)
        out << "    " << pad(p.name, 24)
            << (p.percent ? livePercent(*p.percent) : std::string("\u2014")) << "\n";
    }
    if (c.source == SourceKind::cursor && input.cursorBilling)
      out << "  Cursor 사용량 " << livePercent(input.cursorBilling->usedPercent) << "\n";
  }
  return out.str();
}

}  // namespace brimvale::cli
