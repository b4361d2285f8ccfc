#pragma once
// The summary widget: total, today and session at a glance (small), plus the
// week, the message count and the most-used model (medium).

#include <QWidget>

#include "widget/usage_provider.h"
#include "widget/widget_bundle.h"
#include "widget/widget_style.h"

namespace brimvale {

class SummaryView : public QWidget {
  Q_OBJECT

 public:
  SummaryView(const UsageEntry& entry, WidgetFamily family, const WidgetStyle& style,
              QWidget* parent = nullptr);
};

}  // namespace brimvale
