#pragma once
// The per-model widget: the first four models of the list with a bar each,
// scaled against the largest model of the whole list.

#include <QWidget>

#include "widget/usage_provider.h"
#include "widget/widget_style.h"

namespace brimvale {

class ModelsView : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kRows = 4;
  ModelsView(const UsageEntry& entry, const WidgetStyle& style, QWidget* parent = nullptr);
};

}  // namespace brimvale
