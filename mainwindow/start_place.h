#pragma once

#include <QPoint>
#include <QRect>

// Where the window's outer rectangle starts, in logical pixels: `designed`
// where it lies within `workArea`; otherwise moved in just enough to lie
// within it, each edge that reached past the work area brought back onto
// it; and where it is wider or higher than the work area, cut to it, so
// that the caption's buttons and every control can be reached (the client
// area scrolls what no longer fits). An empty work area, as where none can
// be known, leaves the designed rectangle as it is.
//
// 669 x 199 at 192, 114 on a work area of 683 x 384 (1366 x 768 at a scale
// of 2) starts at 14, 114; on 640 x 512 (1280 x 1024 at 2) at 0, 114 and
// 640 wide.
QRect startPlace(const QRect &designed, const QRect &workArea);

// The part of `workArea`, in logical pixels as Qt gives it for a screen at
// `scale` device pixels to the logical one with its top-left corner at
// `screenOrigin` (where Qt's logical and device coordinates meet), in which
// an outer frame placed in logical pixels lies within the work area's device
// pixels, whatever the frame's margins. Qt rounds to the nearest logical
// pixel twice on the way: the work area's device edges (so 683 stands for a
// width of 1365 or 1366 at a scale of 2, and 342 for 1366 at 4), and each
// of the frame's margins, from which it places the client (a margin of 1
// device pixel is 0 logical ones at a scale of 3, and the frame's edge
// lands a device pixel outside the one asked for). The room is that of the
// narrowest device area the logical one can stand for, less what the
// margins' rounding can add at each edge, rounded inwards to logical
// pixels; at scale 1 it is the work area itself. Empty where the work area
// is too small for that.
//
// 341 x 200 at 0, 0 (1024 x 600 at a scale of 3) gives 339 x 198 at 1, 1.
QRect frameRoom(const QRect &workArea, QPoint screenOrigin, double scale);

// The room for the outer frame at start (frameRoom()) on the work area of
// the screen which holds the designed rectangle's top-left corner, or the
// primary screen's where no screen holds it. Empty without screens. On
// 1366 x 768 at a scale of 2 it is 682 x 383, where the window starts at
// 13, 114.
QRect startWorkArea(const QRect &designed);
