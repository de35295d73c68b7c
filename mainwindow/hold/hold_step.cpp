#include "hold_step.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>

namespace hold {

void Requests::push(Request request) noexcept
{
    // One settle answers any number asked for before it comes.
    if (std::holds_alternative<ScheduleSettle>(request) &&
        std::any_of(begin(), end(), [](const Request &r) { return std::holds_alternative<ScheduleSettle>(r); }))
        return;
    assert(count < items.size() && "more requests of one fact than any step makes");
    if (count < items.size())
        items[count++] = request;
}

Phase State::phase() const noexcept
{
    return gone ? Phase::Gone : batch ? Phase::Asking : holding ? Phase::Holding : Phase::Following;
}

bool State::legal() const noexcept
{
    if (!started && (holding || batch))
        return false;
    if (gone && (holding || batch || timer || decisionDue || frozen))
        return false;
    if (batch && !timer)
        return false;
    if (batch && batch->closedBy == Batch::ClosedBy::Extents && batch->barrier > barriersSent)
        return false;
    if (freezeDue && !decisionDue)
        return false;
    if (frozen && !(holding && timer))
        return false;
    if (timer && !batch && !frozen && !silentWhileMoved)
        return false;
    if (decisionDue && !holding)
        return false;
    if (silentWhileMoved && batch)
        return false;
    if (buttonsDown < 0)
        return false;
    if (nudgesLeft < 0 || nudgesLeft > kNudges)
        return false;
    return true;
}

Situation situation(const State &s) noexcept
{
    Situation situation;
    situation.workArea = s.workArea;
    // Until the window manager has seen the hold's hints, its frame is the
    // one of a resizable window; the one it will give is the stand-in's.
    situation.frame = !s.framedAsFixed && s.fixedExtents ? *s.fixedExtents : s.extents;
    situation.window = s.window;
    situation.lastAsked = s.lastAsked;
    situation.era = s.era;
    situation.managerBusy = s.keyboardGrabbed || s.buttonsDown > 0 || s.silentWhileMoved;
    situation.resizable = s.hintsResizable;
    situation.resizableEra = s.resizableEra;
    return situation;
}

namespace {

// Frame extents are the window manager's to write, but any client can: a
// frame that takes half the work area across or down is no window
// manager's, and would put the window out of its place for good.
bool plausible(const QMargins &frame, const std::optional<QRect> &workArea)
{
    if (!workArea)
        return true; // nothing to plan with yet; judged when it is used
    return 2 * (frame.left() + frame.right()) < workArea->width() &&
           2 * (frame.top() + frame.bottom()) < workArea->height();
}

// A decoration lies within the window manager's frame window: extents that
// reach past the frame's own margins around the client on any side are
// not the window manager's.
bool pastFrame(const QMargins &extents, const std::optional<QMargins> &frame)
{
    return frame && (extents.left() > frame->left() || extents.right() > frame->right() ||
                     extents.top() > frame->top() || extents.bottom() > frame->bottom());
}

Decided::What decided(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Idle:
        return Decided::What::Idle;
    case Outcome::Wait:
        return Decided::What::Waiting;
    case Outcome::Placed:
        return Decided::What::Placed;
    case Outcome::Stands:
        return Decided::What::Stands;
    case Outcome::Send:
        return Decided::What::Sending;
    case Outcome::Maximize:
        return Decided::What::Maximise;
    }
    return Decided::What::Idle;
}

// One step: the state it changes and the requests it makes.
class Stepper {
public:
    Stepper(const State &state) : s(state) {}

    void apply(const Started &f);
    void apply(const DesktopChanged &f);
    void apply(const ManagerChanged &f);
    void apply(const Configured &f);
    void apply(const Reparented &f);
    void apply(const Mapped &f);
    void apply(const StatesChanged &f);
    void apply(const WmStateChanged &f);
    void apply(const ExtentsChanged &f);
    void apply(const FrameResized &f);
    void apply(const BarrierAnswered &f);
    void apply(const StandInPlaced &f);
    void apply(const Focus &f);
    void apply(const Pressed &f);
    void apply(const ButtonDown &f);
    void apply(const ButtonUp &f);
    void apply(const KeyUp &f);
    void apply(const PointerEntered &f);
    void apply(const HintsOverwritten &f);
    void apply(const Destroyed &f);
    void apply(const BoundExpired &f);
    void apply(const NudgeDue &f);
    void apply(const HoldAsked &f);
    void apply(const Settle &f);
    void apply(const PositionRead &f);
    void apply(const QtGeometryChanged &f);

