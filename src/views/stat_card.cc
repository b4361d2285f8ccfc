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

QWidget* StatCard::build(QWidget* parent) const {
  auto* card = new Card(10, parent);
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(0, 0, 0, 0);  // the card's padding is its contents margin
  row->setSpacing(8);

  auto* column = new QVBoxLayout();
  column->setSpacing(3);
  QLabel* titleLabel = makeLabel(title, look::kCaption, false, Tone::secondary);
  titleLabel->setObjectName("title");
  column->addWidget(titleLabel);
  QLabel* value = makeLabel(bigValueText(), look::kTitle3, true, Tone::primary);
  value->setObjectName("value");
  column->addWidget(value);

  // Tokens, " tok" and the sub-line wrap together as one text: the sub-lines
  // are longer than half a popover is wide.
  const QPalette palette = card->palette();
  QString html = QStringLiteral("<span style=\"color:%1\">%2 tok</span>")
                     .arg(htmlColor(look::secondary(palette)), q(tokensText()).toHtmlEscaped());
  std::string plain = tokensText() + " tok";
  if (sub) {
    html += QStringLiteral(" <span style=\"color:%1\">· %2</span>")
                .arg(htmlColor(look::tertiary(palette)), q(*sub).toHtmlEscaped());
    plain += " · " + *sub;
  }
  auto* tokensLine = new QLabel(html);
  tokensLine->setTextFormat(Qt::RichText);
  tokensLine->setFont(look::font(look::kCaption2));
  tokensLine->setWordWrap(true);
  tokensLine->setObjectName("tokens");
  // The plain text for screen readers (and for finding it in tests).
  tokensLine->setAccessibleName(q(plain));
  column->addWidget(tokensLine);
  if (pace) {
    QLabel* paceLabel = panel::note(*pace, look::kCaption2, Tone::secondary);
    paceLabel->setObjectName("pace");
    column->addWidget(paceLabel);
  }
  if (note) {
    QLabel* noteLabel = makeLabel(*note, look::kCaption2, false, Tone::tertiary, true);
    noteLabel->setObjectName("note");
    column->addWidget(noteLabel);
  }
  column->addStretch(1);
  row->addLayout(column, 1);

  if (fraction) {
    auto* gauge = new RingGaugeView(RingGauge{fraction, 34, 3.5, tint, true});
    row->addWidget(gauge, 0, Qt::AlignVCenter);
  }
  return card;
}

}  // namespace brimvale
