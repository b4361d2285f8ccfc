#pragma once
// Where the popover goes when neither the tray icon's place nor the pointer is
// known (a StatusNotifier host gives no geometry, and a Wayland client does
// not learn where the pointer is): the corner of the screen nearest the panel,
// top right when no panel shows in the screen's reserved edges.

#include <QPoint>
#include <QRect>
#include <QSize>

namespace brimvale {

// The top-left point of a window of `size` in that corner of `available`
// (the screen's area without panels), kept inside it; `screen` is the whole
// screen, whose difference to `available` tells where the panel is.
QPoint cornerPlacement(QSize size, const QRect& screen, const QRect& available);

}  // namespace brimvale
