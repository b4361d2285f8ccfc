#pragma once
// The popover's widget card: for each desktop widget kind, which data it shows
// (all tools combined or one tool) and in which unit, written to the widget
// configuration at once; and a button that opens the widget gallery.

#include <string>
#include <vector>

#include "views/popover_widgets.h"

class QComboBox;

namespace brimvale {

class PopoverController;

class WidgetPanel : public Card {
  Q_OBJECT
 public:
  explicit WidgetPanel(PopoverController& controller, QWidget* parent = nullptr);
  void refresh();

 private:
  struct Row {
    std::string kind;
    QComboBox* source = nullptr;
    QComboBox* unit = nullptr;
  };
  PopoverController& controller_;
  std::vector<Row> rows_;
  std::string sourcesKey_;  // the connections the source pickers list
};

}  // namespace brimvale
