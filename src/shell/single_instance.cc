#include "shell/single_instance.h"

#include <unistd.h>

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>

namespace brimvale {

namespace {
constexpr int kTimeoutMs = 1000;
const QByteArray kRequest = "open-popover\n";
const QByteArray kAnswer = "ok\n";
}  // namespace

QString SingleInstance::serverName(const std::string& home) {
  const QByteArray hash =
      QCryptographicHash::hash(QByteArray::fromStdString(home), QCryptographicHash::Sha256).toHex().left(12);
  return QStringLiteral("brimvale-%1-%2").arg(getuid()).arg(QString::fromLatin1(hash));
}

SingleInstance::SingleInstance(const std::string& home, QObject* parent)
    : QObject(parent), name_(serverName(home)) {}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::askRunningInstance() {
  QLocalSocket socket;
  socket.connectToServer(name_);
  if (!socket.waitForConnected(kTimeoutMs)) return false;
  socket.write(kRequest);
  if (!socket.waitForBytesWritten(kTimeoutMs)) return false;
  // The answer tells a live instance from a socket nobody serves any more.
  while (socket.bytesAvailable() < kAnswer.size())
    if (!socket.waitForReadyRead(kTimeoutMs)) return false;
  return socket.readLine() == kAnswer;
}

bool SingleInstance::listen() {
  server_ = new QLocalServer(this);
  // Only this user may connect.
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(name_)) {
    // A socket file left by an instance that did not end cleanly.
    QLocalServer::removeServer(name_);
    if (!server_->listen(name_)) return false;
  }
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* client = server_->nextPendingConnection()) {
      connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
      connect(client, &QLocalSocket::readyRead, this, [this, client] {
        if (!client->canReadLine()) {
          // A peer that sends junk without a line end is cut off.
          if (client->bytesAvailable() > 64) client->abort();
          return;
        }
        const QByteArray line = client->readLine(64);
        if (line == kRequest) {
          client->write(kAnswer);
          client->flush();
          emit popoverRequested();
        }
        client->disconnectFromServer();
      });
    }
  });
  return true;
}

}  // namespace brimvale
