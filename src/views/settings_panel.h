#pragma once
// The popover's settings card: how the shown connection's tray icon fills and
// looks (fill basis, icon shape with a live preview, photo, colour) and the
// application-wide choices (display unit, version and update check, launch at
// login, automatic updates). Every change takes effect at once through the
// popover.

#include "views/popover_widgets.h"

namespace brimvale {

class PopoverView;

class SettingsPanel : public Card {
  Q_OBJECT
 public:
  explicit SettingsPanel(PopoverView& view, QWidget* parent = nullptr);

  // The preview as drawn (16 × 16 at device pixel ratio 2); null without a painter.
  const QImage& preview() const { return preview_; }

 private:
  QImage preview_;
};

}  // namespace brimvale
