#include "views/settings_panel.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "shared_views/look.h"
#include "shared_views/qt_color.h"
#include "views/icon_store.h"
#include "views/limit_alert_settings.h"
#include "views/panel_controls.h"
#include "views/popover_view.h"

namespace brimvale {
namespace {

struct Segment {
  const char* title;
  const char* key;
};
constexpr Segment kSegments[] = {
    {"세션 사용량", "session"}, {"오늘 사용량", "today"}, {"주간 사용량", "week"}};

QLabel* caption(const std::string& text) {
  return makeLabel(text, look::kCaption, false, Tone::primary);
}

QImage renderPreview(PopoverView& view, const AIConnection* c) {
  const auto& paint = view.context().paintGlyph;
  if (!paint) return {};
  GlyphPreview glyph;
  glyph.style = c ? c->icon() : IconStyle::app;
  glyph.provider = view.iconPreviewProvider();
  glyph.size = 16;
  glyph.color = toQColor(c ? c->color() : hex(kDefaultColorHex));
  if (glyph.style == IconStyle::photo && c && view.context().icons)
    glyph.photo = view.context().icons->load(c->id);
  QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(2);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  paint(painter, glyph);
  return image;
}

// The fill basis: one segment per figure; a connection filled by another
// figure ("total", a model) shows none selected until one is picked.
QWidget* fillBasis(PopoverView& view, const AIConnection* c) {
  auto* holder = new QWidget();
  auto* line = panel::row(6);
  holder->setLayout(line);
  line->addWidget(caption("채움 기준"));
  auto* group = new QButtonGroup(holder);
  group->setExclusive(true);
  auto* segments = panel::row(0);
  for (const Segment& segment : kSegments) {
    QPushButton* b = panel::button(segment.title);
    b->setObjectName(QStringLiteral("metric_") + segment.key);
    b->setCheckable(true);
    b->setChecked(c && c->metricKey == segment.key);
    group->addButton(b);
    segments->addWidget(b, 1);
    const std::string key = segment.key;
    QObject::connect(
        b, &QPushButton::clicked, &view,
        [&view, key] { view.editConnection([&](AIConnection& edit) { edit.metricKey = key; }); },
        Qt::QueuedConnection);
  }
  line->addLayout(segments, 1);
  return holder;
}

QWidget* versionRow(PopoverView& view) {
  const PopoverData& data = view.data();
  auto* holder = new QWidget();
  auto* line = panel::row(8);
  holder->setLayout(line);
  QLabel* version =
      makeLabel("버전 v" + data.currentVersionText, look::kCaption, false, Tone::secondary);
  version->setObjectName("versionLabel");
  line->addWidget(version);
  line->addStretch(1);
  if (std::holds_alternative<phase::Checking>(data.updatePhase)) {
    auto* spinner = new Spinner();
    spinner->setObjectName("versionSpinner");
    line->addWidget(spinner, 0, Qt::AlignVCenter);
    return holder;
  }
  if (std::holds_alternative<phase::UpToDate>(data.updatePhase)) {
    QLabel* latest = makeLabel("최신 버전", look::kCaption2, false, Tone::secondary);
    latest->setObjectName("upToDateLabel");
    line->addWidget(latest);
  }
  QPushButton* check = panel::button("업데이트 확인");
  check->setObjectName("checkButton");
  QObject::connect(check, &QPushButton::clicked, &view, &PopoverView::checkRequested,
                   Qt::QueuedConnection);
  line->addWidget(check);
  return holder;
}

}  // namespace

SettingsPanel::SettingsPanel(PopoverView& view, QWidget* parent) : Card(12, parent) {
  setObjectName("settingsCard");
  const AIConnection* c = view.connection();
  auto* lines = panel::column(this, 10);
  lines->addWidget(makeLabel("아이콘 설정", look::kSubheadline, true, Tone::primary));
  lines->addWidget(fillBasis(view, c));

  // Icon shape and its preview.
  auto* shapeRow = panel::row(10);
  shapeRow->addWidget(caption("아이콘 모양"));
  QComboBox* shapes = panel::picker();
  shapes->setObjectName("iconPicker");
  for (IconStyle style : kAllIconStyles)
    shapes->addItem(QString::fromUtf8(title(style).data(), title(style).size()),
                    QString::fromUtf8(rawValue(style).data(), rawValue(style).size()));
  panel::selectTag(shapes, std::string(rawValue(c ? c->icon() : IconStyle::app)));
  QObject::connect(
      shapes, &QComboBox::activated, &view,
      [&view](int index) {
        const std::string raw(rawValue(kAllIconStyles.at(static_cast<size_t>(index))));
        view.editConnection([&](AIConnection& edit) { edit.iconKey = raw; });
      },
      Qt::QueuedConnection);
  shapeRow->addWidget(shapes);
  preview_ = renderPreview(view, c);
  auto* preview = new QLabel();
  preview->setObjectName("iconPreview");
  preview->setFixedSize(16, 16);
  if (!preview_.isNull()) preview->setPixmap(QPixmap::fromImage(preview_));
  shapeRow->addWidget(preview, 0, Qt::AlignVCenter);
  shapeRow->addStretch(1);
  lines->addLayout(shapeRow);

  // The photo of the photo style.
  if (c && c->icon() == IconStyle::photo) {
    auto* photo = panel::column(nullptr, 8);
    auto* buttons = panel::row(8);
    const bool has = view.context().icons && view.context().icons->exists(c->id);
    QPushButton* pick = panel::button(has ? "사진 변경…" : "사진 선택…");
    pick->setObjectName("photoButton");
    QObject::connect(pick, &QPushButton::clicked, &view, &PopoverView::pickPhoto,
                     Qt::QueuedConnection);
    buttons->addWidget(pick);
    if (has) {
      QPushButton* remove = panel::button("제거", true, true);
      remove->setObjectName("removePhotoButton");
      QObject::connect(remove, &QPushButton::clicked, &view, &PopoverView::removePhoto,
                       Qt::QueuedConnection);
      buttons->addWidget(remove);
    }
    buttons->addStretch(1);
    photo->addLayout(buttons);
    photo->addWidget(panel::note(
        "고른 사진이 트레이 아이콘이 돼요. 사용량이 낮으면 흐리게, 높을수록 또렷하게(0%→100%) "
        "표시돼요.",
        look::kCaption2, Tone::tertiary));
    lines->addLayout(photo);
  }

  // Colour.
  auto* colorRow = panel::row(10);
  colorRow->addWidget(caption("아이콘 색"));
  // The choice is applied after the chooser's handler returns (the popover
  // redraws on the change) and only while the popover is still there.
  auto* well = new ColorWell(
      toQColor(c ? c->color() : hex(kDefaultColorHex)), view.context().chooseColor,
      [target = QPointer<PopoverView>(&view)](QColor color) {
        if (!target) return;
        const std::string text = hexRGB(toRGBColor(color));
        QMetaObject::invokeMethod(
            target.data(),
            [target, text] {
              if (target) target->editConnection([&](AIConnection& edit) { edit.colorHex = text; });
            },
            Qt::QueuedConnection);
      });
  well->setObjectName("colorWell");
  colorRow->addWidget(well);
  colorRow->addStretch(1);
  lines->addLayout(colorRow);

  // Display unit.
  auto* unitRow = panel::row(10);
  unitRow->addWidget(caption("단위 (모델별·히트맵 표시)"));
  QComboBox* units = panel::picker();
  units->setObjectName("unitPicker");
  for (UnitKind unit : kAllUnitKinds)
    units->addItem(QString::fromUtf8(title(unit).data(), title(unit).size()),
                   QString::fromUtf8(rawValue(unit).data(), rawValue(unit).size()));
  panel::selectTag(units, std::string(rawValue(view.unit())));
  QObject::connect(
      units, &QComboBox::activated, &view,
      [&view](int index) { view.setUnit(kAllUnitKinds.at(static_cast<size_t>(index))); },
      Qt::QueuedConnection);
  unitRow->addWidget(units);
  unitRow->addStretch(1);
  lines->addLayout(unitRow);

  lines->addWidget(panel::divider());
  lines->addWidget(versionRow(view));

  QCheckBox* login = panel::toggle("컴퓨터를 켤 때 자동으로 실행", view.launchAtLogin());
  login->setObjectName("launchAtLoginSwitch");
  QObject::connect(login, &QCheckBox::toggled, &view, &PopoverView::setLaunchAtLogin,
                   Qt::QueuedConnection);
  lines->addWidget(login);
  QCheckBox* autoUpdate = panel::toggle("새 버전이 있으면 자동으로 설치", view.autoUpdate());
  autoUpdate->setObjectName("autoUpdateSwitch");
  QObject::connect(autoUpdate, &QCheckBox::toggled, &view, &PopoverView::setAutoUpdate,
                   Qt::QueuedConnection);
  lines->addWidget(autoUpdate);
  if (UserDefaults* d = view.context().defaults) lines->addWidget(new LimitAlertSettings(*d));

  lines->addWidget(panel::note(
      "트레이 아이콘은 채움 기준 지표의 사용률만큼 아래에서 위로 채워집니다. 세션·주간은 "
      "프로바이더가 실제 적용하는 한도 기준입니다(100% = 한도 소진) — Claude는 Anthropic "
      "5시간·7일 한도, Codex는 ChatGPT 플랜의 5시간·주간 한도, Grok은 SuperGrok 주간 크레딧"
      "(세션 한도는 없음, 로컬 $ 추정과는 별개). 한도를 읽지 못하면(예: Gemini) 역대 최대 기록 "
      "대비로 표시하고, 오늘은 항상 최고 일간 대비입니다.",
      look::kCaption2, Tone::tertiary));
}

}  // namespace brimvale
