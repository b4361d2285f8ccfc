#pragma once
// SIGTERM and SIGINT as an ordinary quit: the signal ends the event loop, so
// the program closes its windows and tray icons and waits for running work
// the way it does when the user quits.

class QCoreApplication;

namespace brimvale {

// Makes SIGTERM and SIGINT call QCoreApplication::quit() from the event loop.
// Without a pipe the signals keep their default action.
void quitOnTerminationSignals(QCoreApplication& app);

}  // namespace brimvale
