#pragma once
// One line of the popover's model list: name, identifier and figures above a
// capsule bar of the model's share.

#include <QWidget>

#include "model/kinds.h"
#include "model/usage_snapshot.h"

namespace brimvale {

struct ModelRow {
  ModelUsage model;
  double fraction = 0;  // bar length, 0…1
  UnitKind unit = UnitKind::cost;

  // "$12.3 · 8.4K tok · 7회"
  std::string figuresText() const;
  // A ModelRowView: one painted widget per row keeps a long model list cheap
  // to rebuild on every publication.
  QWidget* build(QWidget* parent = nullptr) const;
};

// The row drawn in one pass: the bold name, the identifier (elided when the
// row is short of room), the figures at the right, and below them a 5-pixel
// capsule bar of max(width × fraction, 3) in the accent colour.
class ModelRowView : public QWidget {
  Q_OBJECT
 public:
  explicit ModelRowView(ModelRow row, QWidget* parent = nullptr);
  const ModelRow& row() const { return row_; }
  void setRow(ModelRow row);
  double barFillWidth() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ModelRow row_;
};

}  // namespace brimvale
