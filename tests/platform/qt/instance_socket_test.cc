#include "platform/qt/instance_socket.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QFile>
#include <atomic>
#include <cstdlib>
#include <thread>

#include "gui_support/wait.h"
#include "support/test_env.h"

namespace brimvale {
namespace {

constexpr uid_t kStranger = 65534;
const QByteArray kRequest = "open-popover\n";

// Points XDG_RUNTIME_DIR at a fresh private folder for one test.
class InstanceSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    if (old) saved_ = old;
    ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
  }
  void TearDown() override {
    if (saved_)
      ::setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
    else
      ::unsetenv("XDG_RUNTIME_DIR");
  }
  std::string socketPath(const char* name) const { return runtime_ / name; }

  test::TempDir runtime_;
  std::optional<std::string> saved_;
};

sockaddr_un addressOf(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  return address;
}

// A server that answers every line; asking blocks, so it runs on a thread
// while this one runs the event loop.
InstanceSocket::Reply askFromThread(const InstanceSocket& socket, QByteArray* answer) {
  std::atomic<int> reply{-1};
  std::thread asker([&] { reply = static_cast<int>(socket.ask(kRequest, 5000, answer)); });
  test::processEventsUntil([&] { return reply >= 0; });
  asker.join();
  return static_cast<InstanceSocket::Reply>(reply.load());
}

// Standard error of this process, for one scope.
class CapturedStderr {
 public:
  CapturedStderr() : file_(dir_ / "err") {
    std::fflush(stderr);
    saved_ = ::dup(2);
    const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
  }
  ~CapturedStderr() { restore(); }
  std::string text() {
    restore();
    QFile f(QString::fromStdString(file_));
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    saved_ = -1;
  }
  test::TempDir dir_;
  std::string file_;
  int saved_ = -1;
};

TEST_F(InstanceSocketTest, ALiveSocketAnswersAndIsNeverTakenOver) {
  InstanceSocket first(QStringLiteral("brimvale-test"), "brimvale");
  EXPECT_EQ(first.path().toStdString(), socketPath("brimvale-test"));
  EXPECT_EQ(first.ask(kRequest, 1000), InstanceSocket::Reply::none);  // nobody listens yet
  std::vector<QByteArray> lines;
  ASSERT_TRUE(first.listen(
      [&](const QByteArray& line) -> std::optional<QByteArray> {
        lines.push_back(line);
        return QByteArray("ok\n");
      },
      64));
  QByteArray answer;
  InstanceSocket later(QStringLiteral("brimvale-test"), "brimvale");
  EXPECT_EQ(askFromThread(later, &answer), InstanceSocket::Reply::answered);
  EXPECT_EQ(answer, "ok\n");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], kRequest);

  // A second listener leaves the live socket alone; the first still answers.
  InstanceSocket second(QStringLiteral("brimvale-test"), "brimvale");
  EXPECT_FALSE(second.listen([](const QByteArray&) { return QByteArray("second\n"); }, 64));
  EXPECT_EQ(askFromThread(later, &answer), InstanceSocket::Reply::answered);
  EXPECT_EQ(answer, "ok\n");
  EXPECT_EQ(lines.size(), 2u);
}

