#pragma once

#include <QList>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <optional>
#include <span>

// What an X desktop says about the room left to ordinary windows, and the
// primary monitor's share of it. Everything is in device pixels, in the
// coordinates of the root window.
namespace workarea {

// The space a dock reserves along the edges of the root window, as
// _NET_WM_STRUT_PARTIAL gives it: a width per edge, and the first and last
// pixel of the stretch of that edge it covers.
struct Strut {
    int left = 0, right = 0, top = 0, bottom = 0;
    int leftStartY = 0, leftEndY = 0, rightStartY = 0, rightEndY = 0;
    int topStartX = 0, topEndX = 0, bottomStartX = 0, bottomEndX = 0;

    // The twelve cardinals of _NET_WM_STRUT_PARTIAL. Another client wrote
    // them: each width is cut to the root's, each stretch to its pixels.
    static Strut fromPartial(std::span<const std::uint32_t, 12> values, QSize root);
    // The four cardinals of the older _NET_WM_STRUT: each edge whole.
    static Strut fromFull(std::span<const std::uint32_t, 4> values, QSize root);

    bool operator==(const Strut &) const = default;
};

// A rectangle of four cardinals (x, y, width, height) as _NET_WORKAREA and
// _GTK_WORKAREAS_D<n> give it, cut to the root: another client wrote it, and
// 2^31 or more would be negative as an int.
QRect rectFromCardinals(std::span<const std::uint32_t, 4> values, QSize root);

struct Desktop {
    QSize root;
    // The monitors as RandR lists them, and which one is primary (-1: none
    // marked, the first one counts).
    QList<QRect> monitors;
    int primary = -1;
    // _NET_WORKAREA's rectangle for the current desktop.
    std::optional<QRect> netWorkArea;
    // The struts of every managed window that declares one.
    QList<Strut> struts;
    // _GTK_WORKAREAS_D<current desktop>: one work area per monitor, where
    // the window manager publishes them.
    QList<QRect> monitorWorkAreas;
    // The window manager's own window (_NET_SUPPORTING_WM_CHECK, where it
    // names itself too), 0 where none runs: a bare X server.
    std::uint32_t manager = 0;

    bool operator==(const Desktop &) const = default;
};

// The primary monitor's work area:
// 1. a per-monitor work area from the window manager, cut to the monitor,
//    where there is one;
// 2. otherwise _NET_WORKAREA clipped to the monitor, except along each edge
//    where _NET_WORKAREA is exactly what the struts of all monitors make of
//    the root: there the struts that reach this monitor decide, since one
//    rectangle for the whole desktop also cuts monitors that no dock touches;
//    along every other edge the narrower of _NET_WORKAREA and the struts
//    that reach this monitor, since a window manager may ignore a strut
//    (kwin one that lies along the outer edge of some monitors only) while
//    the dock still covers that edge.
// With one monitor this is _NET_WORKAREA clipped to the screen.
// A figure of the window manager's that, on the monitor, is less than half
// of what the struts leave across or down (or nothing) is a miscount, not
// a margin: the monitor less the struts stands instead, or the whole
// monitor where the struts leave nothing.
// Example: two 1024 x 768 monitors side by side, the right one primary, a
// dock of 200 px at the bottom of the left one only: _NET_WORKAREA is
// (0, 0, 2048, 568), the result is (1024, 0, 1024, 768).
QRect primaryWorkArea(const Desktop &desktop);

// The primary monitor's work area where one can be known: none where a
// window manager runs and publishes neither a work area nor a strut is
// known (weston's Xwayland), since the window manager may keep room of its
// own; with no window manager at all, the monitor less the docks' struts,
// whatever figures one that quit left behind.
std::optional<QRect> knownWorkArea(const Desktop &desktop);

} // namespace workarea
