#pragma once
// The popover's content for one connection: the header, what went wrong with
// the user's files, and two pages — the figures (update banner, summary
// cards, model list, contribution calendar, footer; without any connection an
// introduction and the connect panel) and the settings (the settings, widget,
// account and connect panels), which the gear opens and closes.
//
// A living view: its widgets are made once and follow the controller it
// shares with its panels. A new publication (setData) changes the texts,
// gauges, bars and calendar cells of the widgets that exist and adds or
// removes rows only where a set changed, so open menus and lists, dialogs,
// the keyboard focus and the scroll position stay as they are. Nothing is
// deleted while it may be delivering a signal of its own.

#include <memory>
#include <optional>
#include <string>

#include <QWidget>

#include "views/popover_controller.h"

class QStackedWidget;

namespace brimvale {

class AccountPanel;
class ConnectPanel;
class FooterSection;
class HeaderBar;
class HeatmapCard;
class ModelCard;
class PopoverPage;
class SettingsPanel;
class StatusStrip;
class SummaryCards;
class UpdateBanner;
class WidgetPanel;

class PopoverView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 384;
  static constexpr int kMaxHeight = 680;
  static constexpr const char* kUnitKey = PopoverController::kUnitKey;
  static constexpr const char* kAutoUpdateKey = PopoverController::kAutoUpdateKey;
  using Context = PopoverContext;

  PopoverView(std::optional<std::string> connectionID, PopoverData data, Context context,
              QWidget* parent = nullptr);
  ~PopoverView() override;

  // What the view and its panels read and act through.
  PopoverController& controller() { return *controller_; }

  // The store or the updater published a change.
  void setData(PopoverData data) { controller_->setData(std::move(data)); }
  const PopoverData& data() const { return controller_->data(); }
  const std::optional<std::string>& connectionID() const { return controller_->connectionID(); }
  const AIConnection* connection() const { return controller_->connection(); }
  const UsageSnapshot* snapshot() const { return controller_->snapshot(); }
  UnitKind unit() const { return controller_->unit(); }
  void setUnit(UnitKind unit) { controller_->setUnit(unit); }
  const LoginState& login() const { return controller_->login(); }
  void setLoginCode(std::string code) { controller_->setLoginCode(std::move(code)); }
  Time now() const { return controller_->now(); }

  // The settings page: shown at its top with a way back; the figures page
  // otherwise.
  bool showSettings() const { return showSettings_; }
  void setShowSettings(bool shown);
  // The page in view.
  PopoverPage* currentPage() const;
  PopoverPage* figuresPage() const { return figures_; }

  // 384 wide; as high as the header and the page in view, at most 680.
  QSize sizeHint() const override;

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

 private:
  // Every section follows the controller.
  void refresh();
  // The figure cards come with the first connection; the introduction and
  // the connect panel stand in for them without one.
  void placeFigureSections();
  void makeSettingsPage();

  std::unique_ptr<PopoverController> controller_;
  bool showSettings_ = false;

  HeaderBar* header_ = nullptr;
  StatusStrip* status_ = nullptr;
  QStackedWidget* pages_ = nullptr;
  PopoverPage* figures_ = nullptr;
  UpdateBanner* banner_ = nullptr;
  SummaryCards* summary_ = nullptr;
  ModelCard* models_ = nullptr;
  HeatmapCard* heatmap_ = nullptr;
  QWidget* introduction_ = nullptr;
  ConnectPanel* firstConnect_ = nullptr;
  FooterSection* footer_ = nullptr;

  PopoverPage* settings_ = nullptr;
  SettingsPanel* settingsPanel_ = nullptr;
  WidgetPanel* widgetPanel_ = nullptr;
  AccountPanel* accountPanel_ = nullptr;
  ConnectPanel* connectPanel_ = nullptr;
};

}  // namespace brimvale
