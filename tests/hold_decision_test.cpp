// What the hold asks of the window manager in each situation met on a real
// desktop: one row per situation, named after the desktop and what happened.

#include "hold_decision.h"

#include <QTest>

Q_DECLARE_METATYPE(hold::Situation)
Q_DECLARE_METATYPE(hold::Outcome)

namespace {

using namespace hold;

const QRect kWorkArea(0, 0, 1280, 760); // 1280 x 800 less a 40 px dock
const QMargins kFrame(1, 20, 1, 1);
const QRect kTarget = kWorkArea.marginsRemoved(kFrame);

Window shown(QRect client, unsigned states = 0)
{
    return Window{true, WmState::Normal, states, client};
}

Situation at(Window window, std::optional<QRect> workArea = kWorkArea)
{
    Situation s;
    s.workArea = workArea;
    s.frame = kFrame;
    s.window = window;
    return s;
}

Situation asked(Situation s, std::uint32_t era)
{
    s.lastAsked = Asked{s.workArea ? s.workArea->marginsRemoved(s.frame) : QRect(), s.window.client, s.window.states,
                        era};
    return s;
}

Situation busy(Situation s)
{
    s.managerBusy = true;
    return s;
}

Situation inEra(Situation s, std::uint32_t era)
{
    s.era = era;
    return s;
}

// The hold made the window resizable in that era to end a maximised state.
Situation resizableIn(Situation s, std::uint32_t era, bool stillResizable)
{
    s.resizableEra = era;
    s.resizable = stillResizable;
    return s;
}

} // namespace

class HoldDecisionTest : public QObject {
    Q_OBJECT

private slots:
    void decide_data();
    void decide();
};

