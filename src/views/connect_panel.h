#pragma once
// The popover's connect panel: the connected tools, each with a button that
// removes it, and an offer for every tool not connected yet.

#include <QWidget>

#include "connections/ai_connection.h"
#include "views/popover_widgets.h"

namespace brimvale {

class PopoverView;

// One offered tool: its name and folder, and, when its files exist, a colour
// well and "연결"; otherwise "감지되지 않음".
class ConnectRow : public QWidget {
  Q_OBJECT
 public:
  ConnectRow(PopoverView& view, SourceKind source, QWidget* parent = nullptr);
  SourceKind source() const { return source_; }

 private:
  SourceKind source_;
};

class ConnectPanel : public Card {
  Q_OBJECT
 public:
  explicit ConnectPanel(PopoverView& view, QWidget* parent = nullptr);
};

}  // namespace brimvale
