/*
 * Builds the summary widget's content from one entry. When the entry has no snapshot, it shows the
 * no-data view. Otherwise the small family gets a header over three stacked figures. Every other
 * family gets a header with the message count, a row of four evenly spread figures and, when there
 * are models, a most-used-model line. The helpers fill the constructor's column in place, and
 * every figure is a BigStat that shows the entry's unit first.
 */
#include "widget/summary_view.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "shared_views/bare_layout.h"
#include "widget/widget_blocks.h"

namespace brimvale {

namespace {

void buildSmall(QVBoxLayout* layout, const UsageEntry& entry, const UsageSnapshot& s,
                const WidgetStyle& style) {
  // The title gets stretch factor 1, so it takes whatever width the 12-pixel mark leaves and
  // elides within it.
  auto* header = bareRow(nullptr, 4);
  header->addWidget(new ProviderMarkView(s.providerKind(), 12));
  header->addWidget(new WidgetText(titleWithSource("AI 사용량", entry),
                                   widgetFont(TextStyle::caption2, true), style.primary),
                    1);
  layout->addLayout(header);
  // Tight gaps: inside the padding the card leaves 144 pixels, and the
  // header and three stats take 135 of them.
  layout->addSpacing(3);
  // This is the only stretch, and it sits between the header and the stats. Spare height collects
  // there, and the three figures stay pinned to the bottom of the card.
  layout->addStretch(1);
  layout->addWidget(new BigStat("전체", s.totalCost, s.totalTokens, entry.unit, style));
  layout->addSpacing(3);
  layout->addWidget(new BigStat("오늘", s.todayCost, s.todayTokens, entry.unit, style));
  layout->addSpacing(3);
  layout->addWidget(new BigStat("세션", s.sessionCost, s.sessionTokens, entry.unit, style));
}

void buildMedium(QVBoxLayout* layout, const UsageEntry& entry, const UsageSnapshot& s,
                 const WidgetStyle& style) {
  // Together with the stretch at the end, this centres the whole block vertically in the height
  // the card gives.
  layout->addStretch(1);
  auto* header = bareRow(nullptr, 4);
  header->addWidget(new ProviderMarkView(s.providerKind(), 13));
  header->addWidget(new WidgetText(titleWithSource("AI 사용량 요약", entry),
                                   widgetFont(TextStyle::caption, true), style.primary),
                    1);
  header->addWidget(new WidgetText(std::to_string(s.totalMessages) + "개 메시지",
                                   widgetFont(TextStyle::caption2), style.secondary));
  layout->addLayout(header);
  layout->addSpacing(8);

  auto* stats = bareRow(nullptr, 0);
  // The figures are top-aligned, so blocks of different heights line up at their captions.
  spreadSnapshotFigures(
      stats, s,
      [&](const char* title, double cost, int64_t tokens) {
        return new BigStat(title, cost, tokens, entry.unit, style);
      },
      Qt::AlignTop);
  layout->addLayout(stats);

  // With an empty model list the line is skipped. Otherwise the front element is labelled
  // most-used, because nothing here sorts the models.
  if (!s.models.empty()) {
    const ModelUsage& top = s.models.front();
    layout->addSpacing(8);
    layout->addWidget(new WidgetText(
        "최다 사용 모델: " + top.name + " (" + amountText(top.cost, top.tokens, entry.unit) + ")",
        widgetFont(TextStyle::caption2), style.secondary));
  }
  layout->addStretch(1);
}

}  // namespace

SummaryView::SummaryView(const UsageEntry& entry, WidgetFamily family, const WidgetStyle& style,
                         QWidget* parent)
    : QWidget(parent) {
  auto* layout = bareColumn(this, 0);
  // An entry with no snapshot gets the no-data view alone, and the family is not consulted.
  if (!entry.snapshot) {
    layout->addWidget(new NoDataView(style));
    return;
  }
  // Any family other than small, including large, takes the medium layout.
  if (family == WidgetFamily::small)
    buildSmall(layout, entry, *entry.snapshot, style);
  else
    buildMedium(layout, entry, *entry.snapshot, style);
}

}  // namespace brimvale
