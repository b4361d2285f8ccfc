#pragma once
// One running tray application per user (and home): the first start listens
// on a local socket in the user's private runtime folder; a later start
// connects to it, asks the running one to show its popover, and ends instead
// of adding a second set of tray icons. Only a peer of the same user is
// trusted, on either side (platform/qt/instance_socket.h).

#include <string>

#include <QObject>

#include "platform/qt/instance_socket.h"

namespace brimvale {

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  // The socket's file name for a home: "brimvale-<hash of home>".
  static QString serverName(const std::string& home);

  explicit SingleInstance(const std::string& home, QObject* parent = nullptr);
  ~SingleInstance() override;

  // True when another instance of this user answered and took the request
  // to show its popover; this process should then end.
  bool askRunningInstance();
  // Starts listening (removing a socket file nothing answers on any more).
  // False when that fails; the application then runs without the guard.
  bool listen();

  const InstanceSocket& socket() const { return socket_; }

 signals:
  // Another start asked for the popover.
  void popoverRequested();

 private:
  InstanceSocket socket_;
};

}  // namespace brimvale
