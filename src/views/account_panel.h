#pragma once
// The popover's account panel: signing in to the Claude account whose 5-hour
// and 7-day limits are then read without a command-line tool running. Shows
// the connected state with a disconnect button, or the browser login with the
// spinner while the loopback listener waits, the paste field when it could
// not open, and the last error.

#include "views/popover_widgets.h"

namespace brimvale {

class AccountAuth;
class PopoverView;

class AccountPanel : public Card {
  Q_OBJECT
 public:
  AccountPanel(PopoverView& view, AccountAuth& account, QWidget* parent = nullptr);
};

}  // namespace brimvale
