/*
 * Holds one per-user instance socket, used as a server by listen and as a client by ask. path
 * resolves the runtime folder on first use and caches the result, including an empty one. listen
 * binds a raw Unix socket itself so it can tell a live owner from a left-behind file, then hands
 * the descriptor to QLocalServer. serve checks each client's user id with peerUid, passes its one
 * line to handle_ and disconnects. ask checks the server's user id the same way, then writes one
 * line and reads one line back.
 */
#include "platform/qt/instance_socket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/runtime_folder.h"
#include "platform/utf8_text.h"

namespace brimvale {
namespace {

constexpr int kBacklog = 16;
constexpr int kMaxAnswerBytes = 4096;

// The zeroed struct supplies the terminating NUL, so a path as long as sun_path itself is refused.
std::optional<sockaddr_un> addressOf(const QByteArray& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.isEmpty() || static_cast<size_t>(path.size()) >= sizeof address.sun_path)
    return std::nullopt;
  std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
  return address;
}

enum class Probe { live, stale, gone };

// Whether anything still answers on the socket file. A connection that is
// accepted, or only queued, is a live instance; a refused one is a file
// that nobody serves any more.
Probe probe(const sockaddr_un& address) {
  // Non-blocking, so a server whose backlog is full makes connect fail at once (EAGAIN) rather
  // than wait; that counts as live below.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return Probe::live;  // cannot tell: leave the file alone
  const int connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const int err = errno;
  ::close(fd);
  if (connected == 0) return Probe::live;
  if (err == ECONNREFUSED) return Probe::stale;
  // ENOENT means the file vanished after bind failed, so listen simply binds again.
  if (err == ENOENT) return Probe::gone;
  return Probe::live;
}

}  // namespace

InstanceSocket::InstanceSocket(QString name, std::string program, QObject* parent)
    : QObject(parent), name_(std::move(name)), program_(std::move(program)) {}

InstanceSocket::~InstanceSocket() = default;

void InstanceSocket::report(const std::string& message) const {
  std::fprintf(stderr, "%s: %s\n", program_.c_str(), displaySafe(message).c_str());
}

// Caching the empty result means the reason is reported once, however many calls follow.
QString InstanceSocket::path() const {
  if (path_) return *path_;
  auto folder = privateRuntimeFolder(RuntimeEnvironment::fromProcess());
  if (!folder) {
    report("no private folder for the one-instance socket: " + folder.error().description);
    path_ = QString();
  } else {
    path_ = QString::fromStdString(*folder) + QLatin1Char('/') + name_;
  }
  return *path_;
}

// SO_PEERCRED gives the peer's credentials from the time it connected; a short answer is treated
// as unknown.
std::optional<unsigned> InstanceSocket::peerUid(int fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
      size != sizeof credentials)
    return std::nullopt;
  return static_cast<unsigned>(credentials.uid);
}

InstanceSocket::Reply InstanceSocket::ask(const QByteArray& line, int timeoutMs,
                                          QByteArray* answer) const {
  const QString where = path();
  if (where.isEmpty()) return Reply::none;
  QLocalSocket socket;
  socket.connectToServer(where);
  if (!socket.waitForConnected(timeoutMs)) return Reply::none;
  const auto uid = peerUid(static_cast<int>(socket.socketDescriptor()));
  // The connection is dropped before the line is written, so an untrusted server learns nothing of
  // the request.
  if (!uid || *uid != ::getuid()) {
    report(where.toStdString() + " is answered by " +
           (uid ? "user id " + std::to_string(*uid) : std::string("an unknown user")) +
           ", not by this user; it is not used");
    socket.abort();
    return Reply::untrusted;
  }
  socket.write(line);
  if (!socket.waitForBytesWritten(timeoutMs)) return Reply::none;
  // Waits until a full line has arrived; more than kMaxAnswerBytes without a line end, or any wait
  // that times out, gives none. Each wait gets the full timeoutMs.
  while (!socket.canReadLine()) {
    if (socket.bytesAvailable() > kMaxAnswerBytes || !socket.waitForReadyRead(timeoutMs))
      return Reply::none;
  }
  const QByteArray reply = socket.readLine(kMaxAnswerBytes);
  if (answer) *answer = reply;
  return Reply::answered;
}

bool InstanceSocket::listen(Handler handle, int maxLineBytes) {
  const QString where = path();
  if (where.isEmpty()) return false;
  const QByteArray file = QFile::encodeName(where);
  const auto address = addressOf(file);
  if (!address) {
    report(where.toStdString() + ": too long a path for a local socket");
    return false;
  }
  int fd = -1;
  // At most two binds. On EADDRINUSE, a stale socket is unlinked and a vanished file needs
  // nothing, then bind is tried again; a second failure leaves fd at -1.
  for (int attempt = 0; attempt < 2 && fd < 0; ++attempt) {
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0) break;
    const int err = errno;
    ::close(fd);
    fd = -1;
    if (err != EADDRINUSE) return false;
    const Probe found = probe(*address);
    if (found == Probe::live) return false;  // another instance answers
    if (found == Probe::stale) {
      // Only a socket nobody serves is removed; any other file is left alone.
      struct stat st {};
      // lstat, not stat, so a symbolic link is neither followed nor removed.
      if (::lstat(file.constData(), &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
      ::unlink(file.constData());
    }
  }
  if (fd < 0) return false;
  // A failure after bind removes the file just made, so no stale socket is left for the next
  // start.
  if (::listen(fd, kBacklog) != 0) {
    ::close(fd);
    ::unlink(file.constData());
    return false;
  }
  server_ = new QLocalServer(this);
  // QLocalServer adopts the already listening descriptor; server_ is owned by this object.
  if (!server_->listen(fd)) {
    ::close(fd);
    ::unlink(file.constData());
    return false;
  }
  handle_ = std::move(handle);
  maxLineBytes_ = maxLineBytes;
  // Takes every pending connection on each signal, not only the first.
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* client = server_->nextPendingConnection()) serve(client);
  });
  return true;
}

void InstanceSocket::serve(QLocalSocket* client) {
  connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
  const auto uid = peerUid(static_cast<int>(client->socketDescriptor()));
  // A client of another user is aborted before any of its data is read.
  if (!uid || *uid != ::getuid()) {
    report("a request from " +
           (uid ? "user id " + std::to_string(*uid) : std::string("an unknown user")) +
           " on the one-instance socket was refused");
    client->abort();
    client->deleteLater();
    return;
  }
  connect(client, &QLocalSocket::readyRead, this, [this, client] {
    if (!client->canReadLine()) {
      // A peer that sends junk without a line end is cut off.
      if (client->bytesAvailable() > maxLineBytes_) client->abort();
      return;
    }
    const QByteArray line = client->readLine(maxLineBytes_ + 1);
    if (const auto answer = handle_(line)) {
      client->write(*answer);
      client->flush();
    }
    // One request per connection: the client is disconnected whether or not an answer was written,
    // and the disconnected connection above then deletes it.
    client->disconnectFromServer();
  });
}

}  // namespace brimvale
