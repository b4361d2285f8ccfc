#pragma once
// The popover's settings card: how the shown connection's tray icon fills and
// looks (fill basis, icon shape with a live preview, photo, colour), the plan
// the connection is on, and the application-wide choices (display unit,
// version and update check, launch at login, automatic updates). Every change
// goes through the controller at once; refresh() shows the state that then
// holds in the same controls.

#include <string>

#include "views/popover_widgets.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QVBoxLayout;

namespace brimvale {

class ColorWell;
class PopoverController;

class SettingsPanel : public Card {
  Q_OBJECT
 public:
  explicit SettingsPanel(PopoverController& controller, QWidget* parent = nullptr);
  void refresh();

  // The preview as drawn (16 × 16 at device pixel ratio 2); null without a painter.
  const QImage& preview() const { return preview_; }

 private:
  void refreshPhoto();
  void refreshPlans();
  void refreshVersion();

  PopoverController& controller_;
  QImage preview_;
  QButtonGroup* segments_ = nullptr;
  QComboBox* shapes_ = nullptr;
  QLabel* previewLabel_ = nullptr;
  QVBoxLayout* photoSlot_ = nullptr;
  QWidget* photo_ = nullptr;
  std::string photoKey_;
  ColorWell* color_ = nullptr;
  QComboBox* plans_ = nullptr;
  std::string plansKey_;
  QComboBox* units_ = nullptr;
  QVBoxLayout* versionSlot_ = nullptr;
  QWidget* version_ = nullptr;
  std::string versionKey_;
  QCheckBox* launchAtLogin_ = nullptr;
  QCheckBox* autoUpdate_ = nullptr;
};

}  // namespace brimvale
