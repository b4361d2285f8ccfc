#pragma once
// The small pieces every widget view is built from: texts, figure blocks, the
// no-data view, symbols and bars.

#include <QLabel>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QHBoxLayout;

#include "model/kinds.h"
#include "widget/usage_provider.h"
#include "widget/widget_style.h"

namespace brimvale {

// The figure a unit shows first: tokens for the tokens unit, else the cost.
std::string amountText(double cost, int64_t tokens, UnitKind unit);
// The other figure, below the first: the cost, or tokens followed by " tok".
std::string secondaryValue(double cost, int64_t tokens, UnitKind unit);
// "title · source name" when the entry names its source.
std::string titleWithSource(const std::string& title, const UsageEntry& entry);

// The snapshot's four figures (전체, 주간, 오늘, 세션) added to row side by
// side, evenly spread; makeStat draws one from its title and amounts.
void spreadSnapshotFigures(
    QHBoxLayout* row, const UsageSnapshot& snapshot,
    const std::function<QWidget*(const char* title, double cost, int64_t tokens)>& makeStat,
    Qt::Alignment alignment = {});

// One line of text in a colour; cut with "…" when it does not fit. text()
// keeps the whole text.
class WidgetText : public QLabel {
  Q_OBJECT

 public:
  WidgetText(const std::string& text, const QFont& font, const QColor& color,
             QWidget* parent = nullptr);
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A caption above a small bold value.
class WidgetStat : public QWidget {
  Q_OBJECT

 public:
  WidgetStat(const std::string& title, const std::string& value, const WidgetStyle& style,
             QWidget* parent = nullptr);
};

// A caption, the main figure of the unit and the other figure below it.
class BigStat : public QWidget {
  Q_OBJECT

 public:
  BigStat(const std::string& title, double cost, int64_t tokens, UnitKind unit,
          const WidgetStyle& style, QWidget* parent = nullptr);
};

// What every widget shows when there is nothing to show.
class NoDataView : public QWidget {
  Q_OBJECT

 public:
  static constexpr const char* kMessage = "Brimvale 앱을 실행하면\n데이터가 표시됩니다";
  explicit NoDataView(const WidgetStyle& style, QWidget* parent = nullptr);
};

// The small glyphs the views use, painted so every desktop theme shows the
// same.
class SymbolView : public QWidget {
  Q_OBJECT

 public:
  enum class Symbol { noDataChart, cpu, clock };
  SymbolView(Symbol symbol, int size, const QColor& color, const QColor& cutout,
             QWidget* parent = nullptr);
  Symbol symbol() const { return symbol_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Symbol symbol_;
  QColor color_;
  QColor cutout_;  // the hands of the filled clock
};

// A provider's mark in its brand colour.
class ProviderMarkView : public QWidget {
  Q_OBJECT

 public:
  ProviderMarkView(ProviderKind kind, int size, QWidget* parent = nullptr);
  ProviderKind kind() const { return kind_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ProviderKind kind_;
};

// A pill-shaped track with a pill of the fraction of its width over it, at
// least minimumFill wide.
class PillBar : public QWidget {
  Q_OBJECT

 public:
  PillBar(double fraction, double minimumFill, int height, const WidgetStyle& style,
          QWidget* parent = nullptr);
  double fraction() const { return fraction_; }
  // The fill's width for a bar of the given width.
  double fillWidth(double width) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double fraction_;
  double minimumFill_;
  QColor track_;
  QColor fill_;
};

}  // namespace brimvale
