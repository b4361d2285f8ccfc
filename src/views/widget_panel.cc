/*
 * Builds the popover card that sets, for each widget kind in kKinds, which data source and which
 * unit the widget shows. Each kind gets one row with a label, a source picker and a unit picker,
 * and all rows are kept in rows_. A user's choice reads the kind's stored WidgetConfig, changes
 * one field and hands the whole config to the controller. refresh fills the source pickers from
 * the controller's connections and selects each row's stored values without emitting change
 * signals. The constructor ends with refresh, so rows_ is complete before it runs.
 */
#include "views/widget_panel.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "model/widget_settings_store.h"
#include "shared_views/look.h"
#include "views/panel_controls.h"
#include "views/popover_controller.h"

namespace brimvale {
namespace {

// key names the widget kind in the stored configuration; title is the row's label and the start of
// both pickers' accessible names.
struct Kind {
  const char* key;
  const char* title;
};
constexpr Kind kKinds[] = {{"contribution", "기여 그래프"},
                           {"summary", "요약"},
                           {"models", "모델별"},
                           {"session", "세션"}};

// Passes the length explicitly, so the view need not end in a null character.
QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

// Selects without announcing it.
void showTag(QComboBox* picker, const std::string& tag) {
  // findData gives -1 for a tag no item carries, and selecting -1 leaves the picker blank.
  const int index = picker->findData(QString::fromStdString(tag));
  if (picker->currentIndex() == index) return;
  // Keeps the selection made in code from emitting currentIndexChanged.
  const QSignalBlocker quiet(picker);
  picker->setCurrentIndex(index);
}

}  // namespace

WidgetPanel::WidgetPanel(PopoverController& controller, QWidget* parent)
    : Card(12, parent), controller_(controller) {
  setObjectName("widgetCard");
  auto* lines = panel::column(this, 10);
  lines->addWidget(makeLabel("위젯 설정", look::kSubheadline, true, Tone::primary));
  for (const Kind& kind : kKinds) {
    auto* line = panel::row(6);
    QLabel* title = makeLabel(kind.title, look::kCaption, false, Tone::primary);
    title->setFixedWidth(72);
    line->addWidget(title);
    Row row{kind.key, panel::picker(), panel::picker()};
    row.source->setObjectName(QStringLiteral("source_") + kind.key);
    row.source->setAccessibleName(QString::fromUtf8(kind.title) + QStringLiteral(" 데이터"));
    row.source->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    row.source->setMinimumContentsLength(6);
    line->addWidget(row.source, 1);
    row.unit->setObjectName(QStringLiteral("unit_") + kind.key);
    row.unit->setAccessibleName(QString::fromUtf8(kind.title) + QStringLiteral(" 단위"));
    row.unit->setFixedWidth(92);
    // The unit items' order matters: the handler below maps index 1 to "tokens" and any other
    // index to "cost".
    row.unit->addItem(QStringLiteral("비용($)"), QStringLiteral("cost"));
    row.unit->addItem(QStringLiteral("토큰"), QStringLiteral("tokens"));
    line->addWidget(row.unit);
    lines->addLayout(line);

    // Each change keeps the other field as the file has it now.
    const std::string key = kind.key;
    // With no settings store the change is dropped; otherwise the stored config is read fresh on
    // every change, so a unit change never resets the source and a source change never resets the
    // unit.
    auto write = [this, key](const std::function<void(WidgetConfig&)>& change) {
      WidgetSettingsStore* settings = controller_.widgetSettings();
      if (!settings) return;
      WidgetConfig next = settings->configs().config(key);
      change(next);
      controller_.setWidgetConfig(key, next);
    };
    // The payload keys each tool's figures by its source, so the source is the tag.
    QComboBox* source = row.source;
    // activated fires only for a user's choice, not for setCurrentIndex, so refresh never writes a
    // config back.
    connect(source, &QComboBox::activated, &controller_, [write, source](int index) {
      // The item data is "all" or a connection's raw source value, as refresh adds them.
      const std::string tag = source->itemData(index).toString().toStdString();
      write([&](WidgetConfig& c) { c.source = tag; });
    });
    connect(row.unit, &QComboBox::activated, &controller_, [write](int index) {
      write([&](WidgetConfig& c) { c.unit = index == 1 ? "tokens" : "cost"; });
    });
    rows_.push_back(row);
  }
  lines->addWidget(panel::note(
      "위젯마다 어떤 AI의 데이터를 어떤 단위로 보여줄지 고릅니다. 변경 즉시 위젯에 반영됩니다.",
      look::kCaption2, Tone::tertiary));
  auto* buttons = panel::row(8);
  QPushButton* add = panel::button("위젯 추가…");
  add->setObjectName("addWidgetButton");
  connect(add, &QPushButton::clicked, &controller_, &PopoverController::openWidgetGallery);
  buttons->addWidget(add);
  buttons->addStretch(1);
  lines->addLayout(buttons);
  // Fills the source pickers and selects the stored values.
  refresh();
}

void WidgetPanel::refresh() {
  const std::vector<AIConnection>& connections = controller_.data().connections;
  std::string key;
  // Example: connections A (source x) and B (source y) give "A\nx\nB\ny\n", so a rename, an added
  // or removed connection, or a new order all change the key.
  for (const AIConnection& c : connections)
    key += c.name + '\n' + std::string(rawValue(c.source)) + '\n';
  // With no connections the key stays empty and equals the initial sourcesKey_, so the
  // empty-picker check forces the first fill; rows_.front() relies on kKinds having rows.
  const bool relist = key != sourcesKey_ || rows_.front().source->count() == 0;
  sourcesKey_ = key;
  // Without a settings store every row is matched against default configs.
  const WidgetConfigs configs =
      controller_.widgetSettings() ? controller_.widgetSettings()->configs() : WidgetConfigs{};
  for (Row& row : rows_) {
    if (relist) {
      // Only when the connections changed: an open list is left alone otherwise.
      const QSignalBlocker quiet(row.source);
      row.source->clear();
      // The combined choice always comes first, tagged "all".
      row.source->addItem(QStringLiteral("전체 합산"), QStringLiteral("all"));
      for (const AIConnection& c : connections)
        row.source->addItem(QString::fromStdString(c.name), q(rawValue(c.source)));
    }
    // Both pickers are synced on every refresh, even when the sources list was kept.
    const WidgetConfig config = configs.config(row.kind);
    showTag(row.source, config.source);
    showTag(row.unit, config.unit);
  }
}

}  // namespace brimvale
