/*
 * Sends desktop notifications as asynchronous Notify calls on the session bus. The constructor
 * checks once whether the service is running or can be started; each send then updates available_
 * from that call's reply. warnOnce passes kUnavailable to warn_ at most once per object, whether
 * the service was missing at start or failed later. send returns true as soon as the call is
 * queued, so a failure shows up only later, through available().
 */
#include "platform/qt/dbus_notifier.h"

#include <cstdio>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QStringList>
#include <QVariantMap>

namespace brimvale {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// Served now, or startable on demand (most daemons are D-Bus activated).
bool serviceReachable(const QDBusConnection& bus) {
  if (!bus.isConnected() || !bus.interface()) return false;
  if (bus.interface()->isServiceRegistered(kService).value()) return true;
  QDBusMessage ask = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListActivatableNames"));
  const QDBusReply<QStringList> names = bus.call(ask, QDBus::Block, 2000);
  return names.isValid() && names.value().contains(kService);
}

}  // namespace

DBusNotifier::DBusNotifier(Warn warn, QObject* parent) : QObject(parent), warn_(std::move(warn)) {
  if (!warn_) warn_ = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
  available_ = serviceReachable(QDBusConnection::sessionBus());
  if (!available_) warnOnce();
}

void DBusNotifier::warnOnce() {
  if (warned_) return;
  warned_ = true;
  warn_(kUnavailable);
}

bool DBusNotifier::send(const Notification& notification) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    warnOnce();
    return false;
  }
  QDBusMessage call =
      QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
  QVariantMap hints;
  hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("brimvale"));
  // Notify's arguments in order: application name, replaces-id 0 (a new notification), icon,
  // summary, body, no actions, hints, and expire timeout -1 (the server's default).
  call << QStringLiteral("Brimvale") << 0u << QStringLiteral("brimvale")
       << QString::fromStdString(notification.summary) << QString::fromStdString(notification.body)
       << QStringList() << hints << -1;
  // A service that came later is welcome; one that went away is said once.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
  // A success sets available_ back to true, but warned_ stays set, so a later failure is not
  // warned again.
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    if (w->isError()) {
      available_ = false;
      warnOnce();
    } else {
      available_ = true;
    }
    w->deleteLater();
  });
  return true;
}

}  // namespace brimvale
