/*
 * Turns SIGTERM, SIGINT and SIGHUP into a quit of the Qt event loop through a self-pipe. The
 * handler writes one byte and arms a SIGALRM timer. A QSocketNotifier on the read end drains the
 * pipe and calls quit. catchTerminationSignals makes the pipe and installs the handlers,
 * quitOnTerminationSignals attaches the notifier, and stopCatchingTerminationSignals restores the
 * defaults and empties the pipe.
 */
#include "platform/qt/termination_signals.h"

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>

#include <QCoreApplication>
#include <QSocketNotifier>

namespace brimvale {

namespace {

// Signal handlers can only reach plain statics.
int signalPipe[2] = {-1, -1};
volatile sig_atomic_t signalsSeen = 0;

void onGraceOver(int) { _exit(0); }

void onTerminate(int) {
  if (signalsSeen) _exit(0);
  signalsSeen = 1;
  const char byte = 1;
  [[maybe_unused]] ssize_t n = write(signalPipe[1], &byte, 1);
  // The loop has kGraceMs to come back; then the process ends anyway.
  struct sigaction action {};
  action.sa_handler = onGraceOver;
  sigemptyset(&action.sa_mask);
  sigaction(SIGALRM, &action, nullptr);
  itimerval grace{};
  // kGraceMs is split into whole seconds and leftover microseconds: 1500 gives 1 s and 500000 µs.
  grace.it_value.tv_sec = kGraceMs / 1000;
  grace.it_value.tv_usec = (kGraceMs % 1000) * 1000;
  setitimer(ITIMER_REAL, &grace, nullptr);
}

}  // namespace

void catchTerminationSignals() {
  // The pipe is made only once, and a later call just reinstalls the handlers. Non-blocking ends
  // keep the handler's write and the drain loops from ever blocking.
  if (signalPipe[0] < 0 && pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    signalPipe[0] = signalPipe[1] = -1;
    return;
  }
  struct sigaction action {};
  action.sa_handler = onTerminate;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &action, nullptr);
}

void quitOnTerminationSignals(QCoreApplication& app) {
  catchTerminationSignals();
  if (signalPipe[0] < 0) return;
  static const QString kName = QStringLiteral("brimvale-termination-signals");
  // The object name lets a repeated call find the notifier among app's direct children, so no
  // second one is added.
  if (app.findChild<QSocketNotifier*>(kName, Qt::FindDirectChildrenOnly)) return;
  auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
  notifier->setObjectName(kName);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
    // Taking the bytes keeps the notifier from firing again for a signal
    // already handled.
    char bytes[16];
    while (read(signalPipe[0], bytes, sizeof bytes) > 0) {
    }
    QCoreApplication::quit();
  });
}

void stopCatchingTerminationSignals() {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) std::signal(sig, SIG_DFL);
  itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  std::signal(SIGALRM, SIG_DFL);
  signalsSeen = 0;
  char bytes[16];
  if (signalPipe[0] >= 0)
    while (read(signalPipe[0], bytes, sizeof bytes) > 0) {
    }
}

}  // namespace brimvale
