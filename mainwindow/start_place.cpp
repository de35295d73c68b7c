#include "start_place.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace {

// One axis: the designed [first, last] placed within [areaFirst, areaLast],
// moved in just enough, cut where too long; returns the start and length.
// In 64 bits, as a QRect's width() overflows for the widest rectangles.
std::pair<int, int> placeOnAxis(std::int64_t first, std::int64_t last, std::int64_t areaFirst, std::int64_t areaLast)
{
    const std::int64_t length = std::min(last - first, areaLast - areaFirst) + 1;
    const std::int64_t start = std::clamp(first, areaFirst, areaLast + 1 - length);
    return {static_cast<int>(start), static_cast<int>(length)};
}

} // namespace

QRect startPlace(const QRect &designed, const QRect &workArea)
{
    if (workArea.isEmpty() || designed.isEmpty())
        return designed;
    const auto [x, width] = placeOnAxis(designed.left(), designed.right(), workArea.left(), workArea.right());
    const auto [y, height] = placeOnAxis(designed.top(), designed.bottom(), workArea.top(), workArea.bottom());
    return QRect(x, y, width, height);
}

namespace {

// The most that Qt's rounding of a frame margin to logical pixels can put
// the frame's edge outside the one asked for, in device pixels: a margin of
// d device pixels becomes qRound(d / scale) logical ones, d - scale *
// qRound(d / scale) short of it (1 for a margin of 1 at a scale of 3, 2 for 2
// at 5; never anything at 1 or 2). For margins up to 256 device pixels.
double marginOverreach(double scale)
{
    double most = 0;
    for (int margin = 1; margin <= 256; ++margin)
        most = std::max(most, margin - scale * qRound(margin / scale));
    return most;
}

// One axis of frameRoom(), relative to the screen's origin: the logical
// [first, first + length) of the work area; the room's start and length.
std::pair<int, int> roomOnAxis(int first, int length, double scale, double overreach, double rounding)
{
    // The device pixels Qt rounds to these: the start lies in [scale *
    // (first - 1/2), scale * (first + 1/2)), and the length likewise, so the
    // narrowest area that the figures can stand for starts at the largest
    // of those starts and ends at the smallest start plus the smallest
    // length. A hair of tolerance keeps a product that should be whole from
    // counting as just above it.
    constexpr double hair = 1e-9;
    const double deviceFirst = std::ceil(scale * (first + 0.5) - hair) - 1;
    const double deviceEnd =
        std::max(0.0, std::ceil(scale * (first - 0.5) - hair)) + std::ceil(scale * (length - 0.5) - hair);
    // The frame's device edges lie within `overreach` of where its
    // logical ones fall, and within `rounding` more for each figure that
    // Qt rounds to device pixels: one at the start, two at the end.
    const double start = std::ceil((deviceFirst + overreach + rounding) / scale - hair);
    const double end = std::floor((deviceEnd - overreach - 2 * rounding) / scale + hair);
    if (end <= start)
        return {first, 0};
    return {static_cast<int>(start), static_cast<int>(end - start)};
}

} // namespace

QRect frameRoom(const QRect &workArea, QPoint screenOrigin, double scale)
{
    if (workArea.isEmpty() || !(scale > 0) || scale > 64)
        return QRect();
    if (scale == 1)
        return workArea;
    // Where the scale is whole, a whole logical pixel is whole device ones;
    // otherwise Qt's rounding of a place or a size to device pixels can
    // add half a pixel.
    const double overreach = marginOverreach(scale);
    const double rounding = scale == std::floor(scale) ? 0 : 0.5;
    const QRect relative = workArea.translated(-screenOrigin);
    const auto [x, width] = roomOnAxis(relative.x(), relative.width(), scale, overreach, rounding);
    const auto [y, height] = roomOnAxis(relative.y(), relative.height(), scale, overreach, rounding);
    if (width <= 0 || height <= 0)
        return QRect();
    return QRect(x, y, width, height).translated(screenOrigin);
}

QRect startWorkArea(const QRect &designed)
{
    // With several monitors the designed place lies on one of them, which
    // need not be the primary one; that is the one it must fit.
    const QScreen *screen = QGuiApplication::screenAt(designed.topLeft());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return QRect();
    return frameRoom(screen->availableGeometry(), screen->geometry().topLeft(), screen->devicePixelRatio());
}
