#pragma once
// The sections of the popover's figures page and its frame, each a widget
// made once that follows the controller: refresh() changes the texts, bars,
// rings and cells of the widgets that exist, and adds or removes rows only
// where the set of rows changed. Nothing is deleted at once (see retire()),
// so a refresh may come from inside any control's own signal.

#include <string>
#include <vector>

#include <QWidget>

#include "platform/write_problems.h"
#include "views/popover_widgets.h"

class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace brimvale {

class HeatmapView;
class ModelRowView;
class PopoverController;
class StatCardView;

// The header row: colour dot, title, time of the last refresh, and the
// statistics, settings, refresh and quit buttons.
class HeaderBar : public QWidget {
  Q_OBJECT
 public:
  explicit HeaderBar(PopoverController& controller, QWidget* parent = nullptr);
  void refresh(bool settingsShown);

 signals:
  void settingsToggled();

 private:
  PopoverController& controller_;
  QHBoxLayout* row_ = nullptr;
  Card* dot_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* time_ = nullptr;
  QToolButton* stats_ = nullptr;
  QToolButton* gear_ = nullptr;
  bool gearFilled_ = false;
};

// What went wrong with the user's files, under the header on every page: a
// damaged settings file kept aside, and a write that failed.
class StatusStrip : public QWidget {
  Q_OBJECT
 public:
  explicit StatusStrip(PopoverController& controller, QWidget* parent = nullptr);
  void refresh();

  // The line for a failed write, e.g. "설정을 저장하지 못했습니다: ~/.config/Brimvale".
  static std::string failureLine(const WriteProblems::Failure& failure, const std::string& home);
  static std::string keptAsideLine(const std::string& keptAside);

 private:
  PopoverController& controller_;
  Card* keptAside_ = nullptr;
  QLabel* keptAsideText_ = nullptr;
  Card* failure_ = nullptr;
  QLabel* failureText_ = nullptr;
};

// The update banner: remade only when the phase (or its release) changes.
class UpdateBanner : public QWidget {
  Q_OBJECT
 public:
  explicit UpdateBanner(PopoverController& controller, QWidget* parent = nullptr);
  void refresh();

 private:
  QWidget* build();
  PopoverController& controller_;
  QVBoxLayout* slot_ = nullptr;
  QWidget* banner_ = nullptr;
  std::string key_;
};

// The four summary cards (or the Grok and Cursor variants of the second row).
class SummaryCards : public QWidget {
  Q_OBJECT
 public:
  explicit SummaryCards(PopoverController& controller, QWidget* parent = nullptr);
  void refresh();

 private:
  PopoverController& controller_;
  QGridLayout* grid_ = nullptr;
  std::vector<StatCardView*> cards_;
  QWidget* products_ = nullptr;
  QLabel* waitNotice_ = nullptr;  // under the cards; hidden while the limits are read
  int layoutKind_ = -1;           // the second row's kind the cards were made for
};

// Grok's weekly use per product.
class ProductCard : public Card {
  Q_OBJECT
 public:
  explicit ProductCard(PopoverController& controller, QWidget* parent = nullptr);
  void refresh();

 private:
  PopoverController& controller_;
  QVBoxLayout* lines_ = nullptr;
  std::vector<std::string> names_;
  std::vector<QWidget*> rows_;
  QLabel* empty_ = nullptr;
};

// "모델별 사용량": one row per model.
class ModelCard : public Card {
  Q_OBJECT
 public:
  explicit ModelCard(PopoverController& controller, QWidget* parent = nullptr);
  void refresh();

 private:
  PopoverController& controller_;
  QVBoxLayout* lines_ = nullptr;
  std::vector<ModelRowView*> rows_;
  QLabel* empty_ = nullptr;
};

// "기여 그래프": the calendar and the button that opens the statistics.
class HeatmapCard : public Card {
  Q_OBJECT
 public:
  explicit HeatmapCard(PopoverController& controller, QWidget* parent = nullptr);
  void refresh();

 private:
  PopoverController& controller_;
  QLabel* basis_ = nullptr;
  HeatmapView* heatmap_ = nullptr;
};

// The store's last error and the widget hint.
class FooterSection : public QWidget {
  Q_OBJECT
 public:
  explicit FooterSection(PopoverController& controller, QWidget* parent = nullptr);
  void refresh();

 private:
  PopoverController& controller_;
  QVBoxLayout* lines_ = nullptr;
  QLabel* error_ = nullptr;
};

}  // namespace brimvale
