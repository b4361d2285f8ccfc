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
  QTimer::singleShot(0, [sig] { std::raise(sig); });
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  guard.start(20s);
  return QCoreApplication::exec() == 0;
}

TEST(TerminationSignals, TermAndIntEndTheEventLoopLikeAQuit) {
  quitOnTerminationSignals(*QCoreApplication::instance());
  EXPECT_TRUE(signalQuitsTheLoop(SIGTERM));
  EXPECT_TRUE(signalQuitsTheLoop(SIGINT));
  std::signal(SIGTERM, SIG_DFL);
  std::signal(SIGINT, SIG_DFL);
}

}  // namespace
}  // namespace brimvale
