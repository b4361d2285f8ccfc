#include "views/stat_card.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "model/formatting.h"
#include "shared_views/look.h"
#include "views/panel_controls.h"
#include "views/popover_widgets.h"

namespace brimvale {
namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

std::string StatCard::bigValueText() const {
  if (valueText) return *valueText;
  return cost ? fmtCost(*cost) : "—";
}

std::string StatCard::tokensText() const { return tokens ? fmtTokens(*tokens) : "—"; }

namespace {

// Adds the label at `index` of the column when a text comes, retires it when
// the text goes, and sets the text in between.
template <typename Make>
void placeOptional(QLabel*& label, const std::optional<std::string>& text, QVBoxLayout* column,
                   int index, Make make, const char* name) {
  if (text && !label) {
    label = make();
    label->setObjectName(name);
    column->insertWidget(index, label);
  }
  if (!text && label) {
    retire(label);
    label = nullptr;
  }
  if (label) setLabelText(label, *text);
}

}  // namespace

QWidget* StatCard::build(QWidget* parent) const { return new StatCardView(*this, parent); }

StatCardView::StatCardView(const StatCard& card, QWidget* parent) : Card(10, parent) {
  row_ = new QHBoxLayout(this);
  row_->setContentsMargins(0, 0, 0, 0);  // the card's padding is its contents margin
  row_->setSpacing(8);
  auto* column = new QVBoxLayout();
  column->setSpacing(3);
  title_ = makeLabel(card.title, look::kCaption, false, Tone::secondary);
  title_->setObjectName("title");
  column->addWidget(title_);
  value_ = makeLabel("", look::kTitle3, true, Tone::primary);
  value_->setObjectName("value");
  column->addWidget(value_);
  // Tokens, " tok" and the sub-line wrap together as one text: the sub-lines
  // are longer than half a popover is wide.
  tokens_ = new QLabel();
  tokens_->setTextFormat(Qt::RichText);
  tokens_->setFont(look::font(look::kCaption2));
  tokens_->setWordWrap(true);
  tokens_->setObjectName("tokens");
  column->addWidget(tokens_);
  column->addStretch(1);
  row_->addLayout(column, 1);
  set(card);
}

void StatCardView::set(const StatCard& card) {
  setLabelText(title_, card.title);
  setLabelText(value_, card.bigValueText());
  const QPalette pal = palette();
  QString html = QStringLiteral("<span style=\"color:%1\">%2 tok</span>")
                     .arg(htmlColor(look::secondary(pal)), q(card.tokensText()).toHtmlEscaped());
  std::string plain = card.tokensText() + " tok";
  if (card.sub) {
    html += QStringLiteral(" <span style=\"color:%1\">· %2</span>")
                .arg(htmlColor(look::tertiary(pal)), q(*card.sub).toHtmlEscaped());
    plain += " · " + *card.sub;
  }
  if (tokens_->text() != html) tokens_->setText(html);
  // The plain text for screen readers (and for finding it in tests).
  tokens_->setAccessibleName(q(plain));
  // A card without a pace or a note has no such label to find; the pace sits
  // under the tokens line, the note under the pace.
  QVBoxLayout* column = static_cast<QVBoxLayout*>(row_->itemAt(0)->layout());
  placeOptional(
      pace_, card.pace, column, 3, [] { return panel::note("", look::kCaption2, Tone::secondary); },
      "pace");
  placeOptional(
      note_, card.note, column, pace_ ? 4 : 3,
      [] { return makeLabel("", look::kCaption2, false, Tone::tertiary, true); }, "note");

  if (card.fraction && !gauge_) {
    gauge_ = new RingGaugeView(RingGauge{card.fraction, 34, 3.5, card.tint, true});
    row_->addWidget(gauge_, 0, Qt::AlignVCenter);
  } else if (!card.fraction && gauge_) {
    retire(gauge_);
    gauge_ = nullptr;
  } else if (gauge_) {
    gauge_->setGauge(RingGauge{card.fraction, 34, 3.5, card.tint, true});
  }
}

}  // namespace brimvale
