#pragma once
// The popover's content for one connection: header, update banner, summary
// cards, model list, contribution calendar and footer; without any connection
// an introduction. Built from scratch for every opening and rebuilt from the
// published state on every setData.
//
// The view reads only plain values (PopoverData) and reports what the user
// asks for through signals, so the shell wires it to the store and the
// updater and tests build it from fixed data.
//
// Sections are made by one method each, in order (see rebuild()); the
// settings, widget, account and connect panels have their places there.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "connections/ai_connection.h"
#include "model/billing.h"
#include "model/kinds.h"
#include "model/time_util.h"
#include "model/usage_snapshot.h"
#include "update/update_phase.h"

class QScrollArea;
class QScrollBar;
class QVBoxLayout;

namespace brimvale {

class HeatmapView;
class UserDefaults;

// The published state the popover shows: the store's fields and the
// updater's phase and version.
struct PopoverData {
  std::vector<AIConnection> connections = {};
  std::map<std::string, UsageSnapshot> snapshots = {};  // by connection id
  std::optional<GrokBilling> grokBilling = std::nullopt;
  std::optional<std::string> lastError = std::nullopt;
  std::optional<Time> lastRefresh = std::nullopt;
  Phase updatePhase = phase::Idle{};
  std::string currentVersionText = {};
};

// What the "openLifetimeStats" notification carries.
struct LifetimeStatsRequest {
  std::optional<std::string> connectionID;
  bool combined = false;
  bool operator==(const LifetimeStatsRequest&) const = default;
};

class PopoverView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 384;
  static constexpr int kMaxHeight = 680;
  static constexpr const char* kUnitKey = "menuBarUnit";

  struct Context {
    UserDefaults* defaults = nullptr;  // holds "menuBarUnit"; none: "percent", not kept
    std::function<Time()> clock;       // default: the system clock
  };

  PopoverView(std::optional<std::string> connectionID, PopoverData data, Context context,
              QWidget* parent = nullptr);
  ~PopoverView() override;

  // The store or the updater published a change.
  void setData(PopoverData data);
  const PopoverData& data() const { return data_; }

  const std::optional<std::string>& connectionID() const { return connectionID_; }
  // The connection shown: the one with connectionID, else the first; none
  // without connections.
  const AIConnection* connection() const;
  const UsageSnapshot* snapshot() const;
  // "menuBarUnit" as a unit; percent when unknown.
  UnitKind unit() const;
  // Writes "menuBarUnit" and redraws.
  void setUnit(UnitKind unit);
  bool showSettings() const { return showSettings_; }
  void setShowSettings(bool shown);

  // 384 wide; as high as the content, at most 680.
  QSize sizeHint() const override;
  Time now() const;

 signals:
  void openLifetimeStats(const brimvale::LifetimeStatsRequest& request);
  void refreshRequested();
  void quitRequested();
  void installRequested(const brimvale::Release& release);
  void checkRequested();
  void showSettingsChanged(bool shown);
  // The content's height changed; the window re-reads sizeHint().
  void preferredSizeChanged();

 protected:
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuild();
  void placeScrollBar();
  int contentHeight() const;

  // One method per section, top to bottom.
  QWidget* buildHeader();
  QWidget* buildUpdateBanner();  // nullptr when the phase shows none
  QWidget* buildSummaryCards();
  QWidget* buildProductCard();
  QWidget* buildModelCard();
  QWidget* buildHeatmapCard();
  // The settings and widget cards, shown while showSettings() (to come).
  std::vector<QWidget*> buildSettingsPanels();
  // The account and connect sections (to come).
  QWidget* buildAccountSection();
  QWidget* buildConnectSection();
  QWidget* buildIntroduction();
  QWidget* buildFooter();

  std::optional<std::string> connectionID_;
  PopoverData data_;
  Context context_;
  bool showSettings_ = false;

  QVBoxLayout* headerSlot_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QScrollBar* overlayBar_ = nullptr;
  QWidget* header_ = nullptr;
  QWidget* content_ = nullptr;
  // Kept across rebuilds so the hover read-out survives new data.
  QPointer<HeatmapView> heatmap_;
};

}  // namespace brimvale
