#pragma once
// The popover's connect panel: the connected tools, each with a button that
// removes it, and an offer for every tool not connected yet. refresh() keeps
// the lines and offers that did not change.

#include <map>
#include <string>
#include <vector>

#include <QWidget>

#include "connections/ai_connection.h"
#include "views/popover_widgets.h"

class QVBoxLayout;

namespace brimvale {

class ColorWell;
class PopoverController;

// One offered tool: its name and folder, and, when its files exist, a colour
// well and "연결"; otherwise "감지되지 않음".
class ConnectRow : public QWidget {
  Q_OBJECT
 public:
  ConnectRow(PopoverController& controller, SourceKind source, bool available,
             QWidget* parent = nullptr);
  SourceKind source() const { return source_; }
  bool available() const { return available_; }
  void refresh();

 private:
  PopoverController& controller_;
  SourceKind source_;
  bool available_;
  ColorWell* well_ = nullptr;
};

class ConnectPanel : public Card {
  Q_OBJECT
 public:
  explicit ConnectPanel(PopoverController& controller, QWidget* parent = nullptr);
  void refresh();

 private:
  PopoverController& controller_;
  QVBoxLayout* lines_ = nullptr;
  QWidget* connected_ = nullptr;  // the lines of the connections
  std::string connectedKey_;
  std::map<SourceKind, ConnectRow*> offers_;
};

}  // namespace brimvale
