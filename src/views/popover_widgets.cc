/*
 * Small painted widgets and label helpers that the popover's sections share: a rounded card, a
 * capsule bar, a right-eliding label, a ring gauge and a spinner. Helpers also make plain-text
 * labels in a given size, weight and tone, set a label's text only when it differs, and take a
 * widget out of the tree for later deletion. The setters of Card and CapsuleBar return early on
 * unchanged values, so a refresh can call them on every pass without repainting.
 */
#include "views/popover_widgets.h"

#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include "shared_views/look.h"
#include "views/popover_lines.h"

namespace brimvale {

// The padding is rounded to whole pixels, e.g. 12.5 becomes 13, and used on all four sides.
Card::Card(double padding, QWidget* parent) : QFrame(parent) {
  const int pad = static_cast<int>(std::lround(padding));
  setContentsMargins(pad, pad, pad, pad);
}

Card::Card(double padding, QColor fill, QWidget* parent) : Card(padding, parent) { fill_ = fill; }

void Card::setFill(QColor fill) {
  if (fill_ == fill) return;
  fill_ = fill;
  update();
}

void Card::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(Qt::NoPen);
  // Without a set fill, the colour is read from the current palette at each paint: quaternary at
  // half alpha.
  p.setBrush(fill_ ? *fill_ : look::withAlpha(look::quaternary(palette()), 0.5));
  p.drawRoundedRect(QRectF(rect()), 10, 10);
}

CapsuleBar::CapsuleBar(double fraction, QColor tint, QWidget* parent)
    : QWidget(parent), fraction_(fraction), tint_(tint) {
  setFixedHeight(5);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void CapsuleBar::set(double fraction, QColor tint) {
  if (fraction == fraction_ && tint == tint_) return;
  fraction_ = fraction;
  tint_ = tint;
  update();
}

double CapsuleBar::fillWidth() const { return popover::barWidth(width(), fraction_); }

void CapsuleBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(Qt::NoPen);
  // A radius of half the height makes both ends fully round; the fill is clamped so it never runs
  // past the track.
  const double h = height(), r = h / 2;
  p.setBrush(look::quaternary(palette()));
  p.drawRoundedRect(QRectF(0, 0, width(), h), r, r);
  p.setBrush(tint_);
  p.drawRoundedRect(QRectF(0, 0, std::min<double>(fillWidth(), width()), h), r, r);
}

// Lets layouts shrink the label down to one ellipsis plus two pixels.
QSize ElidedLabel::minimumSizeHint() const {
  return {fontMetrics().horizontalAdvance(QStringLiteral("…")) + 2,
          QLabel::minimumSizeHint().height()};
}

// Draws the text itself in the WindowText colour that style() set, cut to the contents width with
// a trailing ellipsis.
void ElidedLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setFont(font());
  p.setPen(palette().color(QPalette::WindowText));
  const QRect r = contentsRect();
  p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter,
             fontMetrics().elidedText(text(), Qt::ElideRight, r.width()));
}

RingGaugeView::RingGaugeView(RingGauge gauge, QWidget* parent) : QWidget(parent), gauge_(gauge) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void RingGaugeView::setGauge(RingGauge gauge) {
  gauge_ = gauge;
  // The gauge's size may change, so the layout must re-read sizeHint().
  updateGeometry();
  update();
}

QSize RingGaugeView::sizeHint() const {
  // Rounded up so the ring is never clipped, e.g. 36.4 gives 37 by 37.
  const int s = static_cast<int>(std::ceil(gauge_.size));
  return {s, s};
}

void RingGaugeView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  gauge_.paint(p);
}

Spinner::Spinner(QWidget* parent) : QWidget(parent), timer_(new QTimer(this)) {
  setFixedSize(14, 14);
  timer_->setInterval(80);
  // Twelve steps of 80 ms make one full turn in 960 ms.
  connect(timer_, &QTimer::timeout, this, [this] {
    step_ = (step_ + 1) % 12;
    update();
  });
}

void Spinner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  const QPointF c(width() / 2.0, height() / 2.0);
  const QColor base = look::primary(palette());
  for (int i = 0; i < 12; ++i) {
    const double a = (i / 12.0) * 2 * M_PI;
    QColor col = base;
    // The tick at step_ is faintest (0.15) and the one just before it is full; with step_ 3, tick
    // 2 gives (2 - 3 + 12) % 12 = 11, so alpha 1.0.
    col.setAlphaF(static_cast<float>(0.15 + 0.85 * ((i - step_ + 12) % 12) / 11.0));
    p.setPen(QPen(col, 1.6, Qt::SolidLine, Qt::RoundCap));
    // Each tick runs from radius 3 to 6, with angle 0 at the top and going clockwise.
    p.drawLine(c + QPointF(3 * std::sin(a), -3 * std::cos(a)),
               c + QPointF(6 * std::sin(a), -6 * std::cos(a)));
  }
}

// The timer runs only while the spinner is shown.
void Spinner::showEvent(QShowEvent*) { timer_->start(); }
void Spinner::hideEvent(QHideEvent*) { timer_->stop(); }

QColor toneColor(Tone tone, const QPalette& palette) {
  switch (tone) {
    case Tone::primary: return look::primary(palette);
    case Tone::secondary: return look::secondary(palette);
    case Tone::tertiary: return look::tertiary(palette);
    case Tone::accent: return look::accent();
    case Tone::red: return look::red(palette);
  }
  return look::primary(palette);
}

namespace {
void style(QLabel* label, double pixelSize, bool bold, Tone tone) {
  label->setFont(look::font(pixelSize, bold));
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, toneColor(tone, palette));
  label->setPalette(palette);
  // Plain text, so label contents are never read as markup.
  label->setTextFormat(Qt::PlainText);
}
}  // namespace

QLabel* makeLabel(const std::string& text, double pixelSize, bool bold, Tone tone, bool wrap,
                  QWidget* parent) {
  auto* label = new QLabel(QString::fromStdString(text), parent);
  style(label, pixelSize, bold, tone);
  if (wrap) {
    label->setWordWrap(true);
    // Lets the height grow with the number of wrapped lines.
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::MinimumExpanding);
  }
  return label;
}

ElidedLabel* makeElidedLabel(const std::string& text, double pixelSize, bool bold, Tone tone,
                             QWidget* parent) {
  auto* label = new ElidedLabel(QString::fromStdString(text), parent);
  style(label, pixelSize, bold, tone);
  // Ignored width keeps long text from widening the layout; the label elides instead.
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  return label;
}

// Gives the form with alpha first, e.g. "#80ff0000".
QString htmlColor(const QColor& color) { return color.name(QColor::HexArgb); }

// Hiding and unparenting take the widget out of view and out of its layout at once, while
// deleteLater frees it only after control returns to the event loop, so a control whose own signal
// led here is still alive; null is ignored.
void retire(QWidget* widget) {
  if (!widget) return;
  widget->hide();
  widget->setParent(nullptr);
  widget->deleteLater();
}

void setLabelText(QLabel* label, const std::string& text) {
  const QString next = QString::fromStdString(text);
  // Skips setText when the text is the same.
  if (label->text() != next) label->setText(next);
}

}  // namespace brimvale
