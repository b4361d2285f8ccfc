/*
 * Builds the limit-notification lines of the settings card and converts thresholds between their
 * text form and a list of numbers. The constructor reads the stored NotificationSettings once to
 * fill the switch and the field. After that, each toggle of the switch and each finished edit of
 * the field runs save. save loads the settings again, overlays the two values, writes them back
 * and reports through saved whether the write succeeded.
 */
#include "views/limit_alert_settings.h"

#include <cctype>
#include <charconv>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "collection/notification_settings.h"
#include "shared_views/look.h"
#include "views/panel_controls.h"

namespace brimvale {

// Joins with ", " and leaves no trailing separator: {80, 90, 100} gives "80, 90, 100", and an
// empty list gives an empty string.
std::string thresholdText(const std::vector<int>& thresholds) {
  std::string text;
  for (int t : thresholds) text += (text.empty() ? "" : ", ") + std::to_string(t);
  return text;
}

// Commas and whitespace only separate numbers, and each number may carry one '%' right after it.
// The numbers go in typed order, as a JSON array, to thresholdsFromJSON, whose answer is returned.
// For example, "80 90%,100" collects 80, 90, 100.
std::optional<std::vector<int>> parseThresholdText(const std::string& text) {
  nlohmann::ordered_json numbers = nlohmann::ordered_json::array();
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ',' || std::isspace(static_cast<unsigned char>(text[i]))) {
      ++i;
      continue;
    }
    int value = 0;
    auto [end, error] = std::from_chars(text.data() + i, text.data() + text.size(), value);
    const size_t used = static_cast<size_t>(end - (text.data() + i));
    // A number read from more than three characters, such as 1000, is refused here.
    if (error != std::errc() || used == 0 || used > 3) return std::nullopt;
    // "90%" is read as 90.
    i += used;
    if (i < text.size() && text[i] == '%') ++i;
    // A number must end at a separator or at the end of the text, so "80a" or "9%%" is refused
    // rather than read as 80 or 9.
    if (i < text.size() && text[i] != ',' && !std::isspace(static_cast<unsigned char>(text[i])))
      return std::nullopt;
    numbers.push_back(value);
  }
  return thresholdsFromJSON(numbers);
}

LimitAlertSettings::LimitAlertSettings(UserDefaults& defaults, QWidget* parent)
    : QWidget(parent), defaults_(defaults) {
  const NotificationSettings settings = NotificationSettings::load(defaults_);
  auto* lines = panel::column(this, 6);
  enabled_ = panel::toggle("한도에 가까워지면 알림 보내기", settings.enabled);
  enabled_->setObjectName("limitNotificationsSwitch");
  lines->addWidget(enabled_);

  auto* row = panel::row(6);
  auto* caption = makeLabel("알림 기준(%)", look::kCaption, false, Tone::primary);
  row->addWidget(caption);
  thresholds_ = new QLineEdit(QString::fromStdString(thresholdText(settings.thresholds)));
  thresholds_->setObjectName("limitThresholdsField");
  thresholds_->setFont(look::font(look::kCaption));
  thresholds_->setPlaceholderText(QStringLiteral("80, 90, 100"));
  thresholds_->setFixedWidth(120);
  // The field can only be edited while notifications are on; the toggled handler below keeps that
  // in step.
  thresholds_->setEnabled(settings.enabled);
  row->addWidget(thresholds_);
  row->addStretch(1);
  lines->addLayout(row);

  connect(enabled_, &QCheckBox::toggled, this, [this](bool on) {
    thresholds_->setEnabled(on);
    save();
  });
  connect(thresholds_, &QLineEdit::editingFinished, this, &LimitAlertSettings::save);
}

void LimitAlertSettings::save() {
  // Loaded afresh rather than kept from construction, so any other notification setting written
  // since then is carried over unchanged.
  NotificationSettings settings = NotificationSettings::load(defaults_);
  settings.enabled = enabled_->isChecked();
  // Unreadable text leaves the stored thresholds as they were, so only the switch changes.
  if (auto parsed = parseThresholdText(thresholds_->text().toStdString()))
    settings.thresholds = std::move(*parsed);
  // What holds, written back: an unreadable text shows the thresholds in use.
  thresholds_->setText(QString::fromStdString(thresholdText(settings.thresholds)));
  emit saved(settings.save(defaults_));
}

}  // namespace brimvale
