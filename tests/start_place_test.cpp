// Where the window starts: its designed outer rectangle where that fits the
// work area, moved in just enough or cut to it where not; and the room for
// it in a work area as Qt gives it in logical pixels, within which the
// outer frame lies within the device pixels at any scale.

#include "designed_layout.h"
#include "start_place.h"

#include <QTest>

#include <algorithm>
#include <climits>
#include <cmath>

class StartPlaceTest : public QObject {
    Q_OBJECT

private slots:
    void startPlace_data();
    void startPlace();
    void frameRoom_data();
    void frameRoom();
};

void StartPlaceTest::startPlace_data()
{
    QTest::addColumn<QRect>("workArea");
    QTest::addColumn<QRect>("expected");
    const QRect designed = fretboard::testing::kDesignedFrame; // 669 x 199 at 192, 114

    QTest::newRow("1024 x 768: as designed") << QRect(0, 0, 1024, 768) << designed;
    QTest::newRow("1024 x 600 less a 100 pixel dock: as designed") << QRect(0, 0, 1024, 500) << designed;
    QTest::newRow("exactly to the right and bottom edges") << QRect(0, 0, 861, 313) << designed;
    QTest::newRow("one pixel narrower: one to the left") << QRect(0, 0, 860, 313) << designed.translated(-1, 0);
    QTest::newRow("800 x 800: in from the right") << QRect(0, 0, 800, 800) << QRect(131, 114, 669, 199);
    QTest::newRow("1366 x 768 at scale 2") << QRect(0, 0, 683, 384) << QRect(14, 114, 669, 199);
    QTest::newRow("1280 x 1024 at scale 2: narrower than the window")
        << QRect(0, 0, 640, 512) << QRect(0, 114, 640, 199);
    QTest::newRow("1024 x 600 at scale 2: up from the bottom, cut to the width")
        << QRect(0, 0, 512, 300) << QRect(0, 101, 512, 199);
    QTest::newRow("lower than the window") << QRect(0, 0, 1024, 150) << QRect(192, 0, 669, 150);
    QTest::newRow("a panel above: down onto the work area") << QRect(0, 130, 1024, 638) << QRect(192, 130, 669, 199);
    QTest::newRow("a panel at the left: right onto the work area") << QRect(200, 0, 824, 768)
                                                                  << QRect(200, 114, 669, 199);
    QTest::newRow("panels on both sides, too narrow") << QRect(60, 30, 600, 500) << QRect(60, 114, 600, 199);
    QTest::newRow("a work area right of the designed place") << QRect(1024, 0, 1024, 768)
                                                            << QRect(1024, 114, 669, 199);
    QTest::newRow("a work area left of it, at negative x") << QRect(-1024, 0, 1024, 768)
                                                          << QRect(-669, 114, 669, 199);
    QTest::newRow("a work area of one pixel") << QRect(5, 7, 1, 1) << QRect(5, 7, 1, 1);
    QTest::newRow("no work area known: as designed") << QRect() << designed;
    QTest::newRow("an empty work area: as designed") << QRect(0, 0, 0, 768) << designed;
    QTest::newRow("the largest work area") << QRect(QPoint(INT_MIN / 2, INT_MIN / 2), QPoint(INT_MAX / 2, INT_MAX / 2))
                                           << designed;
}

void StartPlaceTest::startPlace()
{
    QFETCH(QRect, workArea);
    QFETCH(QRect, expected);
    const QRect start = ::startPlace(fretboard::testing::kDesignedFrame, workArea);
    QCOMPARE(start, expected);
    if (!workArea.isEmpty())
        QVERIFY(workArea.contains(start));
}

