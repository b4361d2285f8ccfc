#pragma once
// How the Qt programs end when the session asks them to: SIGTERM (what a
// logout or `systemctl --user stop` sends), SIGINT (Ctrl+C in a terminal)
// and SIGHUP (the terminal or the session that started the program went
// away) end the Qt event loop like a quit from the program's own menu, so
// windows and tray icons are taken down, no new write is started and the
// program ends with status 0. The handler only writes a byte to a pipe; the
// event loop reads it and quits.
//
// A program whose loop does not come back in time (a refresh cycle still
// waiting for a network answer that would be thrown away, or a stuck main
// thread) is ended kGraceMs after the first signal, with status 0: every
// file is written atomically, so nothing is left half-written. A second
// signal ends it at once.
//
// A display that goes away (the other way a logout ends an X11 session) is
// handled in platform/qt/display_loss.h.

class QCoreApplication;

namespace brimvale {

inline constexpr int kGraceMs = 1500;

// Catches the signals from now on; a signal that comes before the event loop
// runs is kept and ends the loop as soon as it starts. First thing in main.
void catchTerminationSignals();
// Once per process, after the application object exists (catches the
// signals too when catchTerminationSignals was not called).
void quitOnTerminationSignals(QCoreApplication& app);
// Puts the default actions back and stops a running grace period (for a
// process that keeps running after its loop quit, such as a test runner).
void stopCatchingTerminationSignals();

}  // namespace brimvale
