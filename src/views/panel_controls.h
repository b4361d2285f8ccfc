#pragma once
// Controls shared by the popover's settings, widget, connect and account
// panels: caption-size buttons, switches, menu pickers and the colour well.

#include <functional>
#include <optional>
#include <string>

#include <QColor>
#include <QPushButton>

#include "views/popover_widgets.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QHBoxLayout;
class QVBoxLayout;

namespace brimvale::panel {

// A column or row layout with no margins of its own.
QVBoxLayout* column(QWidget* owner, int spacing);
QHBoxLayout* row(int spacing);

// A caption-size push button; borderless ones read as links, in red when asked.
QPushButton* button(const std::string& text, bool borderless = false, bool red = false);
// An on/off switch with its caption-size title.
QCheckBox* toggle(const std::string& text, bool on);
// A menu picker; entries are added with their tag as the item data.
QComboBox* picker();
// Selects the entry tagged `tag`; none when no entry has it.
void selectTag(QComboBox* picker, const std::string& tag);
// A wrapping text that claims the height its lines need at the width it is
// given (a box layout may otherwise size it for a wider line and cut a line).
QLabel* note(const std::string& text, double pixelSize, Tone tone);
// A thin horizontal line.
QWidget* divider();

}  // namespace brimvale::panel

namespace brimvale {

// A colour swatch that opens a colour chooser (without opacity) on a click.
// Qt's colour dialog is shown inside a menu under the swatch: a separate
// window would close the popover the swatch lives in. The choice is handed
// to `onChosen`, which may outlive the swatch (the popover redraws while the
// menu is open).
class ColorWell : public QPushButton {
  Q_OBJECT
 public:
  using Chooser = std::function<std::optional<QColor>(QColor initial, QWidget* parent)>;

  // `chooser` empty: the colour dialog in a menu.
  ColorWell(QColor color, Chooser chooser, std::function<void(QColor)> onChosen,
            QWidget* parent = nullptr);
  QColor color() const { return color_; }
  // Takes a colour as if the user had chosen it (made opaque).
  void choose(QColor color);
  // Shows a colour without reporting it (the state changed elsewhere).
  void setColor(QColor color);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void openChooser();
  QColor color_;
  Chooser chooser_;
  std::function<void(QColor)> onChosen_;
};

}  // namespace brimvale
