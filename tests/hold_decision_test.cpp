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

    const QRect displaced = kTarget.translated(150, 100);
    const Window unmappedNormal{false, WmState::Normal, kShaded, kTarget};

    QTest::newRow("placed") << at(shown(kTarget)) << Outcome::Placed << 0u << false << 0u;
    QTest::newRow("not shown yet") << at(Window{}) << Outcome::Idle << 0u << false << 0u;
    QTest::newRow("first calculation: from the designed place")
        << at(shown(QRect(193, 134, 667, 178))) << Outcome::Send << 0u << true << 0u;

    // kwin_x11: a caption drag or _NET_WM_MOVERESIZE; what is asked while it
    // moves the window is ignored, and asked again once it lets go.
    QTest::newRow("kwin: displaced while it moves the window") << busy(at(shown(displaced))) << Outcome::Wait << 0u
                                                               << false << 0u;
    QTest::newRow("kwin: let go, asked from there during the move")
        << inEra(asked(at(shown(displaced)), 3), 4) << Outcome::Send << 0u << true << 0u;
    QTest::newRow("kwin: _NET_WM_MOVERESIZE, asked from there before it let go")
        << asked(at(shown(displaced)), 0) << Outcome::Stands << 0u << false << 0u;

    // Roll-up: minimised is WM_STATE Iconic alone; shaded is held.
    QTest::newRow("xfwm4: rolled up by the wheel, unmapped, Normal")
        << at(unmappedNormal) << Outcome::Send << unsigned(kShaded) << false << 0u;
    QTest::newRow("mutter, metacity, marco, muffin: shaded, hidden, unmapped")
        << at(Window{false, WmState::Normal, kShaded | kHidden, kTarget}) << Outcome::Send << unsigned(kShaded)
        << false << 0u;
    QTest::newRow("kwin, jwm: shaded, unmapped, a frame that moved")
        << at(Window{false, WmState::Normal, kShaded, displaced}) << Outcome::Send << unsigned(kShaded) << true << 0u;
    QTest::newRow("openbox: shaded, Iconic") << at(Window{true, WmState::Iconic, kShaded, kTarget}) << Outcome::Send
                                             << unsigned(kShaded) << false << 0u;
    QTest::newRow("hidden without Iconic: not minimised")
        << at(Window{true, WmState::Normal, kHidden, displaced}) << Outcome::Send << 0u << true << 0u;
    QTest::newRow("minimised: Iconic and hidden") << at(Window{false, WmState::Iconic, kHidden, displaced})
                                                  << Outcome::Idle << 0u << false << 0u;

    // Tiling: take the tile, never fight.
    const QRect tile(2, 18, 1276, 740);
    QTest::newRow("i3: the tile, once asked from it") << asked(at(shown(tile)), 0) << Outcome::Stands << 0u << false
                                                      << 0u;
    QTest::newRow("i3: no work area known, the maximised state ignored")
        << asked(at(shown(tile), std::nullopt), 0) << Outcome::Stands << 0u << false << 0u;
    QTest::newRow("awesome: maximised over its bar's strut")
        << at(shown(QRect(1, 20, 1278, 779), kMaximized), QRect(0, 21, 1280, 739)) << Outcome::Send << 0u << true
        << unsigned(kMaximized);

    // fluxbox: a quick double maximise sets the flags again after they went.
    QTest::newRow("fluxbox: maximised again in a new era")
        << inEra(asked(at(shown(kTarget, kMaximized)), 1), 3) << Outcome::Send << 0u << false
        << unsigned(kMaximized);
    QTest::newRow("a window manager that keeps the window maximised: it stands")
        << asked(at(shown(kTarget, kMaximized)), 0) << Outcome::Stands << 0u << false << 0u;
    QTest::newRow("fvwm: a keyboard move under way") << busy(at(shown(displaced))) << Outcome::Wait << 0u << false
                                                     << 0u;
    QTest::newRow("fvwm: the keyboard move ended") << inEra(asked(at(shown(displaced)), 0), 1) << Outcome::Send << 0u
                                                   << true << 0u;

    // icewm, two monitors: the primary switched back moves the work area;
    // what was asked for the old one says nothing about the new one.
    Situation switched = asked(at(shown(kTarget.translated(5, 0))), 0);
    switched.workArea = QRect(0, 0, 1280, 760);
    switched.lastAsked->client = kTarget.translated(1285, 0);
    QTest::newRow("icewm: the primary monitor switched back") << switched << Outcome::Send << 0u << true << 0u;

    // Nowhere to know the work area from: weston's Xwayland, a bare server.
    QTest::newRow("weston's Xwayland: no work area") << at(shown(QRect(198, 141, 667, 178)), std::nullopt)
                                                     << Outcome::Maximize << 0u << false << 0u;
    QTest::newRow("weston's Xwayland: maximised") << at(shown(QRect(0, 0, 1280, 800), kMaximized), std::nullopt)
                                                  << Outcome::Placed << 0u << false << 0u;

    Situation tiny = at(shown(displaced), QRect(0, 0, 2, 15));
    QTest::newRow("a frame larger than the work area") << tiny << Outcome::Stands << 0u << false << 0u;
}

void HoldDecisionTest::decide()
{
    QFETCH(Situation, situation);
    QFETCH(Outcome, outcome);
    QFETCH(unsigned, removeFirst);
    QFETCH(bool, configures);
    QFETCH(unsigned, removeAfter);
    const Decision d = hold::decide(situation);
    QCOMPARE(d.outcome, outcome);
    QCOMPARE(d.removeFirst, removeFirst);
    QCOMPARE(d.configure.has_value(), configures);
    if (configures)
        QCOMPARE(*d.configure, situation.workArea->marginsRemoved(situation.frame));
    QCOMPARE(d.removeAfter, removeAfter);
}

QTEST_APPLESS_MAIN(HoldDecisionTest)

#include "hold_decision_test.moc"
