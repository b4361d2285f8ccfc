#pragma once
// The contribution widget: a day-by-day heatmap of the chosen snapshot that
// fills the space its header leaves, with four figures below it at the large
// size.

#include <QWidget>

#include "shared_views/heatmap_view.h"
#include "widget/usage_provider.h"
#include "widget/widget_bundle.h"
#include "widget/widget_style.h"

namespace brimvale {

// The edge of a day square for a heatmap of `weeks` columns in a w × h area:
// as large as both directions allow, never below 4.
double contributionCellSize(double width, double height, int weeks);
inline constexpr double kContributionSpacing = 2.5;
int contributionWeeks(WidgetFamily family);

// The space under the header: the heatmap of the snapshot's days, its cells
// sized to whatever space the layout gives it less the overhang on the right,
// which only labels may use.
class ContributionHeatmap : public QWidget {
  Q_OBJECT

 public:
  ContributionHeatmap(DayMap days, UnitKind unit, int weeks, Time today, int overhang = 0,
                      QWidget* parent = nullptr);
  // The space the cells are sized for.
  QSize area() const { return {width() - overhang_, height()}; }
  // The heatmap's settings for the current size.
  HeatmapOptions options() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  DayMap days_;
  UnitKind unit_;
  int weeks_;
  Time today_;
  int overhang_;
};

// Drawn on a card without right padding: the view keeps kWidgetPadding on the
// right itself, except for the heatmap's labels.
class ContributionView : public QWidget {
  Q_OBJECT

 public:
  ContributionView(const UsageEntry& entry, WidgetFamily family, const WidgetStyle& style,
                   QWidget* parent = nullptr);
};

}  // namespace brimvale
