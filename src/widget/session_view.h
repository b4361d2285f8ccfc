#pragma once
// The session widget: the current five-hour session's used share as a ring,
// its amount, and how long it still runs, measured from the entry's date.

#include <QWidget>
#include <optional>
#include <string>

#include "widget/usage_provider.h"
#include "widget/widget_style.h"

namespace brimvale {

// "종료까지 …" for a session ending at end, seen at date; absent when the
// session has ended by then.
std::optional<std::string> sessionRemainingText(Time end, Time date);

class SessionView : public QWidget {
  Q_OBJECT

 public:
  SessionView(const UsageEntry& entry, const WidgetStyle& style, QWidget* parent = nullptr);
};

}  // namespace brimvale
