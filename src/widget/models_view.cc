/*
 * Builds the per-model widget: a header, then up to kRows models in list order, each with its
 * name, amount in the entry's unit and a bar. Bars are scaled against the largest model in the
 * whole list, not only the rows shown, so a hidden model can shorten every visible bar. An entry
 * without a snapshot or without models shows only the no-data view.
 */
#include "widget/models_view.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>

#include "shared_views/bare_layout.h"
#include "widget/widget_blocks.h"

namespace brimvale {

namespace {

// A model's share of the largest model's figure in the entry's unit.
double barFraction(const ModelUsage& m, const std::vector<ModelUsage>& all, UnitKind unit) {
  if (unit == UnitKind::tokens) {
    int64_t largest = 0;
    for (const auto& x : all) largest = std::max(largest, x.tokens);
    // The floor of 1 avoids dividing by zero when every model has 0 tokens. Example: 300 tokens
    // against a largest of 1200 gives 0.25.
    return static_cast<double>(m.tokens) / static_cast<double>(std::max<int64_t>(largest, 1));
  }
  double largest = 0;
  for (const auto& x : all) largest = std::max(largest, x.cost);
  // The floor of 1e-4 makes all-zero costs give empty bars instead of dividing by zero.
  return m.cost / std::max(largest, 1e-4);
}

}  // namespace

ModelsView::ModelsView(const UsageEntry& entry, const WidgetStyle& style, QWidget* parent)
    : QWidget(parent) {
  auto* layout = bareColumn(this, 6);
  if (!entry.snapshot || entry.snapshot->models.empty()) {
    layout->addWidget(new NoDataView(style));
    return;
  }
  const auto& models = entry.snapshot->models;
  // The stretches here and at the end centre the header and rows vertically.
  layout->addStretch(1);
  auto* header = new QHBoxLayout;
  header->setSpacing(4);
  header->addWidget(new SymbolView(SymbolView::Symbol::cpu, 10, style.green, Qt::transparent));
  header->addWidget(new WidgetText(titleWithSource("모델별 사용량", entry),
                                   widgetFont(TextStyle::caption2, true), style.primary),
                    1);
  layout->addLayout(header);

  // Rows follow the list's order; nothing here sorts the models.
  const size_t shown = std::min<size_t>(models.size(), kRows);
  for (size_t i = 0; i < shown; ++i) {
    const ModelUsage& m = models[i];
    auto* block = new QVBoxLayout;
    block->setSpacing(2);
    auto* line = new QHBoxLayout;
    line->setSpacing(4);
    line->addWidget(new WidgetText(m.name, widgetFont(TextStyle::caption2, true), style.primary),
                    1);
    line->addWidget(new WidgetText(amountText(m.cost, m.tokens, entry.unit),
                                   widgetFont(TextStyle::caption2), style.secondary));
    block->addLayout(line);
    block->addWidget(new PillBar(barFraction(m, models, entry.unit), 2, 4, style));
    layout->addLayout(block);
  }
  layout->addStretch(1);
}

}  // namespace brimvale
