/*
 * Turns observer callbacks into Qt signals. The constructor registers on the store, and also on
 * the account controller and the updater when they are given, keeping each token. watch() adds two
 * more registrations. The destructor uses those tokens to remove every registration that was
 * actually made.
 */
#include "views/app_events.h"

#include "collection/usage_store.h"
#include "limits/account_auth.h"
#include "platform/url_opener.h"
#include "platform/write_problems.h"
#include "update/updater.h"

namespace brimvale {

// Delegates with a null updater, so the two update signals are never emitted by such an object.
AppEvents::AppEvents(UsageStore& store, AccountAuth* account, QObject* parent)
    : AppEvents(store, account, nullptr, parent) {}

AppEvents::AppEvents(UsageStore& store, AccountAuth* account, Updater* updater, QObject* parent)
    : QObject(parent), store_(store), account_(account), updater_(updater) {
  // Each store field maps to exactly one signal.
  storeObserver_ = store_.addObserver([this](UsageStore::Field field) {
    switch (field) {
      case UsageStore::Field::connections: emit connectionsChanged(); break;
      case UsageStore::Field::snapshots: emit snapshotsChanged(); break;
      case UsageStore::Field::combined: emit combinedChanged(); break;
      case UsageStore::Field::billing: emit billingChanged(); break;
      case UsageStore::Field::lastError: emit lastErrorChanged(); break;
      case UsageStore::Field::lastRefresh: emit lastRefreshChanged(); break;
    }
  });
  if (account_) accountObserver_ = account_->addObserver([this] { emit accountChanged(); });
  if (updater_) {
    // The phase passed in is ignored; receivers read the current phase back from the updater.
    phaseObserver_ = updater_->observePhase([this](const Phase&) { emit updatePhaseChanged(); });
    lastCheckedObserver_ =
        updater_->observeLastChecked([this] { emit updateLastCheckedChanged(); });
  }
}

void AppEvents::watch(WriteProblems& writes, ReportingUrlOpener& browser) {
  writes_ = &writes;
  browser_ = &browser;
  writesObserver_ = writes.addObserver([this] { emit writesChanged(); });
  // A change in the browser opener is reported as accountChanged, the same signal the account
  // controller's changes give.
  browserObserver_ = browser.addObserver([this] { emit accountChanged(); });
}

// The null checks mirror the constructor and watch(), so only registrations that were made are
// removed; every observed object must still be alive here.
AppEvents::~AppEvents() {
  if (writes_) writes_->removeObserver(writesObserver_);
  if (browser_) browser_->removeObserver(browserObserver_);
  store_.removeObserver(storeObserver_);
  if (account_) account_->removeObserver(accountObserver_);
  if (updater_) {
    updater_->removePhaseObserver(phaseObserver_);
    updater_->removeLastCheckedObserver(lastCheckedObserver_);
  }
}

}  // namespace brimvale
