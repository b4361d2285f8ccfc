/*
 * Turns a usage snapshot, the connection's source and the current time into the short texts and
 * fractions the popover's cards show, with no state of its own. resetText and staleSuffix are the
 * pieces that the session, week, Grok and Cursor lines join together. waitNotice reuses
 * staleSuffix to decide whether any window looks old enough to explain. The bar helpers turn
 * percents, token counts or costs into shares and pixel widths.
 */
#include "views/popover_lines.h"

#include <algorithm>
#include <cmath>

#include "model/formatting.h"

namespace brimvale::popover {

std::string resetText(const std::optional<Time>& resetsAt, Time now) {
  // Only a reset strictly after now gets a countdown. An absent time, or one at or before now,
  // reads "곧 초기화", so a reset that has just passed never shows a zero or negative remaining time.
  if (resetsAt && *resetsAt > now) return fmtRemaining(*resetsAt, now) + " 후 초기화";
  return "곧 초기화";
}

std::string staleSuffix(const LimitWindow& window, Time now) {
  // 900 seconds is the 15-minute threshold, and the test is strict: a window read at 12:00 gains
  // the suffix from just after 12:15. A window with no asOf never gets one.
  if (window.asOf && now - *window.asOf > std::chrono::seconds(900))
    return " · " + fmtAgo(*window.asOf, now) + " 기준";
  return "";
}

std::string paceLine(const WindowPace& pace, Time now) {
  std::string line = "경과 " + fmtPercent(pace.elapsedFraction) + " · ";
  // A used-up window wins over any projection: at a usedFraction of 1.0 or more, projectedFullAt
  // is ignored.
  if (pace.usedFraction >= 1) return line + "한도 도달";
  if (pace.projectedFullAt)
    return line + "이 속도면 " + fmtClock(*pace.projectedFullAt, now) + "에 한도 도달";
  return line + "이 속도면 초기화까지 충분해요";
}

std::optional<std::string> paceLine(const WindowPaces& paces, const std::string& connectionID,
                                    const std::string& windowID, Time now) {
  // Looks up the connection first, then the window id. A miss at either level yields no line, so a
  // card whose pace is unknown simply has none.
  auto of = paces.find(connectionID);
  if (of == paces.end()) return std::nullopt;
  auto pace = of->second.find(windowID);
  if (pace == of->second.end()) return std::nullopt;
  return paceLine(pace->second, now);
}

std::string waitNotice(const UsageSnapshot& s, const std::optional<ProbeWait>& wait, Time now) {
  // No notice without a wait, once the wait has ended, or when the snapshot has no limit windows.
  if (!wait || wait->until <= now || !s.limits) return "";
  // A wait alone is not enough: at least one window must be old enough to carry a stale suffix, so
  // the notice only appears beside figures that visibly say they are old.
  const bool stale = std::any_of(s.limits->begin(), s.limits->end(), [now](const LimitWindow& w) {
    return !staleSuffix(w, now).empty();
  });
  if (!stale) return "";
  const std::string after = fmtRemaining(wait->until, now) + " 후 ";
  return wait->askedByProvider ? "서비스가 잠시 기다려 달라고 해 " + after + "다시 확인해요"
                               : "서비스에 연결되지 않아 " + after + "다시 시도해요";
}

std::string lifetimeLine(const UsageSnapshot& s) {
  std::string line = std::to_string(s.totalMessages) + "개 메시지";
  if (auto range = s.historyRange())
    line += " · " + fmtDayKey(range->first) + "–" + fmtDayKey(range->last);
  return line;
}

std::string sessionLine(const UsageSnapshot& s, Time now) {
  // A "5h" limit window takes precedence over the session end. A session end at or before now
  // falls through to "활성 세션 없음".
  if (auto window = s.limitWindow("5h"))
    return "5시간 한도 · " + resetText(window->resetsAt, now) + staleSuffix(*window, now);
  if (s.sessionEnd && *s.sessionEnd > now) return "종료까지 " + fmtRemaining(*s.sessionEnd, now);
  return "활성 세션 없음";
}

std::string weekLine(const UsageSnapshot& s, SourceKind source, Time now) {
  if (auto window = s.limitWindow("7d")) {
    // Cursor's long window keeps the id "7d" and is only titled differently.
    const std::string title = source == SourceKind::cursor ? "월간 한도" : "7일 한도";
    return title + " · " + resetText(window->resetsAt, now) + staleSuffix(*window, now);
  }
  return "최근 7일 · 역대 최고 대비";
}

std::optional<double> weekFraction(const UsageSnapshot& s, SourceKind source) {
  // Grok and Cursor do not fall back to the week metric: without a "7d" window they get no
  // fraction.
  if (source == SourceKind::grok || source == SourceKind::cursor) {
    if (auto window = s.limitWindow("7d")) return window->usedFraction;
    return std::nullopt;
  }
  return s.fraction(MetricKind::week());
}

namespace {
// The shared body of the Grok and Cursor card lines: the "7d" window's reset and staleness, or the
// given fallback text.
std::string windowLine(const UsageSnapshot& s, Time now, const char* without) {
  if (auto window = s.limitWindow("7d"))
    return resetText(window->resetsAt, now) + staleSuffix(*window, now);
  return without;
}
}  // namespace

std::string grokWeekLine(const UsageSnapshot& s, Time now) {
  return windowLine(s, now, "grok 실행 시 갱신");
}

std::string cursorMonthLine(const UsageSnapshot& s, Time now) {
  return windowLine(s, now, "Cursor에 로그인돼 있으면 갱신돼요");
}

std::string productDisplayName(const std::string& name) {
  if (name == "GrokBuild") return "Build";
  if (name == "GrokChat") return "Chat";
  if (name == "GrokImagine") return "Imagine";
  return name;
}

double productBarFraction(const GrokProductUsage& product) {
  // An absent percent counts as 0. NaN is caught separately because std::clamp returns NaN
  // unchanged. Example: 135 → 1.35 → 1.0, and −5 → 0.
  const double percent = product.percent.value_or(0);
  if (std::isnan(percent)) return 0;
  return std::clamp(percent / 100, 0.0, 1.0);
}

std::string productPercentText(const GrokProductUsage& product) {
  // A dash, not "0%", keeps an unknown share apart from zero use.
  if (!product.percent || std::isnan(*product.percent)) return "—";
  return fmtPercent(*product.percent / 100);
}

std::vector<double> modelBarFractions(const std::vector<ModelUsage>& models, UnitKind unit) {
  std::vector<double> fractions;
  fractions.reserve(models.size());
  // Shares are relative to the largest entry, so the top model always gets a full bar: tokens 800
  // and 200 give 1.0 and 0.25.
  if (unit == UnitKind::tokens) {
    int64_t most = 0;
    for (const ModelUsage& m : models) most = std::max(most, m.tokens);
    // The floor of 1 avoids dividing by zero when every model has 0 tokens; every share is then 0.
    const double scale = static_cast<double>(std::max<int64_t>(most, 1));
    for (const ModelUsage& m : models) fractions.push_back(static_cast<double>(m.tokens) / scale);
  } else {
    double most = 0;
    for (const ModelUsage& m : models) most = std::max(most, m.cost);
    // The same guard for costs: with all costs at 0 the scale is 0.0001 and every share is 0.
    const double scale = std::max(most, 0.0001);
    for (const ModelUsage& m : models) fractions.push_back(m.cost / scale);
  }
  return fractions;
}

double barWidth(double fullWidth, double fraction) {
  if (std::isnan(fraction)) fraction = 0;
  // NaN becomes 0, and the 3-pixel floor keeps an empty share visible as a stub: a full width of
  // 200 × 0.004 = 0.8 → 3.
  return std::max(fullWidth * fraction, 3.0);
}

}  // namespace brimvale::popover
