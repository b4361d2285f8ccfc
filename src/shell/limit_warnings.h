#pragma once
// Hands every publication of the store's snapshots to the limit
// notifications, with the user's current settings, on the main loop.

#include <memory>

#include <QObject>

#include "collection/limit_notifications.h"
#include "views/app_context.h"

namespace brimvale {

class LimitWarnings : public QObject {
  Q_OBJECT
 public:
  // The notifier and the context outlive this object.
  LimitWarnings(AppContext& context, Notifier& notifier, QObject* parent = nullptr);

  LimitNotifications& notifications() { return notifications_; }

 private:
  void check();
  AppContext& context_;
  LimitNotifications notifications_;
};

}  // namespace brimvale
