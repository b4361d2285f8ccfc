#include "widget/contribution_view.h"

#include <algorithm>

#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "widget/widget_blocks.h"

namespace brimvale {

double contributionCellSize(double width, double height, int weeks) {
  const double byWidth = (width - 18) / std::max(weeks, 1) - kContributionSpacing;
  const double byHeight = (height - 14) / 7 - kContributionSpacing;
  return std::max(4.0, std::min(byWidth, byHeight));
}

int contributionWeeks(WidgetFamily family) { return family == WidgetFamily::large ? 21 : 22; }

namespace {

// The space under the header: sizes the heatmap to whatever it is given.
class HeatmapArea : public QWidget {
 public:
  HeatmapArea(const UsageSnapshot& snapshot, UnitKind unit, int weeks, QWidget* parent)
      : QWidget(parent), snapshot_(snapshot), unit_(unit), weeks_(weeks) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumSize(0, 0);
  }
  double cellSize() const { return contributionCellSize(width(), height(), weeks_); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  UsageSnapshot snapshot_;
  UnitKind unit_;
  int weeks_;
};

void HeatmapArea::paintEvent(QPaintEvent*) {
  // REPLACE with the shared HeatmapView once it is on main.
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(Qt::NoPen);
  const double cell = cellSize(), pitch = cell + kContributionSpacing;
  p.setBrush(QColor(0x40, 0xC4, 0x63));
  for (int c = 0; c < weeks_; ++c)
    for (int r = 0; r < 7; ++r)
      p.drawRoundedRect(QRectF(18 + pitch * c, 14 + pitch * r, cell, cell), 2.5, 2.5);
}

}  // namespace

ContributionView::ContributionView(const UsageEntry& entry, WidgetFamily family,
                                   const WidgetStyle& style, QWidget* parent)
    : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  if (!entry.snapshot) {
    layout->addWidget(new NoDataView(style));
    return;
  }
  const UsageSnapshot& s = *entry.snapshot;
  const UnitKind unit = entry.unit;

  auto* header = new QHBoxLayout;
  header->setSpacing(6);
  header->addWidget(new ProviderMarkView(s.providerKind(), 13));
  header->addWidget(new WidgetText(titleWithSource("AI 기여 그래프", entry),
                                   widgetFont(TextStyle::caption, true), style.primary),
                    1);
  header->addWidget(new WidgetText("오늘 " + amountText(s.todayCost, s.todayTokens, unit),
                                   widgetFont(TextStyle::caption2), style.secondary));
  layout->addLayout(header);

  layout->addWidget(new HeatmapArea(s, unit, contributionWeeks(family), this), 1);

  if (family == WidgetFamily::large) {
    auto* divider = new QFrame;
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette p = divider->palette();
    p.setColor(QPalette::Window, style.quaternary);
    divider->setPalette(p);
    layout->addWidget(divider);
    auto* stats = new QHBoxLayout;
    stats->setSpacing(0);
    const struct {
      const char* title;
      double cost;
      int64_t tokens;
    } figures[] = {{"전체", s.totalCost, s.totalTokens},
                   {"주간", s.weekCost, s.weekTokens},
                   {"오늘", s.todayCost, s.todayTokens},
                   {"세션", s.sessionCost, s.sessionTokens}};
    bool first = true;
    for (const auto& f : figures) {
      if (!first) stats->addStretch(1);
      first = false;
      stats->addWidget(new WidgetStat(f.title, amountText(f.cost, f.tokens, unit), style));
    }
    layout->addLayout(stats);
  }
}

}  // namespace brimvale
