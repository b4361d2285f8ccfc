#pragma once
// What one popover shows and what its user does there. The view and its
// panels share one controller: they read the published state and the
// popover's own choices from it, and every action (connect, disconnect, a
// setting, the photo, the login, the widgets) goes through it to the stores.
// It never touches a widget: after a change it emits changed(), and the view
// updates the widgets that exist.
//
// The shell hands it the published state through setData; the stores publish
// what an action changed and the shell hands that back the same way.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QColor>
#include <QImage>
#include <QObject>
#include <QString>

#include "collection/probe_schedule.h"
#include "collection/window_pace.h"
#include "connections/ai_connection.h"
#include "model/billing.h"
#include "model/kinds.h"
#include "model/time_util.h"
#include "model/usage_snapshot.h"
#include "platform/write_problems.h"
#include "update/update_phase.h"

class QPainter;
class QWidget;

namespace brimvale {

class AccountAuth;
class IconStore;
class UsageStore;
class UserDefaults;
class WidgetSettingsStore;
struct WidgetConfig;

// The published state the popover shows: the store's fields, the updater's
// phase and version, and what went wrong with the user's files.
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
  // Not running from an installed bundle: no update checks at all.
  bool developmentBuild = false;
  // When an update check last reached the update host.
  std::optional<Time> lastUpdateCheck = std::nullopt;
  // The first write of the user's files that failed and has not succeeded since.
  std::optional<WriteProblems::Failure> writeFailure = std::nullopt;
  // Where a damaged settings file found at start was moved.
  std::optional<std::string> settingsKeptAside = std::nullopt;
  // The login's browser could not be started.
  bool browserFailed = false;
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

// The stores and stand-ins a popover works with.
struct PopoverContext {
  UserDefaults* defaults = nullptr;  // holds "menuBarUnit"; none: "percent", not kept
  std::function<Time()> clock = {};  // default: the system clock
  // Where edits go; each may be missing (then the edit does nothing and the
  // panel that needs it is left out).
  UsageStore* store = nullptr;
  const IconStore* icons = nullptr;
  AccountAuth* account = nullptr;   // none: no account panel
  WriteProblems* writes = nullptr;  // told of the writes the popover makes
  std::string home = {};            // tool detection and the widget settings; "": none
  LoginItemAccess loginItem = {};   // empty: the switch shows off and changes nothing
  // Draws the icon preview into (0, 0, size, size); none: no preview.
  std::function<void(QPainter&, const GlyphPreview&)> paintGlyph = {};
  // Modal choosers; defaults: Qt's file and colour dialogs.
  std::function<std::optional<QString>(QWidget* parent)> choosePhotoFile = {};
  std::function<std::optional<QColor>(QColor initial, QWidget* parent)> chooseColor = {};
  // Default: starts brimvale-widgets beside this program with its gallery.
  std::function<void()> openWidgetGallery = {};
  // Default: the application's clipboard.
  std::function<void(const QString&)> copyText = {};
};

class PopoverController : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* kUnitKey = "menuBarUnit";
  static constexpr const char* kAutoUpdateKey = "autoUpdate";

  PopoverController(std::optional<std::string> connectionID, PopoverData data,
                    PopoverContext context, QObject* parent = nullptr);
  ~PopoverController() override;

  // The published state.
  void setData(PopoverData data);
  const PopoverData& data() const { return data_; }
  PopoverContext& context() { return context_; }
  const PopoverContext& context() const { return context_; }
  Time now() const { return context_.clock(); }

  const std::optional<std::string>& connectionID() const { return connectionID_; }
  // The connection shown: the one with connectionID, else the first; none
  // without connections.
  const AIConnection* connection() const;
  const UsageSnapshot* snapshot() const;
  // "menuBarUnit" as a unit; percent when unknown.
  UnitKind unit() const;
  bool launchAtLogin() const { return launchAtLogin_; }
  bool autoUpdate() const;
  int photoVersion() const { return photoVersion_; }
  const LoginState& login() const { return login_; }
  // The address of the login under way; empty when none.
  std::string loginAddress() const;
  // The colour each offered tool would be connected with, kept while the
  // popover is open so an update does not undo the user's choice.
  // None until the user picks one: the tool then starts in its brand colour.
  std::optional<RGBColor> offerColor(SourceKind source) const;
  // The widget settings this popover edits (none without a home).
  WidgetSettingsStore* widgetSettings() { return widgetSettings_.get(); }
  // The icon preview's provider: the snapshot's, else the tool's fallback.
  ProviderKind iconPreviewProvider() const;

  // Actions.
  void setUnit(UnitKind unit);
  // Asks the login item for `wish`; the switch shows what then holds.
  void setLaunchAtLogin(bool wish);
  // Reads the login item again (the settings came into view).
  void readLaunchAtLogin();
  void setAutoUpdate(bool on);
  // A copy of the shown connection, changed by `edit`, to the store.
  void editConnection(const std::function<void(AIConnection&)>& edit);
  // Asks for an image file (the dialog's parent: `parent`) and stores it as
  // the connection's photo.
  void pickPhoto(QWidget* parent);
  // Stores the image in `file` as the connection's photo; false (and nothing
  // changed) when there is no connection or the file is no readable image.
  bool usePhotoFile(const QString& file);
  void removePhoto();
  void setWidgetConfig(const std::string& kind, const WidgetConfig& config);
  void openWidgetGallery();
  void chooseOfferColor(SourceKind source, RGBColor color);
  // Connects the tool in the colour picked for its offer, or its brand colour.
  void addConnection(SourceKind source);
  // A write of the settings file by the popover or a panel: a failure is
  // reported until a later write succeeds.
  void reportSettingsWrite(bool written);
  void removeConnection(const std::string& id);
  void beginLogin();
  void setLoginCode(std::string code);
  void completeLogin();
  // Forgets the login in this popover (the account controller's listener
  // ends by itself).
  void cancelLogin();
  void disconnectAccount();
  void copyLoginAddress();
  // Header and banner requests, passed on to the shell.
  void requestRefresh() { emit refreshRequested(); }
  void requestQuit() { emit quitRequested(); }
  void requestInstall(const Release& release) { emit installRequested(release); }
  void requestCheck() { emit checkRequested(); }
  void requestLifetimeStats() { emit openLifetimeStats({connectionID_, false}); }

 signals:
  // Something the popover shows changed; the view updates its widgets.
  void changed();
  void openLifetimeStats(const brimvale::LifetimeStatsRequest& request);
  void refreshRequested();
  void quitRequested();
  void installRequested(const brimvale::Release& release);
  void checkRequested();

 private:
  // The account became connected while shown: the login is over.
  void noticeAccountState();

  std::optional<std::string> connectionID_;
  PopoverData data_;
  PopoverContext context_;
  bool launchAtLogin_ = false;
  int photoVersion_ = 0;
  std::unique_ptr<WidgetSettingsStore> widgetSettings_;
  LoginState login_;
  std::map<SourceKind, RGBColor> offerColors_;
  bool accountConnected_ = false;
};

}  // namespace brimvale
