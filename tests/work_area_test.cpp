// The primary monitor's work area from what an X desktop publishes: one
// monitor as Qt has always seen it, several with docks along some of them,
// the window manager's per-monitor figures and its own margins.

#include "work_area.h"

#include <QTest>

#include <array>

// Feeds hand-built desktops to two functions and compares the rectangles they return with expected
// ones. Each _data slot fills a table, and Qt Test then runs the slot of the same name once for
// each row, fetching the row's values by column name. Desktops are plain values, so no X server or
// window is needed. The metatype declarations let QTest::addColumn and QFETCH carry these types.
// primaryWorkArea is expected to give a rectangle in every row, while knownWorkArea may also
// answer that nothing is known.
Q_DECLARE_METATYPE(workarea::Desktop)
Q_DECLARE_METATYPE(std::optional<QRect>)

namespace {

// The root size must stay the union of kLeft and kRight: 1024 + 1024 wide, 768 high.
constexpr QSize kPair(2048, 768); // two 1024 x 768 monitors side by side
const QRect kLeft(0, 0, 1024, 768);
const QRect kRight(1024, 0, 1024, 768);

// A dock along the bottom edge from the first to the last x.
workarea::Strut bottomDock(int height, int firstX, int lastX)
{
    // The order is that of _NET_WM_STRUT_PARTIAL: left, right, top, bottom, then a start and an
    // end for each edge in the same order. So the height goes to index 3 and the bottom's stretch
    // to 10 and 11. Both ends are inclusive: 0 to 1023 is the whole left monitor, 1024 to 2047 the
    // right one.
    const std::array<std::uint32_t, 12> v = {0, 0, 0, static_cast<std::uint32_t>(height), 0, 0, 0, 0, 0, 0,
                                             static_cast<std::uint32_t>(firstX), static_cast<std::uint32_t>(lastX)};
    // Struts count from the edge of the root, not of a monitor, so the root's size has to come
    // along. A desktop with another root height needs its own helper, as unequalBottom is below.
    return workarea::Strut::fromPartial(v, kPair);
}

// `primary` is an index into the two monitors, 0 for the left and 1 for the right; -1 marks
// neither.
workarea::Desktop pair(int primary, std::optional<QRect> netWorkArea, QList<workarea::Strut> struts)
{
    return {kPair, {kLeft, kRight}, primary, netWorkArea, struts, {}};
}

} // namespace

// Qt Test finds test functions among the private slots, so a new test must be declared there, and
// its table must be named after it with _data added.
class WorkAreaTest : public QObject {
    Q_OBJECT

private slots:
    void primaryWorkArea_data();
    void primaryWorkArea();
    void knownWorkArea_data();
    void knownWorkArea();
};

