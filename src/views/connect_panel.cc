/*
 * Builds the card for connecting tools. It holds a column of existing connections, each with a
 * colour dot, name, detail and remove button, then one ConnectRow offer per catalogue source not
 * yet connected, then a note. refresh() rebuilds the connection lines only when a key built from
 * the shown connection and every connection's id, name and colour changes. Offers are kept in
 * offers_ and a row is replaced only when its source's availability changes. Offer rows pass
 * colour choices and connect clicks straight to the controller.
 */
#include "views/connect_panel.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "shared_views/look.h"
#include "shared_views/qt_color.h"
#include "views/panel_controls.h"
#include "views/popover_controller.h"

namespace brimvale {
namespace {

std::string text(std::string_view s) { return std::string(s); }

// A name over a detail line.
QVBoxLayout* nameAndDetail(const std::string& name, bool bold, SourceKind source) {
  auto* texts = panel::column(nullptr, 1);
  texts->addWidget(makeLabel(name, look::kCaption, bold, Tone::primary));
  texts->addWidget(makeLabel(text(detail(source)), look::kCaption2, false, Tone::tertiary));
  return texts;
}

QWidget* connectionLine(PopoverController& controller, const AIConnection& c, bool viewing) {
  auto* holder = new QWidget();
  holder->setObjectName(QStringLiteral("connection_") + QString::fromStdString(c.id));
  auto* line = panel::row(8);
  holder->setLayout(line);
  auto* dot = new Card(0, toQColor(c.color()));
  dot->setFixedSize(9, 9);
  line->addWidget(dot, 0, Qt::AlignVCenter);
  line->addLayout(nameAndDetail(c.name, false, c.source));
  line->addStretch(1);
  if (viewing) {
    QLabel* mark = makeLabel("현재 보는 중", look::kCaption2, false, Tone::secondary);
    mark->setObjectName("viewingLabel");
    line->addWidget(mark);
  }
  QPushButton* remove = panel::button("해제", true, true);
  remove->setObjectName("removeConnectionButton");
  // The id is copied into the click handler so it does not refer to the connection object, which a
  // later refresh may replace.
  const std::string id = c.id;
  QObject::connect(remove, &QPushButton::clicked, &controller,
                   [&controller, id] { controller.removeConnection(id); });
  line->addWidget(remove);
  return holder;
}

bool availableIn(const PopoverController& controller, SourceKind source) {
  const std::string& home = controller.context().home;
  // A source counts as available only when a home directory is known, so with an empty home every
  // offer is built as unavailable.
  return !home.empty() && isAvailable(source, home);
}

}  // namespace

ConnectRow::ConnectRow(PopoverController& controller, SourceKind source, bool available,
                       QWidget* parent)
    : QWidget(parent), controller_(controller), source_(source), available_(available) {
  setObjectName(QStringLiteral("offer_") + QString::fromUtf8(rawValue(source).data()));
  auto* line = new QHBoxLayout(this);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(8);
  line->addLayout(nameAndDetail(text(defaultName(source)), true, source));
  line->addStretch(1);
  // An unavailable row gets only its label and returns early, so well_ stays null and refresh()
  // does nothing for it.
  if (!available) {
    QLabel* missing = makeLabel("감지되지 않음", look::kCaption2, false, Tone::secondary);
    missing->setObjectName("notDetectedLabel");
    line->addWidget(missing, 0, Qt::AlignVCenter);
    return;
  }
  // The callback holds a QPointer to the controller, so a colour chosen after the controller is
  // gone is dropped instead of being sent to it.
  well_ = new ColorWell(toQColor(startingColor(source)), controller_.context().chooseColor,
                        [target = QPointer<PopoverController>(&controller_), source](QColor color) {
                          if (target) target->chooseOfferColor(source, toRGBColor(color));
                        });
  well_->setObjectName("offerColorWell");
  well_->setToolTip(QStringLiteral("트레이 아이콘 색"));
  line->addWidget(well_, 0, Qt::AlignVCenter);
  QPushButton* add = panel::button("연결");
  add->setObjectName("connectButton");
  connect(add, &QPushButton::clicked, &controller_, [this] { controller_.addConnection(source_); });
  line->addWidget(add, 0, Qt::AlignVCenter);
  refresh();
}

void ConnectRow::refresh() {
  // The well shows the colour chosen for this offer, or the source's starting colour when none has
  // been chosen.
  if (well_)
    well_->setColor(toQColor(controller_.offerColor(source_).value_or(startingColor(source_))));
}

ConnectPanel::ConnectPanel(PopoverController& controller, QWidget* parent)
    : Card(12, parent), controller_(controller) {
  setObjectName("connectCard");
  lines_ = panel::column(this, 10);
  lines_->addWidget(makeLabel("AI 연결", look::kSubheadline, false, Tone::primary));
  // A placeholder with no layout, so that the first refresh() rebuilds it through the layout test
  // even when the key is empty.
  connected_ = new QWidget();  // the connection lines, made in refresh()
  lines_->addWidget(connected_);
  lines_->addWidget(panel::note(
      "연결한 AI마다 트레이에 아이콘이 하나씩 생기고, 아이콘을 클릭하면 해당 AI의 통계와 "
      "설정이 열립니다.",
      look::kCaption2, Tone::tertiary));
  refresh();
}

void ConnectPanel::refresh() {
  const std::vector<AIConnection>& connections = controller_.data().connections;
  const AIConnection* shown = controller_.connection();

  // The connection lines: made again only when a connection (or the one
  // shown) changed.
  std::string key = shown ? shown->id : "";
  // For example, shown id x and one connection with id x, name N and colorHex h give the key
  // "x\nxNh"; a rename or a colour change alters it.
  for (const AIConnection& c : connections) key += "\n" + c.id + c.name + c.colorHex;
  // With no connection shown and none made, the key is empty like the initial connectedKey_, so
  // only the placeholder's missing layout forces the first build.
  if (key != connectedKey_ || !connected_->layout()) {
    connectedKey_ = key;
    retire(connected_);
    connected_ = new QWidget();
    auto* column = panel::column(connected_, 10);
    for (const AIConnection& c : connections)
      column->addWidget(connectionLine(controller_, c, shown && shown->id == c.id));
    // In the tree first: a widget without a parent would show as a window.
    lines_->insertWidget(1, connected_);
    connected_->setVisible(!connections.empty());
  }

  // One offer per tool not connected, in catalogue order; a row is made again
  // only when its tool's files came or went.
  int at = lines_->indexOf(connected_) + 1;
  for (SourceKind source : kAllSourceKinds) {
    const bool used = std::any_of(connections.begin(), connections.end(),
                                  [source](const AIConnection& c) { return c.source == source; });
    auto it = offers_.find(source);
    ConnectRow* row = it == offers_.end() ? nullptr : it->second;
    // A source that is already connected has no offer, so its row, if any, is removed.
    if (used) {
      if (row) {
        retire(row);
        offers_.erase(it);
      }
      continue;
    }
    const bool available = availableIn(controller_, source);
    // A row's availability is fixed when it is built, so a change in availability needs a new row;
    // the new one overwrites the map entry below.
    if (row && row->available() != available) {
      retire(row);
      row = nullptr;
    }
    if (!row) {
      row = new ConnectRow(controller_, source, available);
      offers_[source] = row;
      // insertWidget gives the new row its parent and places it at its catalogue position.
      lines_->insertWidget(at, row);
    }
    row->refresh();
    ++at;
  }
}

}  // namespace brimvale
