#include "views/app_events.h"

#include "collection/usage_store.h"
#include "limits/account_auth.h"

namespace brimvale {

AppEvents::AppEvents(UsageStore& store, AccountAuth* account, QObject* parent)
    : QObject(parent), store_(store), account_(account) {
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
}

AppEvents::~AppEvents() {
  store_.removeObserver(storeObserver_);
  if (account_) account_->removeObserver(accountObserver_);
}

}  // namespace brimvale
