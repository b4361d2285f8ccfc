#pragma once
// One running tray application per user (and home): the first start listens
// on a local socket; a later start connects to it, asks the running one to
// show its popover, and ends instead of adding a second set of tray icons.

#include <string>

#include <QObject>

class QLocalServer;

namespace brimvale {

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  // The socket name for a user and a home: "brimvale-<uid>-<hash of home>".
  static QString serverName(const std::string& home);

  explicit SingleInstance(const std::string& home, QObject* parent = nullptr);
  ~SingleInstance() override;

  // True when another instance answered and took the request to show its
  // popover; this process should then end.
  bool askRunningInstance();
  // Starts listening (removing a socket left behind by a crashed instance).
  // False when that fails; the application then runs without the guard.
  bool listen();

 signals:
  // Another start asked for the popover.
  void popoverRequested();

 private:
  QString name_;
  QLocalServer* server_ = nullptr;
};

}  // namespace brimvale
