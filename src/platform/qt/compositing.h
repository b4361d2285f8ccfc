#pragma once
// Whether a compositing manager blends translucent windows with what lies
// below them. Without one, the translucent parts of a window show black on
// X11, so rounded windows cut their corners off with a shape mask instead.

class QScreen;

namespace brimvale {

// On X11: whether the _NET_WM_CM_S<n> selection of the display's default
// screen has an owner (the freedesktop rule for a running compositor). On
// other platforms (Wayland always composites; offscreen draws into images)
// true.
bool compositingActive();

}  // namespace brimvale
