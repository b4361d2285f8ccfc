#include "views/model_row.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "model/formatting.h"
#include "shared_views/look.h"
#include "views/popover_widgets.h"

namespace brimvale {

std::string ModelRow::figuresText() const {
  return fmtCost(model.cost) + " · " + fmtTokens(model.tokens) + " tok · " +
         std::to_string(model.messages) + "회";
}

QWidget* ModelRow::build(QWidget* parent) const {
  auto* row = new QWidget(parent);
  auto* column = new QVBoxLayout(row);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(3);

  auto* line = new QHBoxLayout();
  line->setSpacing(6);
  // The name keeps its width; a long identifier gives way first.
  QLabel* name = makeLabel(model.name, look::kCaption, true, Tone::primary);
  name->setObjectName("name");
  line->addWidget(name);
  ElidedLabel* id = makeElidedLabel(model.id, look::kCaption2, false, Tone::tertiary);
  id->setObjectName("id");
  line->addWidget(id, 1);
  QLabel* figures = makeLabel(figuresText(), look::kCaption2, false, Tone::secondary);
  figures->setObjectName("figures");
  line->addWidget(figures);
  column->addLayout(line);

  auto* bar = new CapsuleBar(fraction, look::accent());
  column->addWidget(bar);
  return row;
}

}  // namespace brimvale
