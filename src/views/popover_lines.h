#pragma once
// The popover's computed texts and fractions: the sub-lines under the summary
// figures, the week fraction, the Grok and Cursor card lines and the bar
// lengths. Pure functions of the snapshot, the connection and "now", so the
// cards only lay them out.

#include <optional>
#include <string>
#include <vector>

#include "collection/window_pace.h"
#include "collection/probe_schedule.h"
#include "connections/ai_connection.h"
#include "model/billing.h"
#include "model/time_util.h"
#include "model/usage_snapshot.h"

namespace brimvale::popover {

// "2시간 5분 후 초기화" for a time still ahead, "곧 초기화" otherwise.
std::string resetText(const std::optional<Time>& resetsAt, Time now);
// " · 20분 전 기준" when the window was read more than 15 minutes ago, else "".
std::string staleSuffix(const LimitWindow& window, Time now);

// The pace under a window's gauge: "경과 42% · 이 속도면 16:40에 한도 도달",
// "… · 이 속도면 초기화까지 충분해요", or "… · 한도 도달" when it is used up.
std::string paceLine(const WindowPace& pace, Time now);
// The pace line of a connection's window, when its pace is known.
std::optional<std::string> paceLine(const WindowPaces& paces, const std::string& connectionID,
                                    const std::string& windowID, Time now);
// One line under the cards when the windows shown are older than 15 minutes
// because their provider is not being asked: it asked us to wait ("서비스가
// 잠시 기다려 달라고 해 9분 후 다시 확인해요") or gave no usable answer
// ("서비스에 연결되지 않아 9분 후 다시 시도해요"); "" otherwise.
std::string waitNotice(const UsageSnapshot& s, const std::optional<ProbeWait>& wait, Time now);

// "1234개 메시지 · 2025. 1. 3–2025. 3. 5" (the range only when there is one).
std::string lifetimeLine(const UsageSnapshot& s);
// The 5-hour window's reset, the end of the current session, or "활성 세션 없음".
std::string sessionLine(const UsageSnapshot& s, Time now);
// The long window ("월간 한도" for Cursor, "7일 한도" otherwise) or the
// comparison with the best week.
std::string weekLine(const UsageSnapshot& s, SourceKind source, Time now);
// The "7d" window's share for Grok and Cursor; the week metric's otherwise.
std::optional<double> weekFraction(const UsageSnapshot& s, SourceKind source);
// The Grok week card's and the Cursor month card's line.
std::string grokWeekLine(const UsageSnapshot& s, Time now);
std::string cursorMonthLine(const UsageSnapshot& s, Time now);

// "GrokBuild" shows as "Build", "GrokChat" as "Chat", "GrokImagine" as
// "Imagine"; any other name unchanged.
std::string productDisplayName(const std::string& name);
// The bar share of a product: percent ÷ 100 clamped to [0, 1] (absent is 0).
double productBarFraction(const GrokProductUsage& product);
// fmtPercent of percent ÷ 100, or "—".
std::string productPercentText(const GrokProductUsage& product);

// Bar lengths of the model list: tokens against the most tokens with the
// tokens unit, cost against the most cost otherwise.
std::vector<double> modelBarFractions(const std::vector<ModelUsage>& models, UnitKind unit);

// Width of a capsule bar: the share of the full width, at least 3.
double barWidth(double fullWidth, double fraction);

}  // namespace brimvale::popover
