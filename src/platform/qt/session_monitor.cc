/*
 * Keeps two flags, screen locked and system sleeping, fed by D-Bus signals that the constructor
 * subscribes to. Each slot updates its flag and emits changed only when the value really differs,
 * so listeners call screensOff afterwards and see no duplicate notifications.
 */
#include "platform/qt/session_monitor.h"

#include <QDBusConnection>

namespace brimvale {

SessionMonitor::SessionMonitor(QObject* parent) : QObject(parent) {
  QDBusConnection session = QDBusConnection::sessionBus();
  // Without a session bus no screen-saver subscription is made, and screenLocked_ stays false.
  if (session.isConnected()) {
    // The freedesktop name and GNOME's own; whichever the desktop provides.
    session.connect(QString(), QStringLiteral("/org/freedesktop/ScreenSaver"),
                    QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("ActiveChanged"),
                    this, SLOT(screenSaverActiveChanged(bool)));
    session.connect(QString(), QStringLiteral("/org/gnome/ScreenSaver"),
                    QStringLiteral("org.gnome.ScreenSaver"), QStringLiteral("ActiveChanged"), this,
                    SLOT(screenSaverActiveChanged(bool)));
  }
  QDBusConnection system = QDBusConnection::systemBus();
  if (system.isConnected()) {
    // logind sends PrepareForSleep(true) before suspending and PrepareForSleep(false) after
    // resuming; the second call clears sleeping_ again.
    system.connect(QStringLiteral("org.freedesktop.login1"),
                   QStringLiteral("/org/freedesktop/login1"),
                   QStringLiteral("org.freedesktop.login1.Manager"),
                   QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
  }
}

void SessionMonitor::screenSaverActiveChanged(bool active) {
  if (screenLocked_ == active) return;
  screenLocked_ = active;
  emit changed();
}

void SessionMonitor::prepareForSleep(bool sleeping) {
  if (sleeping_ == sleeping) return;
  sleeping_ = sleeping;
  emit changed();
}

}  // namespace brimvale
