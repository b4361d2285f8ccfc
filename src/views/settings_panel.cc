/*
 * Builds the settings card's controls once in the constructor, wires each user choice to an edit
 * on the PopoverController, and leaves refresh() to copy the controller's current state back into
 * those controls. refresh() writes through showTag and showChecked, which block signals so that
 * showing a value is never taken as a new edit. The photo and version areas are widgets that are
 * rebuilt only when a key string made from their inputs changes; the old widget is retired and the
 * new one is added to its slot layout. The plan picker's items are rebuilt in the same way when
 * the connection's list of plans changes.
 */
#include "views/settings_panel.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "model/formatting.h"
#include "shared_views/look.h"
#include "shared_views/qt_color.h"
#include "views/icon_store.h"
#include "views/limit_alert_settings.h"
#include "views/panel_controls.h"
#include "views/popover_controller.h"

namespace brimvale {
namespace {

// Pairs a button caption with the metric key written to metricKey; the key also forms the button's
// object name "metric_" + key, which refresh() compares with the connection's metricKey to decide
// which segment is checked.
struct Segment {
  const char* title;
  const char* key;
};
constexpr Segment kSegments[] = {
    {"세션 사용량", "session"}, {"오늘 사용량", "today"}, {"주간 사용량", "week"}};

// Converts using the view's explicit size, so a string_view that does not end in a null character
// is read only up to its length.
QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

QLabel* caption(const std::string& text) {
  return makeLabel(text, look::kCaption, false, Tone::primary);
}

// Paints the connection's glyph, or the app style in the default colour when c is null, into a 32
// × 32 image at device pixel ratio 2, which is 16 × 16 logical pixels. Returns a null image when
// the context has no paintGlyph, and refresh() then clears the preview label.
QImage renderPreview(const PopoverController& controller, const AIConnection* c) {
  const auto& paint = controller.context().paintGlyph;
  if (!paint) return {};
  GlyphPreview glyph;
  glyph.style = c ? c->icon() : IconStyle::app;
  glyph.provider = controller.iconPreviewProvider();
  glyph.size = 16;
  glyph.color = toQColor(c ? c->color() : hex(kDefaultColorHex));
  // The photo is loaded only for the photo style and only when the context has an icon store;
  // otherwise glyph.photo keeps its default.
  if (glyph.style == IconStyle::photo && c && controller.context().icons)
    glyph.photo = controller.context().icons->load(c->id);
  // With the ratio set to 2, glyph.size 16 in the painter's logical coordinates covers all 32
  // pixels. The image is filled with transparent first because a new QImage's pixels are not
  // initialised.
  QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(2);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  paint(painter, glyph);
  return image;
}

// Selects without announcing it: only the user's own choice is an edit.
void showTag(QComboBox* picker, const std::string& tag) {
  // findData returns -1 for a tag that no item carries, and setCurrentIndex(-1) leaves the picker
  // with nothing selected. The early return skips a set that would change nothing.
  const int index = picker->findData(QString::fromStdString(tag));
  if (picker->currentIndex() == index) return;
  const QSignalBlocker quiet(picker);
  picker->setCurrentIndex(index);
}

// Checks or unchecks without emitting toggled, so the queued launch-at-login and auto-update slots
// run only for the user's clicks; the blocker lifts when it leaves scope.
void showChecked(QAbstractButton* button, bool on) {
  if (button->isChecked() == on) return;
  const QSignalBlocker quiet(button);
  button->setChecked(on);
}

}  // namespace

// Builds the rows from top to bottom inside 12 pixels of padding. refresh() runs at the end so the
// controls start out showing the controller's state.
SettingsPanel::SettingsPanel(PopoverController& controller, QWidget* parent)
    : Card(12, parent), controller_(controller) {
  setObjectName("settingsCard");
  auto* lines = panel::column(this, 10);
  lines->addWidget(makeLabel("아이콘 설정", look::kSubheadline, true, Tone::primary));

  // The fill basis: one segment per figure; a connection filled by another
  // figure ("total", a model) shows none selected until one is picked.
  auto* basis = panel::row(6);
  basis->addWidget(caption("채움 기준"));
  segments_ = new QButtonGroup(this);
  auto* segments = panel::row(0);
  for (const Segment& segment : kSegments) {
    QPushButton* b = panel::button(segment.title);
    b->setObjectName(QStringLiteral("metric_") + segment.key);
    b->setCheckable(true);
    segments_->addButton(b);
    segments->addWidget(b, 1);
    // Copied into the lambda so that each button carries its own key.
    const std::string key = segment.key;
    // Using the controller as the context object disconnects the lambda if the controller is
    // destroyed before the button.
    connect(b, &QPushButton::clicked, &controller_, [this, key] {
      controller_.editConnection([&](AIConnection& edit) { edit.metricKey = key; });
    });
  }
  basis->addLayout(segments, 1);
  lines->addLayout(basis);

  // Icon shape and its preview.
  auto* shapeRow = panel::row(10);
  shapeRow->addWidget(caption("아이콘 모양"));
  shapes_ = panel::picker();
  shapes_->setObjectName("iconPicker");
  for (IconStyle style : kAllIconStyles) shapes_->addItem(q(title(style)), q(rawValue(style)));
  // activated fires only for user choices, not for showTag's setCurrentIndex. The index maps back
  // into kAllIconStyles because the items were added in that order; at() throws if the index is
  // out of range.
  connect(shapes_, &QComboBox::activated, &controller_, [this](int index) {
    const std::string raw(rawValue(kAllIconStyles.at(static_cast<size_t>(index))));
    controller_.editConnection([&](AIConnection& edit) { edit.iconKey = raw; });
  });
  shapeRow->addWidget(shapes_);
  previewLabel_ = new QLabel();
  previewLabel_->setObjectName("iconPreview");
  previewLabel_->setFixedSize(16, 16);
  shapeRow->addWidget(previewLabel_, 0, Qt::AlignVCenter);
  shapeRow->addStretch(1);
  lines->addLayout(shapeRow);
  // Starts empty; refreshPhoto() places the photo controls here only when they are needed.
  photoSlot_ = panel::column(nullptr, 0);
  lines->addLayout(photoSlot_);

  // Colour: applied when the chooser has returned, and only while the
  // controller is still there.
  auto* colorRow = panel::row(10);
  colorRow->addWidget(caption("아이콘 색"));
  // The chooser's callback holds a QPointer, so a colour chosen after the controller is gone is
  // dropped. The edit is queued, and the pointer is checked again when it runs, because the
  // controller could be destroyed between queuing and running.
  color_ = new ColorWell(
      toQColor(hex(kDefaultColorHex)), controller_.context().chooseColor,
      [target = QPointer<PopoverController>(&controller_)](QColor color) {
        if (!target) return;
        const std::string text = hexRGB(toRGBColor(color));
        QMetaObject::invokeMethod(
            target.data(),
            [target, text] {
              if (target) target->editConnection([&](AIConnection& edit) { edit.colorHex = text; });
            },
            Qt::QueuedConnection);
      });
  color_->setObjectName("colorWell");
  colorRow->addWidget(color_);
  colorRow->addStretch(1);
  lines->addLayout(colorRow);

  // The plan the connection is on, for the statistics window's comparison.
  auto* planRow = panel::row(10);
  planRow->addWidget(caption("구독 요금제"));
  plans_ = panel::picker();
  plans_->setObjectName("planPicker");
  // Reads the key from the item's data; the first item, "없음", carries an empty string, so picking
  // it sets planKey to an empty string.
  connect(plans_, &QComboBox::activated, &controller_, [this](int index) {
    const std::string key = plans_->itemData(index).toString().toStdString();
    controller_.editConnection([&](AIConnection& edit) { edit.planKey = key; });
  });
  planRow->addWidget(plans_);
  planRow->addStretch(1);
  lines->addLayout(planRow);

  // Display unit.
  auto* unitRow = panel::row(10);
  unitRow->addWidget(caption("단위 (모델별·히트맵 표시)"));
  units_ = panel::picker();
  units_->setObjectName("unitPicker");
  for (UnitKind unit : kAllUnitKinds) units_->addItem(q(title(unit)), q(rawValue(unit)));
  // Items were added in kAllUnitKinds order, so the index selects the same unit.
  connect(units_, &QComboBox::activated, &controller_,
          [this](int index) { controller_.setUnit(kAllUnitKinds.at(static_cast<size_t>(index))); });
  unitRow->addWidget(units_);
  unitRow->addStretch(1);
  lines->addLayout(unitRow);

  lines->addWidget(panel::divider());
  versionSlot_ = panel::column(nullptr, 0);
  lines->addLayout(versionSlot_);

  launchAtLogin_ = panel::toggle("컴퓨터를 켤 때 자동으로 실행", false);
  launchAtLogin_->setObjectName("launchAtLoginSwitch");
  // Queued: the switch finishes its own click before it shows what holds.
  connect(launchAtLogin_, &QCheckBox::toggled, &controller_, &PopoverController::setLaunchAtLogin,
          Qt::QueuedConnection);
  lines->addWidget(launchAtLogin_);
  autoUpdate_ = panel::toggle("새 버전이 있으면 자동으로 설치", false);
  autoUpdate_->setObjectName("autoUpdateSwitch");
  connect(autoUpdate_, &QCheckBox::toggled, &controller_, &PopoverController::setAutoUpdate,
          Qt::QueuedConnection);
  lines->addWidget(autoUpdate_);
  // The limit-alert settings appear only when the context provides user defaults; each of their
  // saves is reported to the controller.
  if (UserDefaults* d = controller_.context().defaults) {
    auto* alerts = new LimitAlertSettings(*d);
    connect(alerts, &LimitAlertSettings::saved, &controller_,
            &PopoverController::reportSettingsWrite);
    lines->addWidget(alerts);
  }

  lines->addWidget(panel::note(
      "트레이 아이콘은 채움 기준 지표의 사용률만큼 아래에서 위로 채워집니다. 세션·주간은 "
      "프로바이더가 실제 적용하는 한도 기준입니다(100% = 한도 소진) — Claude는 Anthropic "
      "5시간·7일 한도, Codex는 ChatGPT 플랜의 5시간·주간 한도, Grok은 SuperGrok 주간 크레딧"
      "(세션 한도는 없음, 로컬 $ 추정과는 별개). 한도를 읽지 못하면(예: Gemini) 역대 최대 기록 "
      "대비로 표시하고, 오늘은 항상 최고 일간 대비입니다.",
      look::kCaption2, Tone::tertiary));
  refresh();
}

// Runs after every change and on construction. It touches only controls whose shown value differs
// from the state, and it rebuilds the photo, plan and version parts only when their keys change.
void SettingsPanel::refresh() {
  const AIConnection* c = controller_.connection();
  // Unchecking every segment needs a group that allows none.
  segments_->setExclusive(false);
  // A segment is checked only when there is a connection whose metricKey matches that segment's
  // name. A key that no segment has, such as "total", leaves all three unchecked.
  for (QAbstractButton* b : segments_->buttons())
    showChecked(b, c && b->objectName() == QStringLiteral("metric_") + q(c->metricKey));
  // Exclusive again, so that a user's click checks one segment and unchecks the others.
  segments_->setExclusive(true);

  showTag(shapes_, std::string(rawValue(c ? c->icon() : IconStyle::app)));
  // Kept in preview_ so that preview() returns exactly the image shown in the label.
  preview_ = renderPreview(controller_, c);
  if (preview_.isNull())
    previewLabel_->clear();
  else
    previewLabel_->setPixmap(QPixmap::fromImage(preview_));
  refreshPhoto();
  color_->setColor(toQColor(c ? c->color() : hex(kDefaultColorHex)));
  refreshPlans();
  showTag(units_, std::string(rawValue(controller_.unit())));
  refreshVersion();
  showChecked(launchAtLogin_, controller_.launchAtLogin());
  showChecked(autoUpdate_, controller_.autoUpdate());
}

// The key is empty when the connection does not use the photo style, "has" when a stored photo
// exists, and "none" otherwise. For example, after the first photo is picked, the key goes from
// "none" to "has" and the controls are rebuilt with "사진 변경…" and a remove button.
void SettingsPanel::refreshPhoto() {
  // Only for the photo style; remade when a photo comes or goes.
  const AIConnection* c = controller_.connection();
  const bool photoStyle = c && c->icon() == IconStyle::photo;
  const bool has =
      photoStyle && controller_.context().icons && controller_.context().icons->exists(c->id);
  const std::string key = !photoStyle ? "" : has ? "has" : "none";
  // An unchanged key keeps the existing widget and its state.
  if (key == photoKey_) return;
  photoKey_ = key;
  retire(photo_);
  photo_ = nullptr;
  // An empty key means there is no photo style: the old controls are already retired and nothing
  // replaces them.
  if (key.empty()) return;
  photo_ = new QWidget();
  auto* column = panel::column(photo_, 8);
  auto* buttons = panel::row(8);
  QPushButton* pick = panel::button(has ? "사진 변경…" : "사진 선택…");
  pick->setObjectName("photoButton");
  // window() is passed to pickPhoto as the widget the chooser belongs to.
  connect(pick, &QPushButton::clicked, &controller_, [this] { controller_.pickPhoto(window()); });
  buttons->addWidget(pick);
  if (has) {
    QPushButton* remove = panel::button("제거", true, true);
    remove->setObjectName("removePhotoButton");
    connect(remove, &QPushButton::clicked, &controller_, &PopoverController::removePhoto);
    buttons->addWidget(remove);
  }
  buttons->addStretch(1);
  column->addLayout(buttons);
  column->addWidget(panel::note(
      "고른 사진이 트레이 아이콘이 돼요. 사용량이 낮으면 흐리게, 높을수록 또렷하게(0%→100%) "
      "표시돼요.",
      look::kCaption2, Tone::tertiary));
  photoSlot_->addWidget(photo_);
}

// The key joins the plan keys, each followed by ";", for example "a;b;". The empty-count check
// makes sure the first call adds "없음" even when there are no plans, because "" would otherwise
// equal the initial plansKey_.
void SettingsPanel::refreshPlans() {
  const AIConnection* c = controller_.connection();
  const std::vector<Plan> plans = c ? plansFor(c->source) : std::vector<Plan>{};
  std::string key;
  for (const Plan& p : plans) key += p.key + ";";
  if (key != plansKey_ || plans_->count() == 0) {
    plansKey_ = key;
    // Clearing and refilling the picker must not emit anything that could read as the user's
    // choice.
    const QSignalBlocker quiet(plans_);
    plans_->clear();
    plans_->addItem(QStringLiteral("없음"), QString());
    for (const Plan& p : plans)
      plans_->addItem(q(p.label + " (" + fmtCost(p.usd) + "/월)"), q(p.key));
  }
  const std::optional<Plan> plan = c ? c->plan() : std::nullopt;
  // A connection without a plan asks for the empty key, which is the data of the "없음" item.
  showTag(plans_, plan ? plan->key : "");
  // Without a connection there is nothing to edit, so the picker only shows "없음", disabled.
  plans_->setEnabled(c != nullptr);
}

// The key joins the version text, the dev flag, the update phase's variant index, the "last check"
// text and any failure message. Because fmtAgo is relative to now, the area is also rebuilt when
// the text of that age changes.
void SettingsPanel::refreshVersion() {
  const PopoverData& data = controller_.data();
  const Time now = controller_.now();
  const bool checking = std::holds_alternative<phase::Checking>(data.updatePhase);
  const bool upToDate = std::holds_alternative<phase::UpToDate>(data.updatePhase);
  const auto* failed = std::get_if<phase::Failed>(&data.updatePhase);
  const std::string lastCheck =
      data.lastUpdateCheck ? "마지막 확인 " + fmtAgo(*data.lastUpdateCheck, now) : "";
  const std::string key = data.currentVersionText + "|" + (data.developmentBuild ? "dev" : "") +
                          "|" + std::to_string(data.updatePhase.index()) + "|" + lastCheck + "|" +
                          (failed ? failed->message : "");
  if (key == versionKey_) return;
  versionKey_ = key;
  retire(version_);
  version_ = new QWidget();
  auto* column = panel::column(version_, 4);
  auto* line = panel::row(8);
  column->addLayout(line);
  QLabel* version =
      makeLabel("버전 v" + data.currentVersionText, look::kCaption, false, Tone::secondary);
  version->setObjectName("versionLabel");
  line->addWidget(version);
  line->addStretch(1);
  // A development build shows only its label, a check in progress shows a spinner, and otherwise
  // the check button appears, preceded by "최신 버전" when the last check found nothing newer.
  if (data.developmentBuild) {
    // A build tree is not what the update feed offers: nothing to compare.
    QLabel* dev = makeLabel("개발 빌드 — 업데이트를 확인하지 않습니다", look::kCaption2, false,
                            Tone::secondary);
    dev->setObjectName("developmentBuildLabel");
    line->addWidget(dev);
  } else if (checking) {
    auto* spinner = new Spinner();
    spinner->setObjectName("versionSpinner");
    line->addWidget(spinner, 0, Qt::AlignVCenter);
  } else {
    if (upToDate) {
      QLabel* latest = makeLabel("최신 버전", look::kCaption2, false, Tone::secondary);
      latest->setObjectName("upToDateLabel");
      line->addWidget(latest);
    }
    QPushButton* check = panel::button("업데이트 확인");
    check->setObjectName("checkButton");
    connect(check, &QPushButton::clicked, &controller_, &PopoverController::requestCheck);
    line->addWidget(check);
  }
  // Development builds show neither the failure message nor the time of the last check.
  if (!data.developmentBuild && failed) {
    QLabel* failure = panel::note(failed->message, look::kCaption2, Tone::red);
    failure->setObjectName("checkFailureLabel");
    column->addWidget(failure);
  }
  if (!data.developmentBuild && !lastCheck.empty()) {
    QLabel* when = makeLabel(lastCheck, look::kCaption2, false, Tone::tertiary);
    when->setObjectName("lastCheckLabel");
    column->addWidget(when);
  }
  versionSlot_->addWidget(version_);
}

}  // namespace brimvale
