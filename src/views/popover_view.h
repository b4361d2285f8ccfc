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
// Sections are made by one method each, in order (see rebuild()). The
// settings, widget, account and connect panels are built by classes of their
// own from the popover's state; what they change goes through the methods
// below, which write to the stores named in the context. The stores publish
// the change and the shell hands the new state back through setData.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "collection/window_pace.h"
#include "collection/probe_schedule.h"
#include "connections/ai_connection.h"
#include "model/billing.h"
#include "model/kinds.h"
#include "model/time_util.h"
#include "model/usage_snapshot.h"
#include "update/update_phase.h"

class QPainter;
class QScrollArea;
class QScrollBar;
class QVBoxLayout;

namespace brimvale {

class AccountAuth;
class HeatmapView;
class IconStore;
class UsageStore;
class UserDefaults;
class WidgetSettingsStore;
struct WidgetConfig;

// The published state the popover shows: the store's fields and the
// updater's phase and version.
struct PopoverData {
  std::vector<AIConnection> connections = {};
  std::map<std::string, UsageSnapshot> snapshots = {};  // by connection id
  std::optional<GrokBilling> grokBilling = std::nullopt;
  WindowPaces paces = {};  // of the windows, by connection id and window id
  std::optional<std::string> lastError = std::nullopt;
  std::optional<Time> lastRefresh = std::nullopt;
  ProbeWaits probeWaits = {};  // providers not being asked at the moment
  Phase updatePhase = phase::Idle{};
  std::string currentVersionText = {};
};

// What the "openLifetimeStats" notification carries.
struct LifetimeStatsRequest {
  std::optional<std::string> connectionID;
  bool combined = false;
  bool operator==(const LifetimeStatsRequest&) const = default;
};

// One menu-bar glyph as the icon preview draws it.
struct GlyphPreview {
  IconStyle style = IconStyle::app;
  ProviderKind provider = ProviderKind::generic;
  double size = 16;
  QColor color;
  std::optional<QImage> photo;
};

// The login-at-start switch's backing: the state that holds, and a change
// that returns the state holding afterwards.
struct LoginItemAccess {
  std::function<bool()> isEnabled;
  std::function<bool(bool)> setEnabled;
};

// The account login as this popover drives it; forgotten when it closes.
struct LoginState {
  bool started = false;
  std::string code;
  bool busy = false;
  std::optional<std::string> error;
};

class PopoverView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 384;
  static constexpr int kMaxHeight = 680;
  static constexpr const char* kUnitKey = "menuBarUnit";
  static constexpr const char* kAutoUpdateKey = "autoUpdate";

  struct Context {
    UserDefaults* defaults = nullptr;  // holds "menuBarUnit"; none: "percent", not kept
    std::function<Time()> clock;       // default: the system clock
    // Where edits go; each may be missing (then the edit does nothing and the
    // panel that needs it is left out).
    UsageStore* store = nullptr;
    const IconStore* icons = nullptr;
    AccountAuth* account = nullptr;  // none: no account panel
    std::string home;                // tool detection and the widget settings; "": none
    LoginItemAccess loginItem;       // empty: the switch shows off and changes nothing
    // Draws the icon preview into (0, 0, size, size); none: no preview.
    std::function<void(QPainter&, const GlyphPreview&)> paintGlyph;
    // Modal choosers; defaults: Qt's file and colour dialogs.
    std::function<std::optional<QString>(QWidget* parent)> choosePhotoFile;
    std::function<std::optional<QColor>(QColor initial, QWidget* parent)> chooseColor;
    // Default: starts brimvale-widgets beside this program with its gallery.
    std::function<void()> openWidgetGallery;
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

  // What the panels read and change.
  Context& context() { return context_; }
  bool launchAtLogin() const { return launchAtLogin_; }
  // Asks the login item for `wish`; the switch shows what then holds.
  void setLaunchAtLogin(bool wish);
  bool autoUpdate() const;
  void setAutoUpdate(bool on);
  int photoVersion() const { return photoVersion_; }
  // A copy of the shown connection, changed by `edit`, to the store.
  void editConnection(const std::function<void(AIConnection&)>& edit);
  // Asks for an image file and stores it as the connection's photo.
  void pickPhoto();
  // Stores the image in `file` as the connection's photo; false (and nothing
  // changed) when there is no connection or the file is no readable image.
  bool usePhotoFile(const QString& file);
  void removePhoto();
  // The widget settings this popover edits (none without a home).
  WidgetSettingsStore* widgetSettings() { return widgetSettings_.get(); }
  void setWidgetConfig(const std::string& kind, const WidgetConfig& config);
  void openWidgetGallery();
  void addConnection(SourceKind source, RGBColor color);
  void removeConnection(const std::string& id);
  // The account login.
  const LoginState& login() const { return login_; }
  void beginLogin();
  void setLoginCode(std::string code) { login_.code = std::move(code); }
  void completeLogin();
  void disconnectAccount();
  // The colour each offered tool would be connected with, kept while the
  // popover is open so a redraw does not undo the user's choice.
  std::map<SourceKind, RGBColor>& offerColors() { return offerColors_; }
  // The icon preview's provider: the snapshot's, else the tool's fallback.
  ProviderKind iconPreviewProvider() const;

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
  // Rebuilds once, after the handler that asked has returned (a control must
  // not be deleted inside its own signal).
  void scheduleRebuild();
  // The account became connected while shown: the login is over.
  void noticeAccountState();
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
  bool launchAtLogin_ = false;
  int photoVersion_ = 0;
  std::unique_ptr<WidgetSettingsStore> widgetSettings_;
  LoginState login_;
  std::map<SourceKind, RGBColor> offerColors_;
  bool accountConnected_ = false;
  bool rebuildPending_ = false;

  QVBoxLayout* headerSlot_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QScrollBar* overlayBar_ = nullptr;
  QWidget* header_ = nullptr;
  QWidget* content_ = nullptr;
  // Kept across rebuilds so the hover read-out survives new data.
  QPointer<HeatmapView> heatmap_;
};

}  // namespace brimvale
