#include "platform/qt/display_loss.h"

#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>

#include <QtGui/qguiapplication_platform.h>
#include <QGuiApplication>

namespace brimvale {

namespace {

// The connection is looked up again at exit: after main returned the
// application (and its connection) are gone, and only a program still
// running can have lost its display.
void onExit() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (x11 && x11->connection() && xcb_connection_has_error(x11->connection())) {
    std::fflush(stderr);
    _exit(0);
  }
}

}  // namespace

void endCleanlyWhenTheDisplayGoesAway() {
  static bool registered = false;
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || registered) return;
  registered = true;
  std::atexit(onExit);
}

}  // namespace brimvale
