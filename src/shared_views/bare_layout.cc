/*
 * Makes margin-free vertical or horizontal box layouts through one template, so both kinds get
 * identical zero margins and the given spacing.
 */
#include "shared_views/bare_layout.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace brimvale {

namespace {

template <typename Layout>
Layout* bare(QWidget* owner, int spacing) {
  // A non-null owner gets this layout installed on it by Qt's constructor.
  auto* layout = new Layout(owner);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  return layout;
}

}  // namespace

QVBoxLayout* bareColumn(QWidget* owner, int spacing) { return bare<QVBoxLayout>(owner, spacing); }

QHBoxLayout* bareRow(QWidget* owner, int spacing) { return bare<QHBoxLayout>(owner, spacing); }

}  // namespace brimvale