    State s;
    Requests out;

private:
    void decisionDue();
    void askFirstQuestion();
    void ensureTimer();
    void stopTimerUnlessFrozen();
    void batchAnswered();
    void managerLetGo();
    void decideNow(bool mayReadPosition = true);
    void send(const Decision &decision);
    void writeSizeHints(QSize size, bool resizable);
    std::int16_t placeBarrier();
    void queueRelease();
    void releaseIfSettled(const Settle &settle);
    void release();
    void takeImposedSize();
    void judgeExtents();
    void managesWindow();
    void nudgeUnlessHeard();
};

void Stepper::decisionDue()
{
    // Once the events at hand are all read: one decision for what arrived
    // together, such as a real ConfigureNotify and the synthetic one after it.
    if (!s.holding || s.gone)
        return;
    if (!s.decisionDue)
        out.push(ScheduleSettle{});
    s.decisionDue = true;
}

void Stepper::ensureTimer()
{
    // A wait already under way counts from its start.
    if (!s.timer)
        out.push(StartTimer{});
    s.timer = true;
}

void Stepper::stopTimerUnlessFrozen()
{
    // Otherwise it still bounds the frozen painting.
    if (s.frozen || !s.timer)
        return;
    s.timer = false;
    out.push(StopTimer{});
}

std::int16_t Stepper::placeBarrier()
{
    s.placesSent = static_cast<std::int16_t>(s.placesSent % kBarrierPlaces + 1);
    const auto y = static_cast<std::int16_t>(kProbeX - s.placesSent);
    out.push(PlaceStandIn{y});
    ensureTimer();
    return y;
}

void Stepper::askFirstQuestion()
{
    // The stand-in with what decides the frame of a window that cannot be
    // resized; its answer is awaited like a batch's, so that a calculation
    // before it comes waits for the frame it brings.
    out.push(PrepareStandIn{});
    s.barriersSent += 1;
    out.push(AskExtents{s.barriersSent});
    ensureTimer();
    Batch batch;
    batch.closedBy = Batch::ClosedBy::Extents;
    batch.barrier = s.barriersSent;
    batch.firstQuestion = true;
    batch.asked = s.window.client;
    s.batch = batch;
    nudgeUnlessHeard();
    // Some window managers announce the request and never answer it
    // (fluxbox). Every one carries out a configure request of a window it
    // does not manage, in its turn: the stand-in's ConfigureNotify for it,
    // come before any answer, says the question was passed over, and
    // nothing waits for the bound. It is told from others by the place
    // asked for, which no one else gives the stand-in (openbox configures
    // it where it stands while answering).
    s.silenceProbe = placeBarrier();
}

void Stepper::apply(const Started &f)
{
    s.started = true;
    // The window manager running when the hold starts is not starting up
    // itself: only one that takes over later is nudged.
    s.managerHeard = true;
    s.managerPresent = f.manager;
    s.window = f.window;
    s.positionKnown = f.positionKnown;
    s.workArea = f.workArea;
    s.claimedExtents = f.extents;
    s.frameMargins = f.frame;
    judgeExtents();
    if (f.askable)
        askFirstQuestion();
    else
        s.standInSilent = true;
}

void Stepper::apply(const DesktopChanged &f)
{
    // A window manager that left the window where it was asked from
    // (openbox off the top of the screen on a strut of 2^31) answers
    // differently once the docks or its own figures change, even where the
    // work area this program makes of them is the same: ask again. Only the
    // desktop's own changes count, never the window's, so no request of the
    // hold's can open an era of its own.
    s.workArea = f.workArea;
    ++s.era;
    decisionDue();
}

void Stepper::apply(const ManagerChanged &f)
{
    // Another window manager took over (or the last one went): what was
    // asked of the one before will not be answered, and the numbers of the
    // stand-in's questions start again from what is sent from now on. What
    // it did on its own says nothing of the new one, whose frame the
    // stand-in asks about anew.
    s.batch.reset();
    stopTimerUnlessFrozen();
    s.barriersAnswered = s.barriersSent;
    s.managerAnswered = false;
    s.managerHeard = false;
    s.nudgesLeft = kNudges;
    s.silenceProbe.reset();
    s.fixedExtents.reset();
    s.framedAsFixed = false;
    s.keyboardGrabbed = false;
    s.managerMoved = false;
    s.silentWhileMoved = false;
    s.lastAsked.reset();
    s.sentInARow = 0;
    ++s.era;
    s.managerPresent = f.present;
    s.standInSilent = !f.askable;
    if (f.askable)
        askFirstQuestion();
    decisionDue();
}

void Stepper::apply(const Configured &f)
{
    // With no window manager nobody sends the window a synthetic
    // ConfigureNotify but another client, to mislead: nobody manages the
    // window, and the server's own events tell where it is.
    if (f.synthetic && !s.managerPresent)
        return;
    const QRect before = s.window.client;
    const bool knownBefore = s.positionKnown;
    s.window.client.setSize(f.size);
    if (f.position) {
        s.window.client.moveTo(*f.position);
        s.positionKnown = true;
    } else {
        s.positionKnown = false; // read when it matters, unless a synthetic one follows
    }
    // The same size at another place than it had and than was asked: the
    // window manager moves the window itself. kwin holds no keyboard grab
    // for a move another client asked for (_NET_WM_MOVERESIZE), only the
    // pointer, and ignores every request until the move ends; the key or
    // button that ends it, or the pointer's return, says when to ask again.
    if (s.managerPresent && knownBefore && s.positionKnown && s.window.client.size() == before.size() &&
        s.window.client.topLeft() != before.topLeft() &&
        !(s.lastAsked && s.window.client.topLeft() == s.lastAsked->client.topLeft())) {
        s.managerMoved = true;
        if (s.batch)
            s.batch->managerBusy = true;
    }
    // The window manager answers a configure request with a ConfigureNotify
    // (ICCCM 4.1.5), but not always with the first one: fluxbox sends one
    // for the batch's new hints before it looks at the request, and carries
    // out a quick toggle of the maximised state in steps, some after the
    // hold's requests. One of the rectangle asked for is the answer where
    // the configure request came last in the batch; any other, or one before
    // the batch's state messages are handled, closes the batch once the
    // stand-in's place asked after it has come too, when all the window
    // manager did about the batch has come (kwin carries out the request at
    // once and ends a maximised state later, if at all).
    if (s.batch && s.batch->closedBy == Batch::ClosedBy::Place) {
        if (s.batch->endsWithConfigure && s.window.client.size() == s.batch->asked.size() &&
            (!s.positionKnown || s.window.client.topLeft() == s.batch->asked.topLeft())) {
            batchAnswered();
            queueRelease();
            return;
        }
        s.batch->notified = true;
    }
    s.changedSinceSettled |= !s.batch;
    decisionDue();
    queueRelease();
}

void Stepper::apply(const Reparented &f)
{
    // Framed anew, or back on the root with no frame at all: the window's
    // root position moved with its frame.
    s.positionKnown = f.position.has_value();
    if (f.position)
        s.window.client.moveTo(*f.position);
    s.frameMargins = f.frame;
    judgeExtents();
    if (f.framed)
        managesWindow();
    decisionDue();
}

void Stepper::apply(const Mapped &f)
{
    s.window.mapped = f.mapped;
    ++s.era;
    decisionDue();
}

void Stepper::apply(const StatesChanged &f)
{
    const bool changed = f.states != s.window.states;
    s.era += changed;
    s.changedSinceSettled |= changed && !s.batch;
    s.window.states = f.states;
    decisionDue();
}

void Stepper::apply(const WmStateChanged &f)
{
    s.era += f.state != s.window.wmState;
    s.window.wmState = f.state;
    if (f.state == WmState::Normal || f.state == WmState::Iconic)
        managesWindow();
    decisionDue();
}

void Stepper::managesWindow()
{
    // The window manager that took over while the window was held frames
    // it, or says its state: it manages the window, and the frame it gives
    // the window is on it, the hold's hints being there already. Its first
    // question is not waited for: openbox, just started, leaves it in its
    // queue until a later request wakes it (a second, at the bound). Its
    // answer, should it come, counts then.
    if (!s.holding || !s.batch || !s.batch->firstQuestion || s.managerAnswered)
        return;
    s.batch.reset();
    stopTimerUnlessFrozen();
}

void Stepper::apply(const ExtentsChanged &f)
{
    s.claimedExtents = f.extents;
    if (f.frame)
        s.frameMargins = f.frame;
    judgeExtents();
    decisionDue();
}

void Stepper::apply(const FrameResized &)
{
    // Extents that reached past the frame may be the window manager's own
    // after all, now that its frame has grown: decided again, with the
    // frame read.
    if (pastFrame(s.claimedExtents, s.frameMargins))
        decisionDue();
}

void Stepper::judgeExtents()
{
    // Extents that reach past the frame window are another client's, and
    // the frame window's margins stand instead: the X server's own account
    // of where the window manager put the client. Smaller ones cannot be
    // told from a window manager's whose frame has invisible borders
    // (mutter's), and are taken. Either way, a frame that no window manager
    // gives leaves the extents as they were.
    const QMargins extents = pastFrame(s.claimedExtents, s.frameMargins) ? *s.frameMargins : s.claimedExtents;
    if (plausible(extents, s.workArea))
        s.extents = extents;
}

void Stepper::apply(const BarrierAnswered &f)
{
    // An answer beyond what was asked (one given up, come late) counts for
    // nothing.
    s.barriersAnswered = std::min(s.barriersAnswered + 1, s.barriersSent);
    s.managerAnswered = true;
    s.managerHeard = true;
    s.standInSilent = false; // late, perhaps, but it answers
    if (!s.fixedExtents && f.extents && plausible(*f.extents, s.workArea))
        s.fixedExtents = f.extents;
    if (s.batch && s.batch->closedBy == Batch::ClosedBy::Extents && s.barriersAnswered >= s.batch->barrier)
        batchAnswered();
}

void Stepper::apply(const StandInPlaced &f)
{
    s.managerHeard = true;
    if (s.batch && s.batch->closedBy == Batch::ClosedBy::Place && f.y == s.batch->place &&
        (s.batch->notified || !s.batch->managerBusy)) {
        // The window manager has handled the batch, and all it said of it
        // has come: another rectangle than asked, the place the window
        // already has (a refusal: i3's of a tiled window), one of its own,
        // or nothing at all (fvwm3 where the window stood where asked).
        // Only one that moved the window itself meanwhile may have passed
        // the batch over: kwin, in a move of its own, says nothing of the
        // window's request while it carries out the stand-in's, and that
        // batch is still out.
        batchAnswered();
        return;
    }
    if (!s.silenceProbe || f.y != *s.silenceProbe)
        return;
    s.silenceProbe.reset();
    if (s.managerAnswered)
        return;
    // What the window manager does about a later request has reached us,
    // and no extents before it: it leaves the question unanswered. It is
    // judged by what it does since it took over, whatever the one before
    // answered. Go on as the bound would, without waiting for it; an answer
    // that still comes counts as late, and the window's own extents serve
    // meanwhile.
    s.standInSilent = true;
    s.barriersAnswered = s.barriersSent;
    if (!s.batch || s.batch->closedBy != Batch::ClosedBy::Extents)
        return;
    if (!s.batch->firstQuestion) {
        // A batch sent once the window was managed, asking too: its place
        // asked now comes once the window manager has handled it.
        s.batch->closedBy = Batch::ClosedBy::Place;
        s.batch->notified = true;
        s.batch->place = placeBarrier();
        return;
    }
    s.batch.reset();
    stopTimerUnlessFrozen();
    decideNow();
}

void Stepper::apply(const Focus &f)
{
    // A window manager grabs the keyboard while it moves or resizes a
    // window itself, and some ignore what is asked meanwhile: wait for it
    // to let go, then decide afresh.
    switch (f.mode) {
    case FocusMode::Grab:
        if (!f.in) {
            s.keyboardGrabbed = true;
            if (s.batch)
                s.batch->managerBusy = true;
        }
        break;
    case FocusMode::Ungrab:
        if (s.keyboardGrabbed) {
            s.keyboardGrabbed = false;
            managerLetGo();
        }
        break;
    case FocusMode::WhileGrabbed:
        // The focus moved in the middle of a grab, and the grab's end is
        // told only to the window that has the focus then. fvwm 2.7 shades
        // a window from its menu by moving the focus to the frame and never
        // gives it back: waiting for an end that never comes here would
        // leave the window rolled up.
        if (f.in) {
            s.keyboardGrabbed = true;
        } else if (s.keyboardGrabbed) {
            s.keyboardGrabbed = false;
            managerLetGo();
        }
        break;
    }
}

void Stepper::apply(const Pressed &f)
{
    s.pressedOnWindow = f.onWindow;
}

void Stepper::apply(const ButtonDown &)
{
    ++s.buttonsDown;
    if (s.batch)
        s.batch->managerBusy = true;
}

void Stepper::apply(const ButtonUp &)
{
    // A drag by the caption or the frame ends here, whoever grabbed the
    // pointer for it.
    s.buttonsDown = std::max(s.buttonsDown - 1, 0);
    if (s.buttonsDown > 0)
        return;
    if (s.pressedOnWindow && s.keyboardGrabbed) {
        // A _NET_WM_MOVERESIZE sent for the window while the button was
        // held over it: the implicit grab on the window kept kwin from
        // grabbing the pointer, so it moves the window holding only the
        // keyboard and never sees the release that would end the move;
        // meanwhile it ignores every configure request. The release ends it
        // here: a cancel puts the window back where the move began, and
        // kwin lets go of the keyboard.
        out.push(CancelMove{});
    }
    s.pressedOnWindow = false;
    managerLetGo();
}

void Stepper::apply(const KeyUp &)
{
    // A keyboard move ends with a key (Return, Escape).
    if (s.buttonsDown == 0)
        managerLetGo();
}

void Stepper::apply(const PointerEntered &)
{
    // kwin runs a move asked for by _NET_WM_MOVERESIZE holding only the
    // pointer, on a window of its own over the whole screen: the pointer
    // comes back into the window when the move ends.
    managerLetGo();
}

void Stepper::apply(const HintsOverwritten &f)
{
    // Qt writes its own hints on some of its geometry calls, and its Motif
    // hints whenever the window's flags change; the hold's stand while the
    // window is held.
    if (f.motif && s.motifHintsWritten)
        out.push(WriteMotifHints{});
    else if (!f.motif && s.sizeHintsWritten)
        out.push(WriteSizeHints{s.hintsSize, s.hintsResizable});
}

void Stepper::apply(const Destroyed &)
{
    // Another client destroyed the window (xdotool windowclose does): the
    // program ends as if the window had been closed.
    s.gone = true;
    s.holding = false;
    s.batch.reset();
    s.decisionDue = false;
    s.freezeDue = false;
    s.frozen = false;
    if (s.timer)
        out.push(StopTimer{});
    s.timer = false;
    out.push(CloseWindow{});
}

void Stepper::apply(const BoundExpired &)
{
    // The window manager said it answers these requests, and has not: it
    // does not keep its word, or it is stopped or gone. Paint now, and go
    // on as if it had answered; an answer that still comes counts for
    // nothing.
    if (!s.timer)
        return;
    s.timer = false;
    if (s.frozen)
        release();
    if (!s.batch) {
        if (s.silentWhileMoved) {
            // No key, button or pointer has ended the window manager's move
            // since its batch ran out: ask again, in an era of its own, as
            // at a move's end. The loop guard bounds a move that never ends.
            s.silentWhileMoved = false;
            ++s.era;
            decideNow();
        }
        return;
    }
    // One that has never answered the stand-in (stopped since it took
    // over) is not asked again: its answer to the configure request closes
    // a batch instead.
    if (s.batch->closedBy == Batch::ClosedBy::Extents && !s.managerAnswered)
        s.standInSilent = true;
    // Unanswered after the window manager moved the window itself: it is
    // still at that move, and says no to nothing. Ask again once the move
    // has ended, or once another bound has run out without a sign of its
    // end: nothing the hold waits for may leave it waiting for good.
    s.silentWhileMoved = s.managerMoved && s.batch->managerBusy;
    s.batch.reset();
    if (s.sizeHintsWritten)
        s.framedAsFixed = true;
    if (s.silentWhileMoved) {
        ensureTimer();
        return;
    }
    // With no window manager the server carries out every request at once:
    // one left unanswered went to a window manager on its way out (kwin
    // takes the requests sent while it exits and answers none). Asked again,
    // in an era of its own; the loop guard bounds a client that takes the
    // requests and says nothing.
    if (!s.managerPresent)
        ++s.era;
    decideNow();
}

void Stepper::nudgeUnlessHeard()
{
    // A window manager just started can sleep with what it was sent in its
    // queue: openbox reads events in the middle of its start-up and then
    // waits for more (a race in its event loop), its frame for the window
    // made, the requests about it not looked at, until any event reaches
    // it: another client's, or the hold's next, at the bound. One that has
    // not yet handled anything of the stand-in's since it took over is
    // nudged soon after each batch (the last one counts from its start): a
    // place of the stand-in's wakes it. The bound remains the bound. A few
    // at most: one that sleeps through them is not woken by more, and
    // nothing that wakes the program by itself may repeat for good.
    if (s.managerHeard || s.nudgesLeft == 0)
        return;
    s.nudging = true;
    out.push(StartNudge{});
}

void Stepper::apply(const NudgeDue &)
{
    s.nudging = false;
    if (s.batch && !s.managerHeard && !s.gone && s.nudgesLeft > 0) {
        --s.nudgesLeft;
        placeBarrier();
    }
}

void Stepper::apply(const HoldAsked &f)
{
    if (!s.started || s.gone)
        return;
    // A calculation changes nothing of the window's: held in place, with
    // its place and frame known, the window is not read again for it.
    const bool inPlace = s.holding && s.positionKnown && s.frameMargins && !s.batch && !s.decisionDue &&
                         s.lastOutcome == Outcome::Placed;
    s.holding = true;
    s.lastAsked.reset();
    s.sentInARow = 0;
    // What moved the window before is in the decision made now: the end of
    // a move or resize that comes later (the release of the Enter that
    // calculated) has nothing new to ask about.
    s.changedSinceSettled = false;
    // From the look before to the look on the work area nothing in between
    // may show: no painting until the window manager has handled the
    // requests that place the window, or a second has passed.
    s.freezeDue = f.visible && !s.frozen;
    decideNow(!inPlace);
}

void Stepper::apply(const Settle &f)
{
    if (s.decisionDue) {
        s.decisionDue = false;
        decideNow();
    }
    releaseIfSettled(f);
}

void Stepper::apply(const PositionRead &f)
{
    if (f.position) {
        s.window.client.moveTo(*f.position);
        s.positionKnown = true;
    }
    if (f.frame) {
        s.frameMargins = f.frame;
        judgeExtents();
    }
    if (s.decisionDue) {
        s.decisionDue = false;
        decideNow(false);
    }
}

void Stepper::apply(const QtGeometryChanged &)
{
    // Once Qt has taken the new geometry and the layouts have followed it,
    // painting may resume.
    queueRelease();
}

void Stepper::batchAnswered()
{
    // Everything the window manager did about the requests has come as
    // events before this answer: decide from what they said.
    s.batch.reset();
    stopTimerUnlessFrozen();
    if (s.sizeHintsWritten)
        s.framedAsFixed = true; // the hints went out first in the batch
    decideNow();
}

void Stepper::managerLetGo()
{
    // What was asked while the window manager moved the window may have
    // been ignored: ask again, once, if the window was moved meanwhile.
    const bool silent = s.silentWhileMoved;
    s.silentWhileMoved = false;
    if (silent)
        stopTimerUnlessFrozen(); // it bounded the wait for this
    if (!s.changedSinceSettled && !silent)
        return;
    ++s.era;
    s.sentInARow = 0; // a move of many steps is not a loop
    // kwin answers no configure request made during a move of its own: a
    // batch still waiting for that answer is given up, not waited for. One
    // sent while nothing of the kind ran (the release of the Enter that
    // calculated) is answered: given up, its answer would close the next.
    if (s.batch && s.batch->closedBy == Batch::ClosedBy::Place && s.batch->managerBusy) {
        s.batch.reset();
        stopTimerUnlessFrozen();
    }
    decisionDue();
}

void Stepper::decideNow(bool mayReadPosition)
{
    if (!s.holding || s.gone)
        return;
    // Extents past the frame window may also be the window manager's own,
    // written before it grew its frame, or read while it resized the client
    // and not yet the frame (fvwm): the frame is read again with the
    // position, as the decision needs it.
    if ((!s.positionKnown || pastFrame(s.claimedExtents, s.frameMargins)) && mayReadPosition) {
        // Decided once the position is read.
        s.decisionDue = true;
        out.push(ReadPosition{});
        return;
    }
    // One decision for everything known now: one that was due is made.
    s.decisionDue = false;
    const Decision decision = decide(situation(s));
    // The batch out ended with its configure request, and the window stands
    // where asked with the frame it has now: the rest of the batch cannot
    // move it, and painting need not wait for its answer. Otherwise its
    // answer is awaited.
    const bool awaiting = s.batch && !(decision.outcome == Outcome::Placed && s.batch->endsWithConfigure);
    const bool guarded = (decision.outcome == Outcome::Send || decision.outcome == Outcome::Maximize) &&
                         s.sentInARow >= kMaxBatchesInARow;
    out.push(Decided{awaiting  ? Decided::What::Waiting
                     : guarded ? Decided::What::GivenUp
                               : decided(decision.outcome),
                     decision.target, !awaiting && decision.outcome == Outcome::Wait});
    if (s.freezeDue) {
        s.freezeDue = false;
        const bool moves = decision.outcome == Outcome::Send || decision.outcome == Outcome::Maximize ||
                           (s.batch && decision.outcome != Outcome::Placed && decision.outcome != Outcome::Idle);
        if (moves && !s.frozen) {
            s.frozen = true;
            out.push(Freeze{});
            ensureTimer();
        }
    }
    if (awaiting)
        return;
    if (s.batch) {
        s.batch.reset();
        stopTimerUnlessFrozen();
        if (s.sizeHintsWritten)
            s.framedAsFixed = true; // it has handled the hints that went out first in the batch
    }
    s.lastOutcome = guarded ? Outcome::Stands : decision.outcome;
    switch (decision.outcome) {
    case Outcome::Placed:
        s.managerMoved = false;
        s.lastAsked.reset();
        s.sentInARow = 0;
        s.changedSinceSettled = false;
        break;
    case Outcome::Stands:
        s.sentInARow = 0;
        s.changedSinceSettled = false;
        takeImposedSize();
        break;
    case Outcome::Send:
    case Outcome::Maximize:
        if (!guarded)
            send(decision);
        if (decision.outcome == Outcome::Maximize)
            takeImposedSize(); // the window manager's answer may be no change at all
        break;
    default:
        break;
    }
    queueRelease();
}

void Stepper::writeSizeHints(QSize size, bool resizable)
{
    const QSize held = resizable ? QSize() : size;
    s.hintsResizable = resizable;
    if (s.sizeHintsWritten && s.hintsSize == held)
        return;
    s.hintsSize = held;
    s.sizeHintsWritten = true;
    out.push(WriteSizeHints{held, resizable});
}

void Stepper::send(const Decision &decision)
{
    s.lastAsked = decision.asked;
    ++s.sentInARow;
    const bool busy = s.keyboardGrabbed || s.buttonsDown > 0 || s.managerMoved;
    if (decision.outcome == Outcome::Maximize) {
        // No work area to be known: the window manager's own idea of it.
        out.push(AddStates{kMaximized});
        return;
    }
    // One batch, in this order:
    // 1. the size and Motif hints, which the window manager reads before it
    //    judges the rest (a window manager that cannot maximise a window of
    //    fixed size, like openbox, restores it on reading them);
    // 2. unshading, since a shaded window may not be moved;
    // 3. the configure request;
    // 4. the end of maximised and fullscreen states, after the request, so
    //    that a window manager that already restored the window at step 1
    //    has placed it at step 3 before this message makes it look again;
    //    where un-maximising moves the window, the next batch puts it back;
    // 5. the stand-in's extents, whose answer closes the batch.
    // Where the window manager kept the window maximised against such a
    // batch, the next has resizable hints and ends the maximised state
    // before the configure request (Decision::resizable); the batch after
    // it fixes the size again.
    if (decision.resizable)
        s.resizableEra = decision.asked.era;
    writeSizeHints(decision.asked.client.size(), decision.resizable);
    if (!s.motifHintsWritten) {
        s.motifHintsWritten = true;
        out.push(WriteMotifHints{});
    }
    if (decision.removeFirst)
        out.push(RemoveStates{decision.removeFirst});
    if (decision.configure)
        out.push(ConfigureWindow{*decision.configure});
    if (decision.removeAfter)
        out.push(RemoveStates{decision.removeAfter});
    Batch batch;
    // A batch with resizable hints waits for the stand-in's place whatever
    // the window's notifications say: a synthetic one of the rectangle asked
    // for may answer an earlier request (Qt's own, another client's), and
    // the fixed hints written on it could reach the server before kwin has
    // read these (it reads the property when it gets to its notification),
    // which leaves the window maximised for good.
    batch.endsWithConfigure = decision.removeAfter == 0 && !decision.resizable;
    batch.managerBusy = busy;
    batch.asked = decision.configure.value_or(s.window.client);
    if (!s.standInSilent) {
        s.barriersSent += 1;
        out.push(AskExtents{s.barriersSent});
        ensureTimer();
        batch.closedBy = Batch::ClosedBy::Extents;
        batch.barrier = s.barriersSent;
        s.batch = batch;
        nudgeUnlessHeard();
        return;
    }
    // No answer to the extents to close the batch: the stand-in's place
    // asked after it does, which the window manager carries out in its turn.
    // A batch of state messages alone ends with a request for the place the
    // window has, so that the window manager looks at the window again
    // before that answer: kwin answers every request with a synthetic
    // notification, also one that changes nothing.
    if (!decision.configure && decision.removeAfter) {
        out.push(ConfigureWindow{s.window.client});
        batch.endsWithConfigure = true;
    }
    if (decision.configure || decision.removeAfter) {
        batch.closedBy = Batch::ClosedBy::Place;
        batch.asked = decision.configure.value_or(s.window.client);
        batch.place = placeBarrier();
        s.batch = batch;
        nudgeUnlessHeard();
    }
    // Otherwise only messages, which need no answer: their effects come as
    // events.
}

void Stepper::takeImposedSize()
{
    // A window manager that refused a resize Qt asked for, by answering with
    // the geometry the window already had (i3 does, for the designed size
    // asked at start-up), leaves Qt's widget at the size it asked for: Qt
    // hears of no change. The window would be laid out and painted in a
    // corner of its tile for good. Qt is asked for the size the window has:
    // the window manager sees nothing new.
    if (s.positionKnown && !s.window.client.isEmpty())
        out.push(TakeSize{s.window.client});
}

void Stepper::queueRelease()
{
    if (s.frozen)
        out.push(ScheduleSettle{});
}

void Stepper::releaseIfSettled(const Settle &settle)
{
    if (!s.frozen || s.batch || s.decisionDue)
        return;
    if (s.lastOutcome != Outcome::Placed) {
        // Where the window manager keeps the window (a tile, a refusal), it
        // is painted as it stands, whatever Qt makes of its geometry.
        release();
        return;
    }
    // Painting resumes once Qt's own idea of the window is the X server's,
    // so that the first paint has the new size.
    const QRect &client = s.window.client;
    const QRect &qt = settle.qt;
    const auto near = [&settle](int a, int b) { return std::abs(a - b) <= settle.slack; };
    if (near(qt.x(), client.x()) && near(qt.y(), client.y()) && near(qt.width(), client.width()) &&
        near(qt.height(), client.height()))
        release();
}

void Stepper::release()
{
    s.frozen = false;
    out.push(Release{});
    if (!s.batch && !s.silentWhileMoved && s.timer) {
        s.timer = false;
        out.push(StopTimer{});
    }
}

} // namespace

Step step(const State &state, const Fact &fact) noexcept
{
    Stepper stepper(state);
    std::visit([&stepper](const auto &f) { stepper.apply(f); }, fact);
    assert(stepper.s.legal());
    return {stepper.s, stepper.out};
}

} // namespace hold
