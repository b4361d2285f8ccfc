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
#include "views/popover_view.h"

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

QWidget* connectionLine(PopoverView& view, const AIConnection& c, bool viewing) {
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
  const std::string id = c.id;
  QObject::connect(
      remove, &QPushButton::clicked, &view, [&view, id] { view.removeConnection(id); },
      Qt::QueuedConnection);
  line->addWidget(remove);
  return holder;
}

}  // namespace

ConnectRow::ConnectRow(PopoverView& view, SourceKind source, QWidget* parent)
    : QWidget(parent), source_(source) {
  setObjectName(QStringLiteral("offer_") + QString::fromUtf8(rawValue(source).data()));
  auto* line = new QHBoxLayout(this);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(8);
  line->addLayout(nameAndDetail(text(defaultName(source)), true, source));
  line->addStretch(1);
  const std::string& home = view.context().home;
  if (!home.empty() && isAvailable(source, home)) {
    auto& colors = view.offerColors();
    const RGBColor initial = colors.count(source) ? colors[source] : hex(kDefaultColorHex);
    auto* well = new ColorWell(toQColor(initial), view.context().chooseColor,
                               [target = QPointer<PopoverView>(&view), source](QColor color) {
                                 if (target) target->offerColors()[source] = toRGBColor(color);
                               });
    well->setObjectName("offerColorWell");
    well->setToolTip(QStringLiteral("트레이 아이콘 색"));
    line->addWidget(well, 0, Qt::AlignVCenter);
    QPushButton* add = panel::button("연결");
    add->setObjectName("connectButton");
    QObject::connect(
        add, &QPushButton::clicked, &view,
        [&view, source] {
          auto& chosen = view.offerColors();
          const RGBColor color = chosen.count(source) ? chosen[source] : hex(kDefaultColorHex);
          chosen.erase(source);
          view.addConnection(source, color);
        },
        Qt::QueuedConnection);
    line->addWidget(add, 0, Qt::AlignVCenter);
  } else {
    QLabel* missing = makeLabel("감지되지 않음", look::kCaption2, false, Tone::secondary);
    missing->setObjectName("notDetectedLabel");
    line->addWidget(missing, 0, Qt::AlignVCenter);
  }
}

ConnectPanel::ConnectPanel(PopoverView& view, QWidget* parent) : Card(12, parent) {
  setObjectName("connectCard");
  auto* lines = panel::column(this, 10);
  lines->addWidget(makeLabel("AI 연결", look::kSubheadline, false, Tone::primary));
  const std::vector<AIConnection>& connections = view.data().connections;
  const AIConnection* shown = view.connection();
  for (const AIConnection& c : connections)
    lines->addWidget(connectionLine(view, c, shown && shown->id == c.id));
  for (SourceKind source : kAllSourceKinds) {
    const bool used = std::any_of(connections.begin(), connections.end(),
                                  [source](const AIConnection& c) { return c.source == source; });
    if (!used) lines->addWidget(new ConnectRow(view, source));
  }
  lines->addWidget(panel::note(
      "연결한 AI마다 트레이에 아이콘이 하나씩 생기고, 아이콘을 클릭하면 해당 AI의 통계와 "
      "설정이 열립니다.",
      look::kCaption2, Tone::tertiary));
}

}  // namespace brimvale
