#include "views/widget_panel.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "model/widget_settings_store.h"
#include "shared_views/look.h"
#include "views/panel_controls.h"
#include "views/popover_view.h"

namespace brimvale {
namespace {

struct Kind {
  const char* key;
  const char* title;
};
constexpr Kind kKinds[] = {{"contribution", "기여 그래프"},
                           {"summary", "요약"},
                           {"models", "모델별"},
                           {"session", "세션"}};

QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

QWidget* widgetRow(PopoverView& view, const Kind& kind, const WidgetConfig& config) {
  auto* holder = new QWidget();
  auto* line = panel::row(6);
  holder->setLayout(line);
  QLabel* title = makeLabel(kind.title, look::kCaption, false, Tone::primary);
  title->setFixedWidth(72);
  line->addWidget(title);

  // The payload keys each tool's figures by its source, so the source is the tag.
  QComboBox* source = panel::picker();
  source->setObjectName(QStringLiteral("source_") + kind.key);
  source->setAccessibleName(QString::fromUtf8(kind.title) + QStringLiteral(" 데이터"));
  source->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  source->setMinimumContentsLength(6);
  source->addItem(QStringLiteral("전체 합산"), QStringLiteral("all"));
  for (const AIConnection& c : view.data().connections)
    source->addItem(QString::fromStdString(c.name), q(rawValue(c.source)));
  panel::selectTag(source, config.source);
  line->addWidget(source, 1);

  QComboBox* unit = panel::picker();
  unit->setObjectName(QStringLiteral("unit_") + kind.key);
  unit->setAccessibleName(QString::fromUtf8(kind.title) + QStringLiteral(" 단위"));
  unit->setFixedWidth(92);
  unit->addItem(QStringLiteral("비용($)"), QStringLiteral("cost"));
  unit->addItem(QStringLiteral("토큰"), QStringLiteral("tokens"));
  panel::selectTag(unit, config.unit);
  line->addWidget(unit);

  // Each change keeps the other field as the file has it now.
  const std::string key = kind.key;
  auto write = [&view, key](const std::function<void(WidgetConfig&)>& change) {
    WidgetSettingsStore* settings = view.widgetSettings();
    if (!settings) return;
    WidgetConfig next = settings->configs().config(key);
    change(next);
    view.setWidgetConfig(key, next);
  };
  QObject::connect(
      source, &QComboBox::activated, &view,
      [write, tags =
                  [source] {
                    std::vector<std::string> all;
                    for (int i = 0; i < source->count(); ++i)
                      all.push_back(source->itemData(i).toString().toStdString());
                    return all;
                  }()](int index) {
        if (index < 0 || static_cast<size_t>(index) >= tags.size()) return;
        write([&](WidgetConfig& c) { c.source = tags[static_cast<size_t>(index)]; });
      },
      Qt::QueuedConnection);
  QObject::connect(
      unit, &QComboBox::activated, &view,
      [write](int index) {
        write([&](WidgetConfig& c) { c.unit = index == 1 ? "tokens" : "cost"; });
      },
      Qt::QueuedConnection);
  return holder;
}

}  // namespace

WidgetPanel::WidgetPanel(PopoverView& view, QWidget* parent) : Card(12, parent) {
  setObjectName("widgetCard");
  auto* lines = panel::column(this, 10);
  lines->addWidget(makeLabel("위젯 설정", look::kSubheadline, true, Tone::primary));
  const WidgetConfigs configs =
      view.widgetSettings() ? view.widgetSettings()->configs() : WidgetConfigs{};
  for (const Kind& kind : kKinds) lines->addWidget(widgetRow(view, kind, configs.config(kind.key)));
  lines->addWidget(panel::note(
      "위젯마다 어떤 AI의 데이터를 어떤 단위로 보여줄지 고릅니다. 변경 즉시 위젯에 반영됩니다.",
      look::kCaption2, Tone::tertiary));
  auto* buttons = panel::row(8);
  QPushButton* add = panel::button("위젯 추가…");
  add->setObjectName("addWidgetButton");
  QObject::connect(add, &QPushButton::clicked, &view, &PopoverView::openWidgetGallery,
                   Qt::QueuedConnection);
  buttons->addWidget(add);
  buttons->addStretch(1);
  lines->addLayout(buttons);
}

}  // namespace brimvale