void HoldDecisionTest::decide_data()
{
    QTest::addColumn<Situation>("situation");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<unsigned>("removeFirst");
    QTest::addColumn<bool>("configures");
    QTest::addColumn<unsigned>("removeAfter");
    QTest::addColumn<bool>("resizable");

    const QRect displaced = kTarget.translated(150, 100);
    const Window unmappedNormal{false, WmState::Normal, kShaded, kTarget};

    QTest::newRow("placed") << at(shown(kTarget)) << Outcome::Placed << 0u << false << 0u << false;
    QTest::newRow("not shown yet") << at(Window{}) << Outcome::Idle << 0u << false << 0u << false;
    QTest::newRow("first calculation: from the designed place")
        << at(shown(QRect(193, 134, 667, 178))) << Outcome::Send << 0u << true << 0u << false;

    // kwin_x11: a caption drag or _NET_WM_MOVERESIZE; what is asked while it
    // moves the window is ignored, and asked again once it lets go.
    QTest::newRow("kwin: displaced while it moves the window") << busy(at(shown(displaced))) << Outcome::Wait << 0u
                                                               << false << 0u << false;
    QTest::newRow("kwin: let go, asked from there during the move")
        << inEra(asked(at(shown(displaced)), 3), 4) << Outcome::Send << 0u << true << 0u << false;
    QTest::newRow("kwin: _NET_WM_MOVERESIZE, asked from there before it let go")
        << asked(at(shown(displaced)), 0) << Outcome::Stands << 0u << false << 0u << false;

    // Roll-up: minimised is WM_STATE Iconic alone; shaded is held.
    QTest::newRow("xfwm4: rolled up by the wheel, unmapped, Normal")
        << at(unmappedNormal) << Outcome::Send << unsigned(kShaded) << false << 0u << false;
    QTest::newRow("mutter, metacity, marco, muffin: shaded, hidden, unmapped")
        << at(Window{false, WmState::Normal, kShaded | kHidden, kTarget}) << Outcome::Send << unsigned(kShaded)
        << false << 0u << false;
    QTest::newRow("kwin, jwm: shaded, unmapped, a frame that moved")
        << at(Window{false, WmState::Normal, kShaded, displaced}) << Outcome::Send << unsigned(kShaded) << true << 0u
        << false;
    QTest::newRow("openbox: shaded, Iconic") << at(Window{true, WmState::Iconic, kShaded, kTarget}) << Outcome::Send
                                             << unsigned(kShaded) << false << 0u << false;
    QTest::newRow("hidden without Iconic: not minimised")
        << at(Window{true, WmState::Normal, kHidden, displaced}) << Outcome::Send << 0u << true << 0u << false;
    QTest::newRow("minimised: Iconic and hidden") << at(Window{false, WmState::Iconic, kHidden, displaced})
                                                  << Outcome::Idle << 0u << false << 0u << false;

    // Tiling: take the tile, never fight.
    const QRect tile(2, 18, 1276, 740);
    QTest::newRow("i3: the tile, once asked from it") << asked(at(shown(tile)), 0) << Outcome::Stands << 0u << false
                                                      << 0u << false;
    QTest::newRow("i3: no work area known, the maximised state ignored")
        << asked(at(shown(tile), std::nullopt), 0) << Outcome::Stands << 0u << false << 0u << false;
    QTest::newRow("awesome: maximised over its bar's strut")
        << at(shown(QRect(1, 20, 1278, 779), kMaximized), QRect(0, 21, 1280, 739)) << Outcome::Send << 0u << true
        << unsigned(kMaximized) << false;

    // fluxbox: a quick double maximise sets the flags again after they went.
    QTest::newRow("fluxbox: maximised again in a new era")
        << inEra(asked(at(shown(kTarget, kMaximized)), 1), 3) << Outcome::Send << 0u << false
        << unsigned(kMaximized) << false;

    // kwin ends no maximised state of a window it cannot resize: one
    // maximised before the first calculation keeps its flags against the
    // batch with fixed hints; resizable, it lets them go and may restore
    // the window to its place before the maximise; the size is then fixed
    // again. awesome keeps the flags whatever it is asked: once an era.
    const Window keptMaximised = shown(kTarget, kMaximized);
    QTest::newRow("kwin: maximised before the first calculation, kept so against fixed hints")
        << asked(at(keptMaximised), 0) << Outcome::Send << unsigned(kMaximized) << true << 0u << true;
    QTest::newRow("kwin: resizable, the maximised state ended, back at the designed place")
        << resizableIn(at(shown(QRect(193, 134, 667, 178))), 0, true) << Outcome::Send << 0u << true << 0u << false;
    QTest::newRow("kwin: resizable, the maximised state ended, on the work area: the size fixed again")
        << resizableIn(inEra(at(shown(kTarget)), 1), 0, true) << Outcome::Send << 0u << false << 0u << false;
    QTest::newRow("kwin: kept maximised in a later era: resizable once more")
        << resizableIn(asked(inEra(at(keptMaximised), 2), 2), 0, false) << Outcome::Send << unsigned(kMaximized)
        << true << 0u << true;
    QTest::newRow("awesome: kept maximised while resizable: the size fixed again")
        << resizableIn(asked(at(keptMaximised), 0), 0, true) << Outcome::Send << 0u << false << unsigned(kMaximized)
        << false;
    QTest::newRow("awesome: kept maximised once more in the same era: it stands")
        << resizableIn(asked(at(keptMaximised), 0), 0, false) << Outcome::Stands << 0u << false << 0u << false;
    QTest::newRow("a refused move: no reason to make the window resizable")
        << resizableIn(asked(at(shown(displaced)), 0), 0, false) << Outcome::Stands << 0u << false << 0u << false;
    QTest::newRow("fvwm: a keyboard move under way") << busy(at(shown(displaced))) << Outcome::Wait << 0u << false
                                                     << 0u << false;
    QTest::newRow("fvwm: the keyboard move ended") << inEra(asked(at(shown(displaced)), 0), 1) << Outcome::Send << 0u
                                                   << true << 0u << false;

    // icewm, two monitors: the primary switched back moves the work area;
    // what was asked for the old one says nothing about the new one.
    Situation switched = asked(at(shown(kTarget.translated(5, 0))), 0);
    switched.workArea = QRect(0, 0, 1280, 760);
    switched.lastAsked->client = kTarget.translated(1285, 0);
    QTest::newRow("icewm: the primary monitor switched back") << switched << Outcome::Send << 0u << true << 0u << false;

    // openbox on a dock's strut of 2^31: its own arithmetic overflows and it
    // moves the window off the top, the size unchanged; it refuses to move
    // it back until the strut is sane again, which opens an era.
    const Window offTop = shown(kTarget.translated(0, -720));
    QTest::newRow("openbox: the right size off the top of the screen")
        << at(offTop) << Outcome::Send << 0u << true << 0u << false;
    QTest::newRow("openbox: left off the top when asked from there")
        << asked(at(offTop), 0) << Outcome::Stands << 0u << false << 0u << false;
    QTest::newRow("openbox: the strut sane again, the same work area")
        << inEra(asked(at(offTop), 0), 1) << Outcome::Send << 0u << true << 0u << false;

    // Nowhere to know the work area from: weston's Xwayland, a bare server.
    QTest::newRow("weston's Xwayland: no work area") << at(shown(QRect(198, 141, 667, 178)), std::nullopt)
                                                     << Outcome::Maximize << 0u << false << 0u << false;
    QTest::newRow("weston's Xwayland: maximised") << at(shown(QRect(0, 0, 1280, 800), kMaximized), std::nullopt)
                                                  << Outcome::Placed << 0u << false << 0u << false;

    Situation tiny = at(shown(displaced), QRect(0, 0, 2, 15));
    QTest::newRow("a frame larger than the work area") << tiny << Outcome::Stands << 0u << false << 0u << false;
}

void HoldDecisionTest::decide()
{
    QFETCH(Situation, situation);
    QFETCH(Outcome, outcome);
    QFETCH(unsigned, removeFirst);
    QFETCH(bool, configures);
    QFETCH(unsigned, removeAfter);
    QFETCH(bool, resizable);
    const Decision d = hold::decide(situation);
    QCOMPARE(d.outcome, outcome);
    QCOMPARE(d.removeFirst, removeFirst);
    QCOMPARE(d.configure.has_value(), configures);
    if (configures)
        QCOMPARE(*d.configure, situation.workArea->marginsRemoved(situation.frame));
    QCOMPARE(d.removeAfter, removeAfter);
    QCOMPARE(d.resizable, resizable);
}

QTEST_APPLESS_MAIN(HoldDecisionTest)

#include "hold_decision_test.moc"
