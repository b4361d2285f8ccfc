/*
 * Builds the session widget: a header, a ring gauge of the session fraction beside the session
 * amount and its secondary value, and at the bottom either a bar with the time left or a line
 * saying there is no active session. RingGaugeView is a local widget that paints a copy of a
 * RingGauge at a fixed square size. An entry without a snapshot shows only the no-data view.
 */
#include "widget/session_view.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <chrono>

#include "model/formatting.h"
#include "shared_views/bare_layout.h"
#include "shared_views/ring_gauge.h"
#include "widget/widget_blocks.h"

namespace brimvale {

namespace {

class RingGaugeView : public QWidget {
 public:
  RingGaugeView(const RingGauge& gauge, QWidget* parent = nullptr)
      : QWidget(parent), gauge_(gauge) {
    // The gauge's size is truncated to whole pixels for both sides.
    const int s = static_cast<int>(gauge.size);
    setFixedSize(s, s);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    gauge_.paint(p);
  }

 private:
  RingGauge gauge_;
};

}  // namespace

std::optional<std::string> sessionRemainingText(Time end, Time date) {
  // An end at or before the entry's date means no remaining text.
  if (end <= date) return std::nullopt;
  // Whole minutes, truncated: 59 min 59 s gives "종료까지 59분", and 125 minutes gives "종료까지 2시간 5분".
  const auto m = std::chrono::duration_cast<std::chrono::seconds>(end - date).count() / 60;
  if (m < 60) return "종료까지 " + std::to_string(m) + "분";
  return "종료까지 " + std::to_string(m / 60) + "시간 " + std::to_string(m % 60) + "분";
}

SessionView::SessionView(const UsageEntry& entry, const WidgetStyle& style, QWidget* parent)
    : QWidget(parent) {
  auto* layout = bareColumn(this, 6);
  if (!entry.snapshot) {
    layout->addWidget(new NoDataView(style));
    return;
  }
  const UsageSnapshot& s = *entry.snapshot;

  auto* header = new QHBoxLayout;
  header->setSpacing(4);
  header->addWidget(new SymbolView(SymbolView::Symbol::clock, 10, style.green, Qt::transparent));
  header->addWidget(new WidgetText(titleWithSource("세션 사용량", entry),
                                   widgetFont(TextStyle::caption2, true), style.primary),
                    1);
  layout->addLayout(header);
  layout->addStretch(1);

  auto* gaugeRow = new QHBoxLayout;
  gaugeRow->setSpacing(10);
  gaugeRow->addStretch(1);
  gaugeRow->addWidget(
      new RingGaugeView(RingGauge{s.fraction(MetricKind::session()), 46, 5, style.green, true}));
  auto* figures = new QVBoxLayout;
  figures->setSpacing(2);
  figures->addStretch(1);
  figures->addWidget(new WidgetText(amountText(s.sessionCost, s.sessionTokens, entry.unit),
                                    widgetFont(17, true), style.primary));
  figures->addWidget(new WidgetText(secondaryValue(s.sessionCost, s.sessionTokens, entry.unit),
                                    widgetFont(TextStyle::caption2), style.secondary));
  figures->addStretch(1);
  gaugeRow->addLayout(figures);
  gaugeRow->addStretch(1);
  layout->addLayout(gaugeRow);
  layout->addStretch(1);

  std::optional<std::string> remaining;
  // Both ends of the session are needed, and an end that has already passed leaves remaining
  // empty, so the else branch shows no active session.
  if (s.sessionStart && s.sessionEnd) remaining = sessionRemainingText(*s.sessionEnd, entry.date);
  if (remaining) {
    using std::chrono::duration;
    const double total = duration<double>(*s.sessionEnd - *s.sessionStart).count();
    // Elapsed time is measured to the entry's date, not the current clock, so the widget matches
    // its entry.
    const double done = duration<double>(entry.date - *s.sessionStart).count();
    // Example: start 10:00, end 15:00, entry at 12:30 gives 9000 / 18000 = 0.5. A zero-length
    // session is drawn full.
    layout->addWidget(new PillBar(total > 0 ? done / total : 1.0, 0, 4, style));
    layout->addWidget(new WidgetText(*remaining, widgetFont(TextStyle::caption2), style.secondary));
  } else {
    layout->addWidget(
        new WidgetText("활성 세션 없음", widgetFont(TextStyle::caption2), style.secondary));
  }
}

}  // namespace brimvale
