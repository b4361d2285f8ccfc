#pragma once
// The application's changes as Qt signals. It watches the usage store, the
// account controller and the updater through their observer lists and emits one signal per
// published field, on the main loop, right after the field holds its new
// value. It also carries "openLifetimeStats", the request for the statistics
// window that the popover makes and the shell answers.
//
// Signals are emitted directly from the store's notification: a receiver that
// calls back into the store (or may delete views) should defer its work, for
// example with MainLoop::post or a queued connection.

#include <optional>

#include <QObject>
#include <QString>

namespace brimvale {

class AccountAuth;
class ReportingUrlOpener;
class WriteProblems;
class Updater;
class UsageStore;

class AppEvents : public QObject {
  Q_OBJECT
 public:
  // account and updater may be null (none in this program).
  AppEvents(UsageStore& store, AccountAuth* account, QObject* parent = nullptr);
  AppEvents(UsageStore& store, AccountAuth* account, Updater* updater, QObject* parent = nullptr);
  ~AppEvents() override;
  // Also announce failed writes (writesChanged) and whether the login's
  // browser started (accountChanged); both must outlive this object.
  void watch(WriteProblems& writes, ReportingUrlOpener& browser);

 signals:
  void connectionsChanged();
  void snapshotsChanged();
  void combinedChanged();
  void billingChanged();
  void lastErrorChanged();
  void lastRefreshChanged();
  // isConnected, awaitingCallback or autoError of the account controller.
  void accountChanged();
  // The updater's phase (also every progress step of a download) or its
  // lastChecked.
  void updatePhaseChanged();
  void updateLastCheckedChanged();
  // A write of settings, a photo or an exchange file failed, or one that had
  // failed succeeded.
  void writesChanged();

  // Asks for the statistics window: of connectionID when it is given, of all
  // connections together when combined is true. Both values are optional; a
  // missing one counts as no connection and not combined.
  void openLifetimeStats(std::optional<QString> connectionID, std::optional<bool> combined);

 private:
  UsageStore& store_;
  AccountAuth* account_;
  Updater* updater_ = nullptr;
  int storeObserver_ = 0;
  int accountObserver_ = 0;
  int phaseObserver_ = 0;
  int lastCheckedObserver_ = 0;
  WriteProblems* writes_ = nullptr;
  ReportingUrlOpener* browser_ = nullptr;
  int writesObserver_ = 0;
  int browserObserver_ = 0;
};

}  // namespace brimvale
