#pragma once
// The popover's account panel: signing in to the Claude account whose 5-hour
// and 7-day limits are then read without a command-line tool running. Shows
// the connected state with a disconnect button; or the browser login, and
// while a login is under way its address to copy, the field for a pasted
// "code#state" (where the loopback listener does not wait or no browser
// started), a cancel button and the last error. refresh() keeps the controls
// while the login stays in the same step, so a code being typed survives.

#include <string>

#include "views/popover_widgets.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace brimvale {

class PopoverController;

class AccountPanel : public Card {
  Q_OBJECT
 public:
  explicit AccountPanel(PopoverController& controller, QWidget* parent = nullptr);
  void refresh();

  // "브라우저를 열지 못했습니다. …": no browser could be started.
  static constexpr const char* kBrowserFailedMessage =
      "브라우저를 열지 못했습니다. 아래 주소를 복사해 브라우저에서 열고, 표시된 코드를 "
      "붙여넣으세요.";

 private:
  QWidget* build(const std::string& step);
  void addConnected(QVBoxLayout* lines);
  void addLogin(QVBoxLayout* lines, const std::string& step);

  PopoverController& controller_;
  QVBoxLayout* slot_ = nullptr;
  QWidget* body_ = nullptr;
  std::string step_;
  QLineEdit* address_ = nullptr;
  QLineEdit* code_ = nullptr;
  QPushButton* submit_ = nullptr;
  Spinner* busy_ = nullptr;
  QLabel* browserFailed_ = nullptr;
  QLabel* error_ = nullptr;
};

}  // namespace brimvale
