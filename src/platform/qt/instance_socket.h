#pragma once
// One running instance per user: the first start answers on a local socket
// in the user's private runtime folder (platform/runtime_folder.h); a later
// start sends it one line and waits for the one-line answer. Both sides
// trust the other only after the kernel has told them its user id
// (SO_PEERCRED): a peer of another user is named on standard error and
// neither obeyed nor told anything. A socket file is removed only when
// nothing answers on it any more (left behind by an instance that did not
// end cleanly).

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <string>

class QLocalServer;
class QLocalSocket;

namespace brimvale {

class InstanceSocket : public QObject {
  Q_OBJECT
 public:
  // name: the socket's file name in the runtime folder; program: how
  // messages on standard error begin ("brimvale").
  InstanceSocket(QString name, std::string program, QObject* parent = nullptr);
  ~InstanceSocket() override;

  // "<runtime folder>/<name>", or empty when the folder is not private
  // (the reason goes to standard error, once).
  QString path() const;

  enum class Reply { none, answered, untrusted };
  // Sends line (ending in "\n") to the running instance and waits at most
  // timeoutMs for each step. answered: its answer line is in *answer.
  Reply ask(const QByteArray& line, int timeoutMs, QByteArray* answer = nullptr) const;

  // Answers the lines of later starts of this user: handle gets each line
  // and returns the answer to write back (nothing: no answer). False when a
  // live instance holds the socket, or it cannot be made.
  using Handler = std::function<std::optional<QByteArray>(const QByteArray& line)>;
  bool listen(Handler handle, int maxLineBytes);

  // The user id of the peer of a connected local socket, or none.
  static std::optional<unsigned> peerUid(int fd);

 private:
  void serve(QLocalSocket* client);
  void report(const std::string& message) const;

  QString name_;
  std::string program_;
  mutable std::optional<QString> path_;  // found on first use
  QLocalServer* server_ = nullptr;
  Handler handle_;
  int maxLineBytes_ = 0;
};

}  // namespace brimvale