// The rows go from plain desktops to contradictory ones. Most differ from a neighbour in one
// input, so a failing row points at the rule that broke. Row names show up in the test output and
// should stay unique.
void WorkAreaTest::primaryWorkArea_data()
{
    QTest::addColumn<workarea::Desktop>("desktop");
    QTest::addColumn<QRect>("expected");

    const QSize screen(1024, 768);
    // Built for the root of the pair, yet it fits the single screen too: both are 768 high, and
    // the stretch ends at that screen's last pixel, 1023. The dock's top is at 768 - 200 = 568.
    const workarea::Strut fullWidth = bottomDock(200, 0, 1023);
    QTest::newRow("one monitor, a dock: _NET_WORKAREA")
        << workarea::Desktop{screen, {kLeft}, 0, QRect(0, 0, 1024, 568), {fullWidth}, {}} << QRect(0, 0, 1024, 568);
    // The area runs from y 10 to 10 + 558 = 568. The dock explains the bottom, nothing explains
    // the top, and the 10 must survive.
    QTest::newRow("one monitor, the window manager's own top margin of 10")
        << workarea::Desktop{screen, {kLeft}, 0, QRect(0, 10, 1024, 558), {fullWidth}, {}} << QRect(0, 10, 1024, 558);
    QTest::newRow("one monitor, no monitor list: the root")
        << workarea::Desktop{screen, {}, -1, QRect(0, 0, 1024, 568), {fullWidth}, {}} << QRect(0, 0, 1024, 568);
    QTest::newRow("one monitor, no _NET_WORKAREA: the struts")
        << workarea::Desktop{screen, {kLeft}, 0, std::nullopt, {fullWidth}, {}} << QRect(0, 0, 1024, 568);
    // The short form has just left, right, top and bottom, with no stretches, so the bar spans the
    // whole edge: 768 - 30 = 738 remain.
    const std::array<std::uint32_t, 4> topBar = {0, 0, 30, 0};
    QTest::newRow("one monitor, _NET_WM_STRUT: the whole top edge")
        << workarea::Desktop{screen, {kLeft}, 0, QRect(0, 30, 1024, 738),
                             {workarea::Strut::fromFull(topBar, screen)}, {}}
        << QRect(0, 30, 1024, 738);

    const workarea::Strut alongBoth = bottomDock(200, 0, 2047);
    QTest::newRow("right primary, a dock along both")
        << pair(1, QRect(0, 0, 2048, 568), {alongBoth}) << QRect(1024, 0, 1024, 568);
    QTest::newRow("left primary, a dock along both")
        << pair(0, QRect(0, 0, 2048, 568), {alongBoth}) << QRect(0, 0, 1024, 568);
    // _NET_WORKAREA is one rectangle: the dock on the right cuts the left too.
    QTest::newRow("left primary, a dock along the right one only")
        << pair(0, QRect(0, 0, 2048, 568), {bottomDock(200, 1024, 2047)}) << kLeft;
    QTest::newRow("right primary, a dock along the right one only")
        << pair(1, QRect(0, 0, 2048, 568), {bottomDock(200, 1024, 2047)}) << QRect(1024, 0, 1024, 568);
    // The single root rectangle has to clear the higher dock, 768 - 150 = 618. The right monitor
    // has only the lower one, so 768 - 100 = 668 is expected there.
    QTest::newRow("right primary, docks of 150 left and 100 right")
        << pair(1, QRect(0, 0, 2048, 618), {bottomDock(150, 0, 1023), bottomDock(100, 1024, 2047)})
        << QRect(1024, 0, 1024, 668);
    QTest::newRow("no monitor marked primary: the first")
        << pair(-1, QRect(0, 0, 2048, 568), {bottomDock(200, 1024, 2047)}) << kLeft;
    // The published bottom, 10 + 558 = 568, is the dock's doing, and that dock is not on the left
    // monitor, so the bottom goes back to 768. No strut accounts for the top 10, so it stays: 768
    // - 10 = 758.
    QTest::newRow("a margin of the window manager's own stays, a strut elsewhere is undone")
        << pair(0, QRect(0, 10, 2048, 558), {bottomDock(200, 1024, 2047)}) << QRect(0, 10, 1024, 758);
    QTest::newRow("no _NET_WORKAREA, a dock along the right one only")
        << pair(0, std::nullopt, {bottomDock(200, 1024, 2047)}) << kLeft;

    // One desktop serves two rows. Streaming it into a row stores a copy, so changing it
    // afterwards leaves the earlier row alone.
    workarea::Desktop published = pair(1, QRect(0, 0, 2048, 568), {alongBoth});
    // The right monitor's figure starts at 32, which neither the root rectangle nor the dock would
    // give, so the row passes only if the per-monitor figure is used.
    published.monitorWorkAreas = {QRect(0, 0, 1024, 568), QRect(1024, 32, 1024, 536)};
    QTest::newRow("_GTK_WORKAREAS: the one on the primary monitor") << published << QRect(1024, 32, 1024, 536);
    published.monitorWorkAreas = {QRect(0, 0, 1024, 568)};
    QTest::newRow("_GTK_WORKAREAS with none on the primary monitor: the struts")
        << published << QRect(1024, 0, 1024, 568);

    // Other clients write these: 2^31 and more are negative as an int, and
    // once overflowed the arithmetic (the window was held at 0,-720).
    constexpr std::uint32_t k2p31 = 0x80000000u, kMax = 0xffffffffu;
    const std::array<std::uint32_t, 12> hugeBottom = {0, 0, 0, k2p31, 0, 0, 0, 0, 0, 0, 0, 1023};
    QTest::newRow("a dock's strut of 2^31: the whole height, _NET_WORKAREA stands")
        << workarea::Desktop{screen, {kLeft}, 0, QRect(0, 0, 1024, 568),
                             {workarea::Strut::fromPartial(hugeBottom, screen)}, {}}
        << QRect(0, 0, 1024, 568);
    // Index 2 is the top strut, 8 and 9 its stretch, which begins far beyond the root's last x of
    // 1023. With no _NET_WORKAREA given, a misread strut would show directly in the result.
    const std::array<std::uint32_t, 12> hugeTop = {0, 0, kMax, 0, 0, 0, 0, 0, kMax, kMax, 0, 0};
    QTest::newRow("a strut of 2^32-1 along a stretch from 2^32-1: the monitor")
        << workarea::Desktop{screen, {kLeft}, 0, std::nullopt, {workarea::Strut::fromPartial(hugeTop, screen)}, {}}
        << kLeft;
    const std::array<std::uint32_t, 4> leftBar = {k2p31, 0, 0, 0};
    QTest::newRow("_NET_WM_STRUT of 2^31 on the left: the monitor")
        << workarea::Desktop{screen, {kLeft}, 0, std::nullopt, {workarea::Strut::fromFull(leftBar, screen)}, {}}
        << kLeft;
    // Here the origin itself lies off the root, so no part of the published area is usable and the
    // whole monitor is expected.
    const std::array<std::uint32_t, 4> hugeArea = {k2p31, k2p31, kMax, kMax};
    QTest::newRow("_NET_WORKAREA of 2^31 and more: cut to the root, then the monitor")
        << workarea::Desktop{screen, {kLeft}, 0, workarea::rectFromCardinals(hugeArea, screen), {}, {}} << kLeft;
    // The origin is sound and just the size is absurd. Cutting at the root's edges keeps the top
    // margin: 768 - 10 = 758.
    const std::array<std::uint32_t, 4> wideArea = {0, 10, kMax, kMax};
    QTest::newRow("_NET_WORKAREA wider than the root: cut to it")
        << workarea::Desktop{screen, {kLeft}, 0, workarea::rectFromCardinals(wideArea, screen), {}, {}}
        << QRect(0, 10, 1024, 758);

    // What window managers publish once a dock's strut reads 2^31: their own
    // arithmetic overflowed, and the window must still land on the screen.
    const QSize wide(1280, 800);
    const QRect wideMonitor(QPoint(0, 0), wide);
    const std::array<std::uint32_t, 12> hugeWideBottom = {0, 0, 0, k2p31, 0, 0, 0, 0, 0, 0, 0, 1279};
    const workarea::Strut wholeHeight = workarea::Strut::fromPartial(hugeWideBottom, wide);
    // 2147484448 is 2^31 + 800: taking a strut that reads as -2^31 from a height of 800 adds it
    // instead. Cut to the root, the height is 800 again.
    const std::array<std::uint32_t, 4> openboxArea = {0, 0, 1280, 2147484448u};
    QTest::newRow("openbox, icewm: a height of 2^31 + 800 after a strut of 2^31")
        << workarea::Desktop{wide, {wideMonitor}, 0, workarea::rectFromCardinals(openboxArea, wide),
                             {wholeHeight}, {}}
        << wideMonitor;
    // The square is exactly centred: (1280 - 100) / 2 = 590 and (800 - 100) / 2 = 350.
    QTest::newRow("marco: 100 x 100 amid the screen after a strut of 2^31")
        << workarea::Desktop{wide, {wideMonitor}, 0, QRect(590, 350, 100, 100), {wholeHeight}, {}} << wideMonitor;
    // The same square with a believable strut: the square must still be dropped, but the bar's 30
    // pixels count, leaving 800 - 30 = 770.
    QTest::newRow("a square amid the screen, a sane dock: the monitor less the dock")
        << workarea::Desktop{wide, {wideMonitor}, 0, QRect(590, 350, 100, 100),
                             {workarea::Strut::fromFull(topBar, wide)}, {}}
        << QRect(0, 30, 1280, 770);
    // The published area ends at x 1023 and the primary monitor begins at 1024, so they share
    // nothing and the dock alone decides: 768 - 200 = 568.
    QTest::newRow("_NET_WORKAREA off the primary monitor: the struts")
        << pair(1, QRect(0, 0, 1024, 568), {bottomDock(200, 1024, 2047)}) << QRect(1024, 0, 1024, 568);
    workarea::Desktop misplaced = pair(1, QRect(0, 0, 2048, 568), {alongBoth});
    // Starts 24 pixels too far left. Cutting x 1000 to 2047 at 1024 leaves the full width of 1024.
    misplaced.monitorWorkAreas = {QRect(1000, 32, 1048, 536)};
    QTest::newRow("_GTK_WORKAREAS over the edge of the primary monitor: cut to it")
        << misplaced << QRect(1024, 32, 1024, 536);
    // Lies wholly on the right monitor but is just 68 of its 768 pixels high, too little to be
    // believed.
    misplaced.monitorWorkAreas = {QRect(1024, 700, 1024, 68)};
    QTest::newRow("_GTK_WORKAREAS a sliver of the primary monitor: the struts")
        << misplaced << QRect(1024, 0, 1024, 568);
    // kwin 5.27 publishes the whole root and ignores a dock's strut along
    // the whole bottom edge once the monitors differ in height: on the
    // shorter one the strut lies on no outer edge. The dock still covers
    // the bottom of each monitor.
    const QSize unequal(2304, 800);
    // The shorter monitor ends at 768 while the root ends at 800, so a bottom strut uses up 32
    // pixels before it reaches that monitor.
    const QRect tall(0, 0, 1280, 800), shorter(1280, 0, 1024, 768);
    const auto unequalBottom = [&unequal](int height, int firstX, int lastX) {
        const std::array<std::uint32_t, 12> v = {0, 0, 0, static_cast<std::uint32_t>(height), 0, 0, 0, 0, 0, 0,
                                                 static_cast<std::uint32_t>(firstX), static_cast<std::uint32_t>(lastX)};
        return workarea::Strut::fromPartial(v, unequal);
    };
    const workarea::Strut kwinIgnores = unequalBottom(40, 0, 2303);
    QTest::newRow("kwin ignores a strut along monitors of unequal height: the taller one primary")
        << workarea::Desktop{unequal, {tall, shorter}, 0, QRect(0, 0, 2304, 800), {kwinIgnores}, {}}
        << QRect(0, 0, 1280, 760);
    // The dock covers y 760 to 799 of the root. On the shorter monitor that is 40 - 32 = 8 pixels,
    // hence 768 - 8 = 760 and not 728.
    QTest::newRow("kwin ignores a strut along monitors of unequal height: the shorter one primary")
        << workarea::Desktop{unequal, {tall, shorter}, 1, QRect(0, 0, 2304, 800), {kwinIgnores}, {}}
        << QRect(1280, 0, 1024, 760);
    QTest::newRow("an ignored strut along the other monitor only: the primary one whole")
        << workarea::Desktop{unequal, {tall, shorter}, 0, QRect(0, 0, 2304, 800), {unequalBottom(40, 1280, 2303)}, {}}
        << tall;
    // Margin and strut are not added together. The one that cuts deeper wins: 700 lies above the
    // dock's 760 here, while the 790 of the next row lies below it.
    QTest::newRow("an ignored strut and a larger margin of the window manager's own: the margin")
        << workarea::Desktop{unequal, {tall, shorter}, 0, QRect(0, 0, 2304, 700), {kwinIgnores}, {}}
        << QRect(0, 0, 1280, 700);
    QTest::newRow("an ignored strut and a smaller margin of the window manager's own: the strut")
        << workarea::Desktop{unequal, {tall, shorter}, 0, QRect(0, 0, 2304, 790), {kwinIgnores}, {}}
        << QRect(0, 0, 1280, 760);
    // The cast turns -1 into 2^32 - 1, which would swallow the whole monitor if it were obeyed.
    QTest::newRow("an ignored strut of 2^31: _NET_WORKAREA stands")
        << workarea::Desktop{unequal, {tall, shorter}, 0, QRect(0, 0, 2304, 800), {unequalBottom(-1, 0, 2303)}, {}}
        << tall;
    // awesome's bar on each monitor: a top strut from pixel 0 to pixel 0.
    const std::array<std::uint32_t, 12> awesomeBar = {0, 0, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Read literally, a stretch from 0 to 0 touches one pixel of the left monitor and never the
    // right one. Expected is a bar on both: 20 off the top and the dock at 760 leave 740.
    QTest::newRow("awesome's bars, a strut from pixel 0 to 0: the whole top edge, the right monitor primary")
        << workarea::Desktop{unequal, {tall, shorter}, 1, std::nullopt,
                             {workarea::Strut::fromPartial(awesomeBar, unequal), kwinIgnores}, {}}
        << QRect(1280, 20, 1024, 740);
    // 768 - 400 = 368 is even a little under half of the monitor. The row guards against a
    // plausibility check so strict that it discards an area the docks fully explain.
    const workarea::Strut half = bottomDock(400, 0, 2047);
    QTest::newRow("docks that leave half the height: _NET_WORKAREA stands")
        << pair(0, QRect(0, 0, 2048, 368), {half}) << QRect(0, 0, 1024, 368);
}

void WorkAreaTest::primaryWorkArea()
{
    // The names and types must match the columns added in the _data slot, or the fetch fails at
    // run time and not at compile time.
    QFETCH(workarea::Desktop, desktop);
    QFETCH(QRect, expected);
    QCOMPARE(workarea::primaryWorkArea(desktop), expected);
}

// An empty expected value means that the work area is not known, which differs from knowing it to
// be the whole monitor. The rows vary whether a window manager runs, what is published and whether
// there is a dock.
void WorkAreaTest::knownWorkArea_data()
{
    QTest::addColumn<workarea::Desktop>("desktop");
    QTest::addColumn<std::optional<QRect>>("expected");

    const QSize screen(1024, 768);
    const std::uint32_t manager = 0x400001; // a window manager's own window
    // `by` is the window manager's window, with 0 for none running. It is set after the braces,
    // which leave that member at its default.
    const auto with = [&](std::uint32_t by, std::optional<QRect> netWorkArea, QList<workarea::Strut> struts) {
        workarea::Desktop d{screen, {kLeft}, 0, netWorkArea, struts, {}};
        d.manager = by;
        return d;
    };
    const workarea::Strut dock = workarea::Strut::fromPartial(
        std::array<std::uint32_t, 12>{0, 0, 0, 200, 0, 0, 0, 0, 0, 0, 0, 1023}, screen);
    QTest::newRow("no window manager, no dock: the whole monitor")
        << with(0, std::nullopt, {}) << std::optional<QRect>(kLeft);
    QTest::newRow("no window manager, a dock: the monitor less its strut")
        << with(0, std::nullopt, {dock}) << std::optional<QRect>(QRect(0, 0, 1024, 568));
    // Differs from the first row just in the running window manager, and that turns a known whole
    // monitor into no answer.
    QTest::newRow("weston's Xwayland: a window manager that publishes nothing")
        << with(manager, std::nullopt, {}) << std::optional<QRect>();
    QTest::newRow("awesome, i3: a window manager, no _NET_WORKAREA, a dock: the struts")
        << with(manager, std::nullopt, {dock}) << std::optional<QRect>(QRect(0, 0, 1024, 568));
    QTest::newRow("a window manager's _NET_WORKAREA")
        << with(manager, QRect(0, 0, 1024, 568), {dock}) << std::optional<QRect>(QRect(0, 0, 1024, 568));
    // A window manager that quit leaves its figures on the root: fvwm3 a
    // _NET_WORKAREA of its own margins, marco its _GTK_WORKAREAS_D0. With
    // none running they count for nothing: the docks' struts alone do.
    QTest::newRow("no window manager, a _NET_WORKAREA left behind: the monitor less the struts")
        << with(0, QRect(0, 0, 904, 568), {dock}) << std::optional<QRect>(QRect(0, 0, 1024, 568));
    // The stale figures say 668 and the dock 768 - 200 = 568. They disagree on purpose, so the
    // expected value shows which source was used.
    workarea::Desktop leftovers = with(0, QRect(0, 0, 1024, 668), {dock});
    leftovers.monitorWorkAreas = {QRect(0, 0, 1024, 668)};
    QTest::newRow("no window manager, per-monitor work areas left behind: the monitor less the struts")
        << leftovers << std::optional<QRect>(QRect(0, 0, 1024, 568));
    QTest::newRow("no window manager, no dock, a _NET_WORKAREA left behind: the whole monitor")
        << with(0, QRect(0, 0, 904, 568), {}) << std::optional<QRect>(kLeft);
}

void WorkAreaTest::knownWorkArea()
{
    QFETCH(workarea::Desktop, desktop);
    QFETCH(std::optional<QRect>, expected);
    // Comparing the optionals themselves tells an empty answer apart from an empty rectangle.
    QCOMPARE(workarea::knownWorkArea(desktop), expected);
}

// Makes a main() without an application object, which is enough as long as the tests handle only
// values such as QRect and need no event loop or screen.
QTEST_APPLESS_MAIN(WorkAreaTest)

#include "work_area_test.moc"
