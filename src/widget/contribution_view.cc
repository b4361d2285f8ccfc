/*
 * Sizes and paints the contribution heatmap, and builds the contribution widget around it.
 * ContributionView lays out a header with provider mark, title and today's amount, then the
 * heatmap taking the remaining height, and at the large family a divider and a row of snapshot
 * figures. ContributionHeatmap recomputes its options, cell size included, on every paint from its
 * current size, so the cells follow whatever space the layout gives. Without a snapshot only a
 * no-data view is shown.
 */
#include "widget/contribution_view.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

#include "shared_views/bare_layout.h"
#include "widget/widget_blocks.h"

namespace brimvale {

double contributionCellSize(double width, double height, int weeks) {
  // Example: width 300, height 120, 22 weeks: byWidth = 282 / 22 − 2.5 ≈ 10.32 and byHeight = 106
  // / 7 − 2.5 ≈ 12.64, so cells are about 10.32. A weeks value below 1 is divided as 1.
  const double byWidth = (width - 18) / std::max(weeks, 1) - kContributionSpacing;
  const double byHeight = (height - 14) / 7 - kContributionSpacing;
  return std::max(4.0, std::min(byWidth, byHeight));
}

// Large gets 21 columns; every other family gets 22.
int contributionWeeks(WidgetFamily family) { return family == WidgetFamily::large ? 21 : 22; }

ContributionHeatmap::ContributionHeatmap(DayMap days, UnitKind unit, int weeks, Time today,
                                         int overhang, QWidget* parent)
    : QWidget(parent),
      days_(std::move(days)),
      unit_(unit),
      weeks_(weeks),
      today_(today),
      overhang_(overhang) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

HeatmapOptions ContributionHeatmap::options() const {
  HeatmapOptions o;
  o.weeks = weeks_;
  o.cellSize = contributionCellSize(area().width(), area().height(), weeks_);
  o.spacing = kContributionSpacing;
  // Any unit other than tokens is drawn as cost.
  o.unit = unit_ == UnitKind::tokens ? UnitKind::tokens : UnitKind::cost;
  o.interactive = false;
  o.showMonthLabels = true;
  o.showWeekdayLabels = true;
  return o;
}

void ContributionHeatmap::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Today is the entry's day: the widget shows what its entry said.
  HeatmapGrid(days_, options(), today_).paint(p, palette());
}

ContributionView::ContributionView(const UsageEntry& entry, WidgetFamily family,
                                   const WidgetStyle& style, QWidget* parent)
    : QWidget(parent) {
  auto* layout = bareColumn(this, 6);
  if (!entry.snapshot) {
    // The card gives no right padding, so the view adds kWidgetPadding itself here and in each row
    // below.
    layout->setContentsMargins(0, 0, kWidgetPadding, 0);
    layout->addWidget(new NoDataView(style));
    return;
  }
  const UsageSnapshot& s = *entry.snapshot;
  const UnitKind unit = entry.unit;

  auto* header = new QHBoxLayout;
  header->setContentsMargins(0, 0, kWidgetPadding, 0);
  header->setSpacing(6);
  header->addWidget(new ProviderMarkView(s.providerKind(), 13));
  header->addWidget(new WidgetText(titleWithSource("AI 기여 그래프", entry),
                                   widgetFont(TextStyle::caption, true), style.primary),
                    1);
  header->addWidget(new WidgetText("오늘 " + amountText(s.todayCost, s.todayTokens, unit),
                                   widgetFont(TextStyle::caption2), style.secondary));
  layout->addLayout(header);

  // The heatmap takes the remaining height with stretch 1; its overhang of kWidgetPadding keeps
  // the cells clear of the right padding. The entry's date is passed as today.
  layout->addWidget(new ContributionHeatmap(s.dayMap(), unit, contributionWeeks(family), entry.date,
                                            kWidgetPadding, this),
                    1);

  // Only the large family gets the divider and the figures row.
  if (family == WidgetFamily::large) {
    auto* divider = new QFrame;
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette p = divider->palette();
    p.setColor(QPalette::Window, style.quaternary);
    divider->setPalette(p);
    auto* rule = new QHBoxLayout;
    rule->setContentsMargins(0, 0, kWidgetPadding, 0);
    rule->addWidget(divider);
    layout->addLayout(rule);
    auto* stats = new QHBoxLayout;
    stats->setContentsMargins(0, 0, kWidgetPadding, 0);
    stats->setSpacing(0);
    // The callback builds one WidgetStat per figure, in the entry's unit.
    spreadSnapshotFigures(stats, s, [&](const char* title, double cost, int64_t tokens) {
      return new WidgetStat(title, amountText(cost, tokens, unit), style);
    });
    layout->addLayout(stats);
  }
}

}  // namespace brimvale
