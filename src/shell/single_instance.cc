/*
 * Names a local socket for each home and runs a one-line exchange over it. A later start sends the
 * popover request and counts only the exact answer as a running instance. The listening instance
 * answers that request by emitting popoverRequested and refuses any other line.
 */
#include "shell/single_instance.h"

#include <QCryptographicHash>

namespace brimvale {

namespace {
constexpr int kTimeoutMs = 1000;
constexpr int kMaxRequestBytes = 64;
const QByteArray kRequest = "open-popover\n";
const QByteArray kAnswer = "ok\n";
}  // namespace

QString SingleInstance::serverName(const std::string& home) {
  // The first 12 hex digits of the SHA-256 of the home path: a separate instance per home, under a
  // short name.
  const QByteArray hash =
      QCryptographicHash::hash(QByteArray::fromStdString(home), QCryptographicHash::Sha256)
          .toHex()
          .left(12);
  return QStringLiteral("brimvale-%1").arg(QString::fromLatin1(hash));
}

SingleInstance::SingleInstance(const std::string& home, QObject* parent)
    : QObject(parent), socket_(serverName(home), "brimvale") {}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::askRunningInstance() {
  QByteArray answer;
  // The answer tells a live instance from a socket nobody serves any more.
  return socket_.ask(kRequest, kTimeoutMs, &answer) == InstanceSocket::Reply::answered &&
         answer == kAnswer;
}

bool SingleInstance::listen() {
  return socket_.listen(
      [this](const QByteArray& line) -> std::optional<QByteArray> {
        if (line != kRequest) return std::nullopt;
        emit popoverRequested();
        return kAnswer;
      },
      kMaxRequestBytes);
}

}  // namespace brimvale
