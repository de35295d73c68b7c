// Where the window starts: its designed outer rectangle where that fits the
// work area, moved in just enough or cut to it where not.

#include "designed_layout.h"
#include "start_place.h"

#include <QTest>

#include <climits>

class StartPlaceTest : public QObject {
    Q_OBJECT

private slots:
    void startPlace_data();
    void startPlace();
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

QTEST_APPLESS_MAIN(StartPlaceTest)

#include "start_place_test.moc"
