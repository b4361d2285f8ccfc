#pragma once
// The desktop's notification service: org.freedesktop.Notifications on the
// session bus, which GNOME, KDE, XFCE and the common notification daemons
// serve. Calls are asynchronous, so a slow daemon never holds up the
// application. Without a session bus, or with nobody serving the name (nor
// able to be started for it), nothing is shown; that is said once through
// `warn`.

#include <functional>
#include <string>

#include <QObject>

#include "platform/notifier.h"

namespace brimvale {

class DBusNotifier : public QObject, public Notifier {
  Q_OBJECT
 public:
  using Warn = std::function<void(const std::string&)>;
  // Looks for the service at once; `warn` defaults to a line on stderr.
  explicit DBusNotifier(Warn warn = {}, QObject* parent = nullptr);

  static constexpr const char* kUnavailable =
      "brimvale: no desktop notification service on the session bus; limit warnings are not shown";

  bool send(const Notification& notification) override;
  bool available() const { return available_; }

 private:
  void warnOnce();
  Warn warn_;
  bool available_ = false;
  bool warned_ = false;
};

}  // namespace brimvale
