#pragma once
// One summary card of the popover: a title, a big figure, a tokens line with
// an optional sub-line, an optional note, and on the right a ring gauge when
// there is a fraction.

#include <cstdint>
#include <optional>
#include <string>

#include <QColor>
#include <QFrame>

#include "views/popover_widgets.h"

class QHBoxLayout;
class QLabel;

namespace brimvale {

struct StatCard {
  std::string title;
  std::optional<double> cost;      // shown by fmtCost, "—" when absent
  std::optional<int64_t> tokens;   // shown by fmtTokens, "—" when absent
  std::optional<std::string> sub;  // after the tokens: "· " + sub
  std::optional<double> fraction;  // the ring; none when absent
  QColor tint;
  // The Grok week and Cursor month cards show a percentage in place of the
  // cost and a note under the tokens line.
  std::optional<std::string> valueText = std::nullopt;
  std::optional<std::string> note = std::nullopt;
  // The pace of the window behind the gauge, above the note.
  std::optional<std::string> pace = std::nullopt;

  std::string bigValueText() const;
  std::string tokensText() const;

  // The card widget (10 pixels of padding, card style). Its labels carry the
  // object names "title", "value", "tokens" (tokens and sub-line in one
  // wrapping rich text, its plain text as accessible name), "pace" and "note"; the
  // gauge is a RingGaugeView.
  QWidget* build(QWidget* parent = nullptr) const;
};

// The card as a widget whose figures change in place: set() updates the
// texts, adds or removes the pace and note lines when they come or go, and
// the ring with the fraction.
class StatCardView : public Card {
  Q_OBJECT
 public:
  explicit StatCardView(const StatCard& card, QWidget* parent = nullptr);
  void set(const StatCard& card);

 private:
  QHBoxLayout* row_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* value_ = nullptr;
  QLabel* tokens_ = nullptr;
  QLabel* pace_ = nullptr;
  QLabel* note_ = nullptr;
  RingGaugeView* gauge_ = nullptr;
};

}  // namespace brimvale
