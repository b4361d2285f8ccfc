#include "platform/qt/termination_signals.h"

#include <chrono>
#include <csignal>

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QTimer>

namespace brimvale {
namespace {

using namespace std::chrono_literals;

// Runs the event loop, raising sig once it runs; whether the loop ended by
// quitting (exit code 0) rather than by the guard running out.
bool signalQuitsTheLoop(int sig) {
  quitOnTerminationSignals(*QCoreApplication::instance());
  QTimer::singleShot(0, [sig] { std::raise(sig); });
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  guard.start(20s);
  const bool quit = QCoreApplication::exec() == 0;
  // The grace period would end this test runner.
  stopCatchingTerminationSignals();
  return quit;
}

TEST(TerminationSignals, TermIntAndHupEndTheEventLoopLikeAQuit) {
  EXPECT_TRUE(signalQuitsTheLoop(SIGTERM));
  EXPECT_TRUE(signalQuitsTheLoop(SIGINT));
  EXPECT_TRUE(signalQuitsTheLoop(SIGHUP));
}

TEST(TerminationSignals, ASignalBeforeTheLoopRunsEndsItAsSoonAsItStarts) {
  catchTerminationSignals();
  std::raise(SIGTERM);  // before the loop (or its notifier) exists
  quitOnTerminationSignals(*QCoreApplication::instance());
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  guard.start(20s);
  EXPECT_EQ(QCoreApplication::exec(), 0);
  stopCatchingTerminationSignals();
}

}  // namespace
}  // namespace brimvale
