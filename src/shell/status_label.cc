/*
 * Builds one tray icon's inputs and its tooltip from a connection and its latest snapshot.
 * statusLabel chooses provider, fill fraction, colour and photo, then asks tooltipText for the
 * text. tooltipText adds limitWarning's line above the name line and takes the reset time from
 * quotaWindow. A null connection gives the placeholder; a null snapshot leaves out the fraction,
 * percent, warning and reset.
 */
#include "shell/status_label.h"

#include "model/formatting.h"
#include "shared_views/qt_color.h"

namespace brimvale {

std::optional<LimitWindow> quotaWindow(const MetricKind& metric, const UsageSnapshot* snapshot) {
  if (!snapshot) return std::nullopt;
  switch (metric.kind()) {
    case MetricKind::Case::week:
      return snapshot->limitWindow("7d");
    case MetricKind::Case::session:
      if (auto w = snapshot->limitWindow("5h")) return w;
      if (snapshot->providerKind() == ProviderKind::cursor) return snapshot->limitWindow("7d");
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

std::optional<std::string> limitWarning(const UsageSnapshot* snapshot, Time now) {
  if (!snapshot || !snapshot->limits) return std::nullopt;
  const LimitWindow* fullest = nullptr;
  for (const LimitWindow& w : *snapshot->limits) {
    // Negating >= also skips a NaN fraction; a window whose reset has already passed is skipped
    // even at 0.95.
    if (!(w.usedFraction >= kWarnFrom) || (w.resetsAt && *w.resetsAt <= now)) continue;
    // Strict > keeps the first of windows with equal fractions.
    if (!fullest || w.usedFraction > fullest->usedFraction) fullest = &w;
  }
  if (!fullest) return std::nullopt;
  return "⚠ " + (fullest->label.empty() ? fullest->id : fullest->label) + " " +
         fmtPercent(fullest->usedFraction) +
         (fullest->usedFraction >= 1 ? " — 한도 도달" : " — 한도 임박");
}

std::string tooltipText(const std::string& name, const MetricKind& metric,
                        const UsageSnapshot* snapshot, Time now) {
  std::string text = name + " — " + metric.title(snapshot);
  if (auto warning = limitWarning(snapshot, now)) text = *warning + "\n" + text;
  if (snapshot) {
    if (auto f = snapshot->fraction(metric)) text += " " + fmtPercent(*f);
  }
  // The reset text appears only while the reset is still ahead, e.g. 2h5m left gives fmtRemaining
  // of that span.
  if (auto w = quotaWindow(metric, snapshot); w && w->resetsAt && *w->resetsAt > now)
    text += " · " + fmtRemaining(*w->resetsAt, now) + " 후 초기화";
  return text;
}

StatusLabel statusLabel(const AIConnection* connection, const UsageSnapshot* snapshot, Time now,
                        const PhotoLoader& loadPhoto) {
  StatusLabel label;
  label.icon.size = 18;
  if (!connection) {
    label.icon.style = IconStyle::app;
    label.icon.provider = ProviderKind::generic;
    label.icon.color = MenuBarGlyph::defaultColor();
    label.tooltip = std::string(kPlaceholderTooltip);
    return label;
  }
  ProviderKind provider = snapshot ? snapshot->providerKind() : ProviderKind::generic;
  // A generic provider, or no snapshot at all, falls back to the one implied by the connection's
  // source.
  if (provider == ProviderKind::generic) provider = fallbackProviderKind(connection->source);
  const MetricKind metric = connection->metric();

  label.icon.style = connection->icon();
  label.icon.provider = provider;
  label.icon.fraction = snapshot ? snapshot->fraction(metric) : std::nullopt;
  label.icon.color = toQColor(connection->color());
  // The loader may return none, leaving the photo style without an image.
  if (label.icon.style == IconStyle::photo && loadPhoto) label.icon.image = loadPhoto(connection->id);
  label.tooltip = tooltipText(connection->name, metric, snapshot, now);
  return label;
}

}  // namespace brimvale
