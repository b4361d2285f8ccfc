#pragma once
// SIGTERM and SIGINT end the Qt event loop like a quit from the program's own
// menu, so windows and tray icons are taken down and running work is waited
// for instead of being cut off. The handler only writes a byte to a pipe; the
// event loop reads it and quits.

class QCoreApplication;

namespace brimvale {

// Once per process, after the application object exists.
void quitOnTerminationSignals(QCoreApplication& app);

}  // namespace brimvale
