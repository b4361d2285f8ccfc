#pragma once
// The statistics window's content: the whole recorded history of one
// connection, or of all connections together. Header, cumulative totals,
// subscriptions, models and the full-history usage calendar, top to bottom in
// a vertically scrolling column.
//
// The view keeps nothing of its own: every figure is derived from the plain
// published state (LifetimeStatsData) on each setData, so the shell feeds it
// from the store and tests build it from fixed snapshots. When the shown
// connection disappears the next redraw falls back to the first connection.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include "connections/ai_connection.h"
#include "model/time_util.h"
#include "model/usage_snapshot.h"
#include "shared_views/heatmap_view.h"

class QLabel;
class QVBoxLayout;

namespace brimvale {

// The store's published state that the statistics read.
struct LifetimeStatsData {
  std::vector<AIConnection> connections = {};
  std::map<std::string, UsageSnapshot> snapshots = {};  // by connection id
  std::optional<UsageSnapshot> combined = std::nullopt;
};

// One totals tile: a small caption over a large bold one-line value that
// shrinks down to 70 % of its size before it is cut with an ellipsis.
class LifetimeStat : public QWidget {
  Q_OBJECT
 public:
  LifetimeStat(std::string title, std::string value, QWidget* parent = nullptr);
  const std::string& title() const { return title_; }
  const std::string& value() const { return value_; }
  // The value's pixel size after fitting it to the current width.
  int valuePixelSize() const;

  static constexpr double kValueSize = 20;
  static constexpr double kMinScale = 0.7;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void fitValue();

  std::string title_;
  std::string value_;
  QLabel* valueLabel_ = nullptr;
};

// One model's usage bar: a faint capsule across the full width with an accent
// capsule of `share` of it on top, never narrower than 3 pixels.
class UsageBar : public QWidget {
  Q_OBJECT
 public:
  explicit UsageBar(double share, QWidget* parent = nullptr);
  double share() const { return share_; }
  // The accent capsule's width at the bar's current width.
  double fillWidth() const;

  static constexpr double kHeight = 5;
  static constexpr double kMinFill = 3;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double share_;
};

class LifetimeStatsView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMinWidth = 480;
  static constexpr int kMinHeight = 360;
  // The calendar of the whole history.
  static constexpr double kCellSize = 8.5;
  static constexpr double kSpacing = 2.5;
  // Months in the subscription estimate are history days / 30.44, at least 1.
  static constexpr double kDaysPerMonth = 30.44;

  struct Context {
    std::function<Time()> clock;  // default: the system clock
  };

  LifetimeStatsView(std::optional<std::string> connectionID, bool combined, LifetimeStatsData data,
                    Context context = {}, QWidget* parent = nullptr);
  ~LifetimeStatsView() override;

  // The store published a change: every section is derived again.
  void setData(LifetimeStatsData data);
  const LifetimeStatsData& data() const { return data_; }

  const std::optional<std::string>& connectionID() const { return connectionID_; }
  bool combined() const { return combined_; }
  // None when combined; else the connection with connectionID, else the
  // first, else none.
  const AIConnection* connection() const;
  const UsageSnapshot* snapshot() const;
  // Every shown connection's source, in order, duplicates kept.
  std::vector<SourceKind> sources() const;
  // The plans the shown connections name (each plan once); a connection
  // without a plan adds nothing.
  std::vector<Subscription> subscriptions() const;
  // Their sum, dollars per month.
  double monthlySubscription() const;

  // The texts as shown.
  std::string titleText() const;
  std::string subtitleText() const;
  // The note comparing the subscription fees with the estimate; none without
  // a history or a subscription.
  std::optional<std::string> subscriptionNote() const;

  HeatmapView* heatmap() const { return heatmap_; }
  QScrollArea* heatmapScroller() const { return heatmapScroll_; }
  Time now() const;

  QSize minimumSizeHint() const override { return {kMinWidth, kMinHeight}; }
  QSize sizeHint() const override { return {560, 640}; }

 protected:
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rebuild();
  // One method per section, top to bottom.
  QWidget* buildHeader();
  QWidget* buildTotals();
  QWidget* buildSubscriptions();  // nullptr without subscriptions
  QWidget* buildModels();
  QWidget* buildHeatmap();

  std::optional<std::string> connectionID_;
  bool combined_;
  LifetimeStatsData data_;
  Context context_;

  QScrollArea* scroll_ = nullptr;
  QVBoxLayout* sections_ = nullptr;
  // Kept across redraws so the hover read-out and the scroll position stay.
  QPointer<HeatmapView> heatmap_;
  QPointer<QScrollArea> heatmapScroll_;
  bool heatmapScrolledToEnd_ = false;
};

}  // namespace brimvale