TEST_F(InstanceSocketTest, OnlyASocketNothingAnswersOnIsRemoved) {
  const std::string path = socketPath("brimvale-test");
  // Left behind by an instance that crashed: bound, then closed, never removed.
  {
    const sockaddr_un address = addressOf(path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  InstanceSocket next(QStringLiteral("brimvale-test"), "brimvale");
  EXPECT_EQ(next.ask(kRequest, 1000), InstanceSocket::Reply::none);
  ASSERT_TRUE(next.listen([](const QByteArray&) { return QByteArray("ok\n"); }, 64));
  QByteArray answer;
  EXPECT_EQ(askFromThread(InstanceSocket(QStringLiteral("brimvale-test"), "brimvale"), &answer),
            InstanceSocket::Reply::answered);

  // A file that is no socket is nobody's to remove.
  const std::string other = socketPath("brimvale-other");
  QFile plain(QString::fromStdString(other));
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.write("keep");
  plain.close();
  EXPECT_FALSE(InstanceSocket(QStringLiteral("brimvale-other"), "brimvale")
                   .listen([](const QByteArray&) { return QByteArray("ok\n"); }, 64));
  EXPECT_TRUE(QFile::exists(QString::fromStdString(other)));
}

TEST_F(InstanceSocketTest, AFolderOthersMayEnterIsRefused) {
  ASSERT_EQ(::chmod(runtime_.path().c_str(), 0755), 0);
  CapturedStderr err;
  InstanceSocket socket(QStringLiteral("brimvale-test"), "brimvale");
  EXPECT_FALSE(socket.listen([](const QByteArray&) { return QByteArray("ok\n"); }, 64));
  EXPECT_EQ(socket.ask(kRequest, 1000), InstanceSocket::Reply::none);
  EXPECT_NE(err.text().find("brimvale: no private folder for the one-instance socket"),
            std::string::npos);
  ::chmod(runtime_.path().c_str(), 0700);
}

// Waits (bounded) for the child's one-byte report and its end.
int childReport(pid_t pid, int readEnd) {
  unsigned char got = 255;
  pollfd ready{readEnd, POLLIN, 0};
  test::processEventsUntil([&] { return ::poll(&ready, 1, 0) > 0; });
  if (::read(readEnd, &got, 1) != 1) got = 255;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return got;
}

// Gives this (forked) process another user's id. keepCaps: it keeps the
// right to open files regardless of their modes, so it can reach a socket in
// a private folder, as a careless shared folder would let it.
bool becomeStranger(bool keepCaps) {
  if (keepCaps && ::prctl(PR_SET_KEEPCAPS, 1) != 0) return false;
  if (::setresgid(kStranger, kStranger, kStranger) != 0 ||
      ::setresuid(kStranger, kStranger, kStranger) != 0)
    return false;
  if (!keepCaps) return true;
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  data[0].effective = data[0].permitted = 1u << CAP_DAC_OVERRIDE;
  return ::syscall(SYS_capset, &header, data) == 0;
}

// A real peer of another user on each side: it is neither obeyed nor told
// anything, and it is named on standard error.
TEST_F(InstanceSocketTest, APeerOfAnotherUserIsReportedNotObeyed) {
  if (::getuid() != 0) GTEST_SKIP() << "only root can start a process of another user";
  const std::string path = socketPath("brimvale-test");
  const sockaddr_un address = addressOf(path);

  // A server of another user on the socket: the request is never sent.
  {
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::alarm(20);
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
          !becomeStranger(false) || ::listen(fd, 4) != 0)
        ::_exit(3);
      const unsigned char up = 254;
      (void)!::write(report[1], &up, 1);
      const int client = ::accept(fd, nullptr, nullptr);
      char buffer[256];
      const ssize_t n = ::read(client, buffer, sizeof buffer);
      // The asker may have hung up already: no SIGPIPE before the report.
      (void)!::send(client, "ok\n", 3, MSG_NOSIGNAL);
      const unsigned char got = n > 0 ? static_cast<unsigned char>(n) : 0;
      (void)!::write(report[1], &got, 1);
      ::_exit(0);
    }
    ::close(report[1]);
    unsigned char up = 0;
    ASSERT_EQ(::read(report[0], &up, 1), 1);
    ASSERT_EQ(up, 254) << "the stranger could not listen";
    CapturedStderr err;
    InstanceSocket socket(QStringLiteral("brimvale-test"), "brimvale");
    EXPECT_EQ(socket.ask(kRequest, 5000), InstanceSocket::Reply::untrusted);
    const std::string said = err.text();
    EXPECT_NE(said.find("is answered by user id 65534, not by this user; it is not used"),
              std::string::npos)
        << said;
    EXPECT_EQ(childReport(pid, report[0]), 0) << "the stranger received the request";
    ::close(report[0]);
    ::unlink(path.c_str());
  }

  // A client of another user: not obeyed, not answered.
  std::vector<QByteArray> lines;
  InstanceSocket server(QStringLiteral("brimvale-test"), "brimvale");
  ASSERT_TRUE(server.listen(
      [&](const QByteArray& line) -> std::optional<QByteArray> {
        lines.push_back(line);
        return QByteArray("ok\n");
      },
      64));
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  CapturedStderr err;
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::alarm(20);
    if (!becomeStranger(true)) {
      const unsigned char failed = 253;
      (void)!::write(report[1], &failed, 1);
      ::_exit(3);
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) ::_exit(4);
    // The server may have hung up already: no SIGPIPE before the report.
    (void)!::send(fd, kRequest.constData(), static_cast<size_t>(kRequest.size()), MSG_NOSIGNAL);
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    const unsigned char got = n > 0 ? static_cast<unsigned char>(n) : 0;
    (void)!::write(report[1], &got, 1);
    ::_exit(0);
  }
  ::close(report[1]);
  const int got = childReport(pid, report[0]);
  ::close(report[0]);
  if (got == 253) GTEST_SKIP() << "no capabilities to hand to the stranger";
  EXPECT_EQ(got, 0) << "the stranger got an answer";
  EXPECT_TRUE(lines.empty());
  EXPECT_NE(err.text().find("a request from user id 65534 on the one-instance socket was refused"),
            std::string::npos);
}

}  // namespace
}  // namespace brimvale
