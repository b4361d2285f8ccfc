#pragma once
// Small building blocks of the popover's cards: the card frame, capsule bars,
// labels in the semantic text styles, an eliding label, a spinner and the ring
// gauge as a widget.

#include <optional>
#include <string>

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QWidget>

#include "shared_views/ring_gauge.h"

class QTimer;

namespace brimvale {

// A rounded rectangle (radius 10) filled with the quaternary label colour at
// 50 % opacity (or another fill), with the given padding inside.
class Card : public QFrame {
  Q_OBJECT
 public:
  explicit Card(double padding, QWidget* parent = nullptr);
  Card(double padding, QColor fill, QWidget* parent = nullptr);
  void setFill(QColor fill);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<QColor> fill_;
};

// A 5-pixel capsule track with a tinted capsule on top, left-aligned, of the
// bar's share of the width (at least 3 pixels).
class CapsuleBar : public QWidget {
  Q_OBJECT
 public:
  CapsuleBar(double fraction, QColor tint, QWidget* parent = nullptr);
  double fraction() const { return fraction_; }
  void set(double fraction, QColor tint);
  // Width of the tinted capsule at the current width.
  double fillWidth() const;
  QSize sizeHint() const override { return {40, 5}; }
  QSize minimumSizeHint() const override { return {6, 5}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double fraction_;
  QColor tint_;
};

// A one-line label that elides its text at the right instead of growing
// beyond its room; text() keeps the whole text.
class ElidedLabel : public QLabel {
  Q_OBJECT
 public:
  using QLabel::QLabel;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The ring gauge (fraction, size, line width, tint, label) as a fixed-size widget.
class RingGaugeView : public QWidget {
  Q_OBJECT
 public:
  RingGaugeView(RingGauge gauge, QWidget* parent = nullptr);
  const RingGauge& gauge() const { return gauge_; }
  void setGauge(RingGauge gauge);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  RingGauge gauge_;
};

// A small indeterminate progress spinner, turning only while shown.
class Spinner : public QWidget {
  Q_OBJECT
 public:
  explicit Spinner(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {14, 14}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QTimer* timer_;
  int step_ = 0;
};

// Text levels of labels.
enum class Tone { primary, secondary, tertiary, accent, red };

QColor toneColor(Tone tone, const QPalette& palette);
// A label in the application font at a pixel size, weight and tone; wrapping
// labels grow downwards instead of widening the popover.
QLabel* makeLabel(const std::string& text, double pixelSize, bool bold, Tone tone,
                  bool wrap = false, QWidget* parent = nullptr);
ElidedLabel* makeElidedLabel(const std::string& text, double pixelSize, bool bold, Tone tone,
                             QWidget* parent = nullptr);
// "#AARRGGBB" for rich text.
QString htmlColor(const QColor& color);

// Takes a widget out of the tree at once (nothing finds or paints it any
// more) and deletes it later: it may be delivering one of its own signals.
void retire(QWidget* widget);
// Sets a label's text only when it differs (a selection in it survives).
void setLabelText(QLabel* label, const std::string& text);

}  // namespace brimvale
