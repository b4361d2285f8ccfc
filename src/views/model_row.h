#pragma once
// One line of the popover's model list: name, identifier and figures above a
// capsule bar of the model's share.

#include "model/kinds.h"
#include "model/usage_snapshot.h"

class QWidget;

namespace brimvale {

struct ModelRow {
  ModelUsage model;
  double fraction = 0;  // bar length, 0…1
  UnitKind unit = UnitKind::cost;

  // "$12.3 · 8.4K tok · 7회"
  std::string figuresText() const;
  // Labels named "name", "id", "figures"; the bar is a CapsuleBar.
  QWidget* build(QWidget* parent = nullptr) const;
};

}  // namespace brimvale
