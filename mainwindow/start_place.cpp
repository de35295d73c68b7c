#include "start_place.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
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

QRect startWorkArea(const QRect &designed)
{
    // With several monitors the designed place lies on one of them, which
    // need not be the primary one; that is the one it must fit.
    const QScreen *screen = QGuiApplication::screenAt(designed.topLeft());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}
