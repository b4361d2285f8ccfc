#include "cli/statusline_limits.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "model/status_line_limits.h"

namespace brimvale::cli {

namespace {

// Claude Code runs the command several times a minute; the same figures are
// written again only when the saved ones are getting old, so the folder (and
// the widget host that watches it) is left alone in between.
constexpr auto kRewriteAfter = std::chrono::seconds(60);

}  // namespace

void keepStatusLineLimits(const std::string& home, const nlohmann::json& hook, Time now) {
  const auto limits = StatusLineLimits::fromHookInput(hook, now);
  if (!limits) return;
  if (const auto saved = StatusLineLimits::load(home)) {
    const bool same =
        saved->windows.size() == limits->windows.size() &&
        std::equal(saved->windows.begin(), saved->windows.end(), limits->windows.begin(),
                   [](const auto& a, const auto& b) {
                     return a.usedFraction == b.usedFraction && a.resetsAt == b.resetsAt;
                   });
    if (same && saved->seenAt <= now && now - saved->seenAt < kRewriteAfter) return;
  }
  (void)StatusLineLimits::save(home, *limits);
}

void keepStatusLineLimits(const std::string& home, const std::string& hookText, Time now) {
  if (hookText.empty()) return;
  const auto hook = nlohmann::json::parse(hookText, nullptr, /*allow_exceptions=*/false);
  if (!hook.is_object()) return;
  keepStatusLineLimits(home, hook, now);
}

}  // namespace brimvale::cli