void StartPlaceTest::frameRoom_data()
{
    // A screen in device pixels, its scale, and its work area in device
    // pixels; Qt's logical figures are made from them as Qt makes them.
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<double>("scale");
    QTest::addColumn<QRect>("workArea");

    QTest::newRow("1024 x 600 at 1") << QRect(0, 0, 1024, 600) << 1.0 << QRect(0, 0, 1024, 600);
    QTest::newRow("1366 x 768 at 2") << QRect(0, 0, 1366, 768) << 2.0 << QRect(0, 0, 1366, 768);
    QTest::newRow("1280 x 1024 at 2") << QRect(0, 0, 1280, 1024) << 2.0 << QRect(0, 0, 1280, 1024);
    QTest::newRow("1366 x 768 at 2, a dock of 25 at the bottom")
        << QRect(0, 0, 1366, 768) << 2.0 << QRect(0, 0, 1366, 743);
    QTest::newRow("1366 x 768 at 4 (Xft.dpi 192 and QT_SCALE_FACTOR 2)")
        << QRect(0, 0, 1366, 768) << 4.0 << QRect(0, 0, 1366, 768);
    QTest::newRow("1024 x 600 at 3") << QRect(0, 0, 1024, 600) << 3.0 << QRect(0, 0, 1024, 600);
    QTest::newRow("1024 x 600 at 5") << QRect(0, 0, 1024, 600) << 5.0 << QRect(0, 0, 1024, 600);
    QTest::newRow("1024 x 600 at 2.5") << QRect(0, 0, 1024, 600) << 2.5 << QRect(0, 0, 1024, 600);
    QTest::newRow("1024 x 768 at 1.5") << QRect(0, 0, 1024, 768) << 1.5 << QRect(0, 0, 1024, 768);
    QTest::newRow("1024 x 768 at 1.75, a panel of 31 at the top")
        << QRect(0, 0, 1024, 768) << 1.75 << QRect(0, 31, 1024, 737);
    QTest::newRow("1024 x 600 at 3, a dock of 1 at the top") << QRect(0, 0, 1024, 600) << 3.0 << QRect(0, 1, 1024, 599);
    QTest::newRow("a second screen at 1024, 0 at 2.5, a dock of 100 at the bottom")
        << QRect(1024, 0, 1366, 768) << 2.5 << QRect(1024, 0, 1366, 668);
}

namespace {

// A margin of `device` pixels as Qt turns it into logical ones: to the
// nearest, halves away from zero.
int logicalMargin(int device, double scale)
{
    return qRound(device / scale);
}

// Where the outer frame's edges land in device pixels, on one axis, when the
// frame is asked for at [first, first + length) in logical pixels with
// margins of `before` and `after` device pixels: Qt places the client at the
// frame's corner plus the margins, both in logical pixels, turns the
// client's place and size into device pixels to the nearest, and the
// window manager puts the frame around the client.
std::pair<long, long> frameInDevicePixels(int first, int length, int origin, int before, int after, double scale)
{
    const int clientFirst = first + logicalMargin(before, scale);
    const int clientLength = length - logicalMargin(before, scale) - logicalMargin(after, scale);
    const long deviceFirst = origin + std::lround((clientFirst - origin) * scale);
    return {deviceFirst - before, deviceFirst + std::lround(clientLength * scale) + after};
}

} // namespace

void StartPlaceTest::frameRoom()
{
    QFETCH(QRect, screen);
    QFETCH(double, scale);
    QFETCH(QRect, workArea);

    // Qt's logical work area: the screen's corner as it is, the rest
    // relative to it and to the nearest logical pixel.
    const QPoint origin = screen.topLeft();
    const QPoint corner = origin + QPoint(qRound((workArea.x() - origin.x()) / scale),
                                          qRound((workArea.y() - origin.y()) / scale));
    const QRect logical(corner, QSize(qRound(workArea.width() / scale), qRound(workArea.height() / scale)));
    const QRect room = ::frameRoom(logical, origin, scale);
    QVERIFY2(!room.isEmpty(), "no room");
    QVERIFY(logical.contains(room));
    if (scale == 1.0)
        QCOMPARE(room, logical);

    // The widest frame the room holds, at its top-left corner, with any
    // margins up to 40 device pixels at the sides and 80 above and below.
    struct Axis {
        const char *name;
        int first, length, origin, areaFirst, areaEnd, largestMargin;
    };
    const Axis axes[] = {
        {"x", room.x(), room.width(), origin.x(), workArea.left(), workArea.right() + 1, 40},
        {"y", room.y(), room.height(), origin.y(), workArea.top(), workArea.bottom() + 1, 80},
    };
    for (const Axis &axis : axes) {
        for (int before = 0; before <= axis.largestMargin; ++before) {
            for (int after = 0; after <= axis.largestMargin; ++after) {
                const auto [first, end] =
                    frameInDevicePixels(axis.first, axis.length, axis.origin, before, after, scale);
                if (first < axis.areaFirst || end > axis.areaEnd)
                    QFAIL(qPrintable(QStringLiteral("%1: margins %2 and %3: the frame at [%4, %5) reaches past "
                                                    "the work area's [%6, %7)")
                                         .arg(QLatin1String(axis.name))
                                         .arg(before)
                                         .arg(after)
                                         .arg(first)
                                         .arg(end)
                                         .arg(axis.areaFirst)
                                         .arg(axis.areaEnd)));
            }
        }
        // Rounded inwards, not given away: the room's edges lie within a
        // few device pixels of the work area's.
        const double slack = 2 * scale + 1;
        QVERIFY2(axis.origin + (axis.first - axis.origin) * scale - axis.areaFirst <= slack, axis.name);
        QVERIFY2(axis.areaEnd - (axis.origin + (axis.first + axis.length - axis.origin) * scale) <= slack,
                 axis.name);
    }
}

QTEST_APPLESS_MAIN(StartPlaceTest)

#include "start_place_test.moc"
