#pragma once
// The settings card's lines for limit notifications: a switch to send them
// and the thresholds as whole percentages ("80, 90, 100"). Both are saved in
// the user defaults at once; a threshold text that cannot be read is put back
// to what holds.

#include <optional>
#include <string>
#include <vector>

#include <QWidget>

class QCheckBox;
class QLineEdit;

namespace brimvale {

class UserDefaults;

// "80, 90, 100".
std::string thresholdText(const std::vector<int>& thresholds);
// Whole percentages from 1 to 100 separated by commas or spaces, sorted and
// without repeats; absent when anything else is there or nothing is.
std::optional<std::vector<int>> parseThresholdText(const std::string& text);

class LimitAlertSettings : public QWidget {
  Q_OBJECT
 public:
  // The defaults outlive the widget.
  explicit LimitAlertSettings(UserDefaults& defaults, QWidget* parent = nullptr);

  QCheckBox* enabledSwitch() const { return enabled_; }
  QLineEdit* thresholdField() const { return thresholds_; }

 signals:
  // After each change: whether the defaults file was written.
  void saved(bool written);

 private:
  void save();
  UserDefaults& defaults_;
  QCheckBox* enabled_;
  QLineEdit* thresholds_;
};

}  // namespace brimvale
