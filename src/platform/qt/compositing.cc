/*
 * Asks the X server whether the compositing-manager selection of the display's screen has an
 * owner. The answer is true when the application has no X11 connection, as on Wayland or
 * offscreen, and when either X request returns no reply.
 */
#include "platform/qt/compositing.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <string>

#include <QtGui/qguiapplication_platform.h>
#include <QGuiApplication>

namespace brimvale {

bool compositingActive() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !x11->connection()) return true;
  xcb_connection_t* connection = x11->connection();
  // The screen number is what follows the dot of "host:display.screen".
  int screen = 0;
  if (const char* display = std::getenv("DISPLAY")) {
    const std::string text = display;
    const auto colon = text.rfind(':');
    // "host:0.1" gives screen 1 and ":0" gives 0. rfind skips colons inside the host part.
    const auto dot = text.find('.', colon == std::string::npos ? 0 : colon);
    if (dot != std::string::npos) screen = std::atoi(text.c_str() + dot + 1);
  }
  const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.c_str()),
      nullptr);
  // xcb replies are allocated with malloc and released with free; each early return has already
  // freed what it received.
  if (!atom) return true;
  xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
      connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
  std::free(atom);
  if (!owner) return true;
  const bool owned = owner->owner != XCB_NONE;
  std::free(owner);
  return owned;
}

}  // namespace brimvale
