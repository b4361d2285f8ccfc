#include "shell/limit_warnings.h"

#include <QPointer>

namespace brimvale {

LimitWarnings::LimitWarnings(AppContext& context, Notifier& notifier, QObject* parent)
    : QObject(parent),
      context_(context),
      notifications_(notifier, LimitNotifications::statePathFor(context.home())) {
  // The signal comes from inside the store's publication; the work waits
  // until it is over.
  connect(&context_.events(), &AppEvents::snapshotsChanged, this, [this] {
    context_.loop().post([self = QPointer<LimitWarnings>(this)] {
      if (self) self->check();
    });
  });
}

void LimitWarnings::check() {
  const UsageStore& store = context_.store();
  notifications_.observe(store.connections(), store.snapshots(),
                         NotificationSettings::load(context_.defaults()), Clock::now());
}

}  // namespace brimvale
