#pragma once
// The X server going away is how a logout ends an X11 session. Qt's xcb
// platform notices its broken connection between two events, says "The X11
// connection broke" and calls exit(1); for these programs that is a normal
// end like SIGTERM (every file is written atomically on the main loop, so
// none is half-written at that point), so the status is turned into 0.

namespace brimvale {

// Once the application object exists. Does nothing off X11.
void endCleanlyWhenTheDisplayGoesAway();

}  // namespace brimvale
