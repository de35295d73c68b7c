#pragma once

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

// The work area the window starts on: that of the screen which holds the
// designed rectangle's top-left corner, or the primary screen's where no
// screen holds it. Empty without screens.
QRect startWorkArea(const QRect &designed);
