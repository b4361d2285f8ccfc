#pragma once
// The contribution widget: a day-by-day heatmap of the chosen snapshot that
// fills the space its header leaves, with four figures below it at the large
// size.

#include <QWidget>

#include "widget/usage_provider.h"
#include "widget/widget_bundle.h"
#include "widget/widget_style.h"

namespace brimvale {

// The edge of a day square for a heatmap of `weeks` columns in a w × h area:
// as large as both directions allow, never below 4.
double contributionCellSize(double width, double height, int weeks);
inline constexpr double kContributionSpacing = 2.5;
int contributionWeeks(WidgetFamily family);

class ContributionView : public QWidget {
  Q_OBJECT

 public:
  ContributionView(const UsageEntry& entry, WidgetFamily family, const WidgetStyle& style,
                   QWidget* parent = nullptr);
};

}  // namespace brimvale
