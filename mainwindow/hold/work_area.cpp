#include "work_area.h"

#include <algorithm>

namespace workarea {

namespace {

// A cardinal cut to 0..limit, as an int.
int upTo(std::uint32_t value, int limit)
{
    return static_cast<int>(std::min<std::int64_t>(value, std::max(limit, 0)));
}

} // namespace

Strut Strut::fromPartial(std::span<const std::uint32_t, 12> v, QSize root)
{
    const int width = root.width(), height = root.height();
    const int lastX = width - 1, lastY = height - 1;
    Strut s{upTo(v[0], width),  upTo(v[1], width),  upTo(v[2], height), upTo(v[3], height),
            upTo(v[4], lastY),  upTo(v[5], lastY),  upTo(v[6], lastY),  upTo(v[7], lastY),
            upTo(v[8], lastX),  upTo(v[9], lastX),  upTo(v[10], lastX), upTo(v[11], lastX)};
    // A stretch from pixel 0 to pixel 0 is no dock's: awesome's bars write
    // it so, one on each monitor, for the whole edge as _NET_WM_STRUT gives
    // it. Read so, the bar of a monitor right of the first one counts too.
    const auto whole = [](int reserved, int &start, int &end, int last) {
        if (reserved > 0 && start == 0 && end == 0)
            end = std::max(last, 0);
    };
    whole(s.left, s.leftStartY, s.leftEndY, lastY);
    whole(s.right, s.rightStartY, s.rightEndY, lastY);
    whole(s.top, s.topStartX, s.topEndX, lastX);
    whole(s.bottom, s.bottomStartX, s.bottomEndX, lastX);
    return s;
}

Strut Strut::fromFull(std::span<const std::uint32_t, 4> v, QSize root)
{
    const int width = root.width(), height = root.height();
    const int lastX = std::max(width - 1, 0), lastY = std::max(height - 1, 0);
    return {upTo(v[0], width), upTo(v[1], width), upTo(v[2], height), upTo(v[3], height), 0, lastY, 0, lastY,
            0, lastX, 0, lastX};
}

QRect rectFromCardinals(std::span<const std::uint32_t, 4> v, QSize root)
{
    const int x = upTo(v[0], root.width()), y = upTo(v[1], root.height());
    return QRect(x, y, upTo(v[2], root.width() - x), upTo(v[3], root.height() - y));
}

namespace {

struct Edges {
    int left, top, right, bottom; // right and bottom one past the last pixel

    static Edges of(const QRect &r) { return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }
    QRect rect() const { return QRect(left, top, right - left, bottom - top); }
};

// The area less the struts that reach it, each cutting from its own edge of
// the root window.
Edges lessStruts(const QRect &area, const QList<Strut> &struts, QSize root)
{
    Edges e = Edges::of(area);
    const auto reaches = [&](int x, int y, int width, int height) {
        return width > 0 && height > 0 && QRect(x, y, width, height).intersects(area);
    };
    const auto span = [](int start, int end) { return end - start + 1; };
    for (const Strut &s : struts) {
        if (reaches(0, s.leftStartY, s.left, span(s.leftStartY, s.leftEndY)))
            e.left = std::max(e.left, s.left);
        if (reaches(root.width() - s.right, s.rightStartY, s.right, span(s.rightStartY, s.rightEndY)))
            e.right = std::min(e.right, root.width() - s.right);
        if (reaches(s.topStartX, 0, span(s.topStartX, s.topEndX), s.top))
            e.top = std::max(e.top, s.top);
        if (reaches(s.bottomStartX, root.height() - s.bottom, span(s.bottomStartX, s.bottomEndX), s.bottom))
            e.bottom = std::min(e.bottom, root.height() - s.bottom);
    }
    return e;
}

} // namespace

QRect primaryWorkArea(const Desktop &desktop)
{
    const QRect rootRect(QPoint(0, 0), desktop.root);
    const QRect monitor = desktop.monitors.isEmpty() ? rootRect
                          : desktop.primary >= 0 && desktop.primary < desktop.monitors.size()
                              ? desktop.monitors[desktop.primary]
                              : desktop.monitors.front();

    const Edges byStruts = lessStruts(monitor, desktop.struts, desktop.root);
    // Struts that leave nothing (a dock's 2^31, cut to the root) cannot be
    // meant: the monitor stands.
    const QRect strutArea = byStruts.rect().isEmpty() ? monitor : byStruts.rect();
    // What the window manager publishes is computed from what other clients
    // wrote, and some compute nonsense from nonsense: openbox and icewm a
    // height of 2^31 + 800 (cut to the root when read), marco a 100 x 100
    // square amid a monitor no sane strut touches. A figure of its own is
    // taken where it lies on the monitor and takes at most half of what the
    // struts leave in each direction; anything smaller is no margin of its
    // own but a miscount.
    const auto meant = [&strutArea](const QRect &area) {
        return !area.isEmpty() && 2 * area.width() >= strutArea.width() && 2 * area.height() >= strutArea.height();
    };

    // 1. The window manager's own figure for this monitor.
    for (const QRect &area : desktop.monitorWorkAreas) {
        const QRect onMonitor = area.intersected(monitor); // the watcher cut both to the root
        if (meant(onMonitor))
            return onMonitor;
    }

    if (!desktop.netWorkArea)
        return strutArea;

    // 2. Along each edge, the struts decide where they alone explain
    // _NET_WORKAREA. Elsewhere the narrower of the two: a margin of the
    // window manager's own stays, and so does a strut it ignores where the
    // strut reaches this monitor. kwin ignores a dock's strut that does not
    // lie along an outer edge of every monitor it spans: a dock along the
    // whole bottom of a 1280 x 800 and a 1024 x 768 monitor would be
    // covered on both.
    const QRect clipped = desktop.netWorkArea->intersected(monitor);
    if (!meant(clipped))
        return strutArea;
    const Edges whole = lessStruts(rootRect, desktop.struts, desktop.root);
    const Edges net = Edges::of(*desktop.netWorkArea);
    const Edges clip = Edges::of(clipped);
    const Edges docks = Edges::of(strutArea);
    const Edges area{net.left == whole.left ? byStruts.left : std::max(clip.left, docks.left),
                     net.top == whole.top ? byStruts.top : std::max(clip.top, docks.top),
                     net.right == whole.right ? byStruts.right : std::min(clip.right, docks.right),
                     net.bottom == whole.bottom ? byStruts.bottom : std::min(clip.bottom, docks.bottom)};
    const QRect result = area.rect();
    return result.isEmpty() ? clipped : result;
}

std::optional<QRect> knownWorkArea(const Desktop &desktop)
{
    if (desktop.manager && !desktop.netWorkArea && desktop.monitorWorkAreas.isEmpty() && desktop.struts.isEmpty())
        return std::nullopt;
    // A window manager that quit leaves its figures on the root (fvwm3 its
    // _NET_WORKAREA, marco its _GTK_WORKAREAS_D0): with none running, the
    // docks' struts alone say what is taken.
    Desktop bare;
    if (!desktop.manager) {
        bare = desktop;
        bare.netWorkArea.reset();
        bare.monitorWorkAreas.clear();
    }
    const QRect area = primaryWorkArea(desktop.manager ? desktop : bare);
    return area.isEmpty() ? std::nullopt : std::optional<QRect>(area);
}

} // namespace workarea
