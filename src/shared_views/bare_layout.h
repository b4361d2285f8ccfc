#pragma once
// Box layouts without margins of their own: the views' cards carry their
// padding as contents margins, so the layouts inside them add none.

class QHBoxLayout;
class QVBoxLayout;
class QWidget;

namespace brimvale {

// A column on owner (none: to be added to another layout) with the given
// spacing between its items.
QVBoxLayout* bareColumn(QWidget* owner, int spacing);
// A row on owner (none: to be added to another layout) with the given
// spacing between its items.
QHBoxLayout* bareRow(QWidget* owner, int spacing);

}  // namespace brimvale
