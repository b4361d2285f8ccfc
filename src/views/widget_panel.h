#pragma once
// The popover's widget card: for each desktop widget kind, which data it shows
// (all tools combined or one tool) and in which unit, written to the widget
// configuration at once; and a button that opens the widget gallery.

#include "views/popover_widgets.h"

namespace brimvale {

class PopoverView;

class WidgetPanel : public Card {
  Q_OBJECT
 public:
  explicit WidgetPanel(PopoverView& view, QWidget* parent = nullptr);
};

}  // namespace brimvale
