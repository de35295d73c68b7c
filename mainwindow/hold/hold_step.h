#pragma once

#include "hold_decision.h"

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>

// The hold as a protocol with the window manager, apart from any I/O: the
// adapter (X11FrameHold) turns what the X server reports into the facts
// below and carries out the requests that step() hands back. Everything the
// hold decides is decided here, from one State, so that a window manager's
// way of answering is a sequence of facts that a unit test can replay.
namespace hold {

// Facts: what the X server, the window manager, Qt or the program said.
// Positions are in root coordinates, sizes in device pixels. `frame`, where
// a fact has it: the margins around the client of the window manager's
// frame window (the client's top-level window below the root), as the X
// server has them; zero for a window straight on the root, none where they
// could not be read.

// The hold started following the window: what it is now. `manager`: a
// window manager runs; `askable` says whether it lists
// _NET_REQUEST_FRAME_EXTENTS.
struct Started {
    Window window;
    bool positionKnown = false;
    QMargins extents;
    std::optional<QMargins> frame;
    std::optional<QRect> workArea;
    bool manager = false;
    bool askable = false;
};
// The desktop's figures (docks, monitors, the window manager's work areas)
// are not what they were: the primary monitor's work area now.
struct DesktopChanged {
    std::optional<QRect> workArea;
};
// Another window manager took over the screen (`present`), or the last one
// went away. `askable` as in Started, of the new one.
struct ManagerChanged {
    bool present = false;
    bool askable = false;
};
// A ConfigureNotify of the window: its size as the server has it (the
// adapter checks the size of a synthetic one, which any client can send),
// and its root position where the event tells it (a synthetic one, or a
// real one of a window on the root).
struct Configured {
    QSize size;
    std::optional<QPoint> position;
    bool synthetic = false;
};
// Framed anew (`framed`: into a window manager's window), or put back on
// the root: where the client now is.
struct Reparented {
    bool framed = false;
    std::optional<QPoint> position;
    std::optional<QMargins> frame;
};
struct Mapped {
    bool mapped = false;
};
struct StatesChanged {
    unsigned states = 0; // StateFlag
};
struct WmStateChanged {
    WmState state = WmState::Absent;
};
// _NET_FRAME_EXTENTS of the window as written, by whoever wrote them.
struct ExtentsChanged {
    QMargins extents;
    std::optional<QMargins> frame;
};
// The window manager's frame window took another size: its margins around
// the client, as last read, may be out of date.
struct FrameResized {};
// The stand-in's _NET_FRAME_EXTENTS were written: the window manager
// answered the oldest question still unanswered. `extents` as read, where
// the hold did not know them yet.
struct BarrierAnswered {
    std::optional<QMargins> extents;
};
// The stand-in's configure request carried out: the place it asked for.
struct StandInPlaced {
    std::int16_t y = 0;
};
// FocusIn or FocusOut of the window: a window manager grabs the keyboard
// while it runs a move or resize of its own.
enum class FocusMode : std::uint8_t { Grab, Ungrab, WhileGrabbed };
struct Focus {
    bool in = false;
    FocusMode mode = FocusMode::Grab;
};
// A press Qt was told of: on the window itself (its implicit grab is ours) or
// elsewhere.
struct Pressed {
    bool onWindow = false;
};
// XInput's raw events, which come whoever holds a grab.
struct ButtonDown {};
struct ButtonUp {};
struct KeyUp {};
// The pointer came back into the window.
struct PointerEntered {};
// Another client (Qt) wrote WM_NORMAL_HINTS or _MOTIF_WM_HINTS over the
// hold's.
struct HintsOverwritten {
    bool motif = false;
};
struct Destroyed {};
// The one timer ran out.
struct BoundExpired {};
// The nudge's short timer ran out (StartNudge).
struct NudgeDue {};
// A calculation asks for the hold. `visible`: the window is shown.
struct HoldAsked {
    bool visible = false;
};
// The events at hand are handled (a queued call): Qt's own idea of the
// client rectangle now, in device pixels.
struct Settle {
    QRect qt;
    int slack = 1; // Qt's figure is its logical one scaled: so many pixels of rounding either way
};
// The answer to ReadPosition.
struct PositionRead {
    std::optional<QPoint> position;
    std::optional<QMargins> frame;
};
// Qt moved or resized its widget.
struct QtGeometryChanged {};

using Fact = std::variant<Started, DesktopChanged, ManagerChanged, Configured, Reparented, Mapped, StatesChanged,
                          WmStateChanged, ExtentsChanged, FrameResized, BarrierAnswered, StandInPlaced, Focus, Pressed, ButtonDown,
                          ButtonUp, KeyUp, PointerEntered, HintsOverwritten, Destroyed, BoundExpired, NudgeDue, HoldAsked, Settle,
                          PositionRead, QtGeometryChanged>;

// Requests: what the adapter sends or does, in the order given.

// WM_NORMAL_HINTS: static gravity, no increments, and unless resizable a
// minimum and maximum of `size`.
struct WriteSizeHints {
    QSize size;
    bool resizable = false;
};
// Qt's _MOTIF_WM_HINTS less the move and resize functions.
struct WriteMotifHints {};
struct RemoveStates {
    unsigned states = 0;
};
struct AddStates {
    unsigned states = 0;
};
struct ConfigureWindow {
    QRect client;
};
// The stand-in made a normal window of fixed size with the window's Motif
// hints, before its first question.
struct PrepareStandIn {};
// _NET_REQUEST_FRAME_EXTENTS for the stand-in: the window manager answers
// in order, so the answer closes what was sent before. `number` counts them.
struct AskExtents {
    std::uint32_t number = 0;
};
// A configure request of the stand-in, off the screen at (kProbeX, y): the
// window manager carries it out in its turn.
struct PlaceStandIn {
    std::int16_t y = 0;
};
// _NET_WM_MOVERESIZE_CANCEL for the window.
struct CancelMove {};
struct StartTimer {};
struct StopTimer {};
// A short one-shot timer, far within the bound, that answers with NudgeDue;
// started again, it counts from then.
struct StartNudge {};
// Painting suspended, or resumed with a repaint of what became dirty.
struct Freeze {};
struct Release {};
// Qt's widget given the size of this client rectangle (device pixels),
// unless Qt's idea of the window is that rectangle already.
struct TakeSize {
    QRect client;
};
// Read the window's root position and its frame's margins now (a blocking
// round trip) and answer with PositionRead.
struct ReadPosition {};
// Answer with Settle once the events at hand are handled; one is enough for
// any number asked before it comes.
struct ScheduleSettle {};
// The window closed, as if the user had closed it.
struct CloseWindow {};
// What the hold decided, and about which rectangle: for the trace, which
// tells it as an account; nothing to carry out.
struct Decided {
    enum class What : std::uint8_t {
        Idle,     // not shown, or minimised
        Waiting,  // for the answer to the batch out, or (onMove) for the window manager's move to end
        Placed,   // the frame on the work area in the normal state
        Stands,   // left where the window manager keeps it
        Sending,  // the requests that follow
        Maximise, // no work area known: the window manager's maximised state asked for
        GivenUp,  // so many batches in a row, never placed or refused: it stands where it is
    };
    What what = What::Idle;
    std::optional<QRect> target; // the client rectangle that puts the frame on the work area
    bool onMove = false;
};

using Request = std::variant<WriteSizeHints, WriteMotifHints, RemoveStates, AddStates, ConfigureWindow, PrepareStandIn,
                             AskExtents, PlaceStandIn, CancelMove, StartTimer, StopTimer, StartNudge, Freeze, Release, TakeSize,
                             ReadPosition, ScheduleSettle, CloseWindow, Decided>;

// The stand-in's places are off the screen, at this x, where nothing else
// puts it.
constexpr std::int16_t kProbeX = -101;

// Where the hold stands, derived from State (never stored):
enum class Phase : std::uint8_t {
    Following, // started, not holding yet
    Asking,    // a batch of requests is out, its answer awaited
    Holding,   // nothing out: the window is placed, or stands where the window manager keeps it
    Gone,      // the window was destroyed
};

// What closes the batch that is out.
struct Batch {
    enum class ClosedBy : std::uint8_t {
        Extents, // the answer to the stand-in's AskExtents of this number
        Place,   // the stand-in's place, where the window manager leaves its question unanswered
    };
    ClosedBy closedBy = ClosedBy::Extents;
    std::uint32_t barrier = 0; // Extents: the number asked
    std::int16_t place = 0;    // Place: the y asked
    // The client rectangle the batch asked for, and (Place) whether any
    // other ConfigureNotify of the window came meanwhile.
    QRect asked;
    bool notified = false;
    // The batch's configure request came last: once the window stands where
    // asked, the rest cannot move it.
    bool endsWithConfigure = false;
    // A grab, a button or a move of the window manager's own since it was
    // sent.
    bool managerBusy = false;
    // The stand-in's first question to a window manager, alone: nothing of
    // the window's asked.
    bool firstQuestion = false;
    bool operator==(const Batch &) const = default;
};

// Everything the hold knows and has asked. Legal combinations (legal(),
// which step() asserts after every fact):
// - not started: not holding, no batch out;
// - gone: not holding, no batch, no timer, nothing due, nothing frozen;
// - a batch out: the timer runs; one closed by an answer awaits a number
//   that was asked;
// - painting frozen: holding, and the timer runs;
// - the timer runs: a batch is out, painting is frozen, or the window
//   manager's move is waited for;
// - a decision due: holding; a freeze due: a decision due too (both wait
//   for the position read);
// - the window manager's move unanswered (silentWhileMoved): no batch out;
// - buttons down: never fewer than none.
struct State {
    bool started = false;
    bool holding = false;
    bool gone = false;

    // The desktop: the primary monitor's work area; none where nothing
    // tells it (weston's Xwayland).
    std::optional<QRect> workArea;

    // The window as the X server and the window manager say.
    Window window;
    bool positionKnown = false; // the root position in window.client
    QMargins claimedExtents;               // _NET_FRAME_EXTENTS as written
    std::optional<QMargins> frameMargins;  // the frame window's around the client, as last read
    QMargins extents;                      // those planned with (see judgeExtents in hold_step.cpp)
    std::optional<QMargins> fixedExtents; // the stand-in's: the frame of a window that cannot be resized

    // The window manager.
    bool managerPresent = false;
    bool standInSilent = false;              // it leaves the stand-in's question unanswered
    bool managerAnswered = false;            // it has answered the stand-in since it took over
    bool managerHeard = false;               // it has handled a question or a place of the stand-in's since then
    bool nudging = false;                    // the nudge's timer runs
    int nudgesLeft = 0;                      // the nudges still allowed since it took over
    std::optional<std::int16_t> silenceProbe; // the stand-in's place asked right after its first question
    bool keyboardGrabbed = false;
    int buttonsDown = 0;
    bool pressedOnWindow = false; // the last press went to the window: its implicit grab is ours
    bool managerMoved = false;    // it moved the window itself since the window was last placed
    bool silentWhileMoved = false; // and left a batch unanswered: wait for a key, a button, the pointer or the bound
    // Someone other than the hold moved the window or changed its states
    // since it was last placed or refused.
    bool changedSinceSettled = false;
    // Counts what the hold has seen the window manager or the desktop do on
    // its own (see Situation::era).
    std::uint32_t era = 0;

    // The hints written.
    bool sizeHintsWritten = false;
    QSize hintsSize;
    bool hintsResizable = false;
    bool framedAsFixed = false; // the window manager has handled the hold's hints
    std::optional<std::uint32_t> resizableEra;
    bool motifHintsWritten = false;

    // Requests and their answers: one batch out at a time. Each question of
    // the stand-in's has a number: the window manager answers in order, so
    // the n-th answer closes the n-th; each place its own y, so that the
    // answer to a batch given up never closes the next.
    std::optional<Batch> batch;
    std::uint32_t barriersSent = 0;
    std::uint32_t barriersAnswered = 0;
    std::int16_t placesSent = 0;
    std::optional<Asked> lastAsked;
    Outcome lastOutcome = Outcome::Idle;
    unsigned sentInARow = 0;

    // Painting and the one timer.
    bool frozen = false;
    bool timer = false;
    bool decisionDue = false;
    bool freezeDue = false; // a calculation's hold, visible, waits for its decision to know whether to freeze

    Phase phase() const noexcept;
    bool legal() const noexcept;
    bool operator==(const State &) const = default;
};

// The nudges a window manager that took over gets before it is heard from.
constexpr int kNudges = 3;

// The stand-in's places, each its own y: so many before they come round.
constexpr std::int16_t kBarrierPlaces = 1000;

// At most this many requests come of one fact.
constexpr std::size_t kMaxRequests = 16;
struct Requests {
    std::array<Request, kMaxRequests> items{};
    std::size_t count = 0;
    const Request *begin() const noexcept { return items.data(); }
    const Request *end() const noexcept { return items.data() + count; }
    std::size_t size() const noexcept { return count; }
    void push(Request request) noexcept;
};

struct Step {
    State state;
    Requests requests;
};

// What the hold does about a fact, and where it stands afterwards.
Step step(const State &state, const Fact &fact) noexcept;

// The situation hold::decide() is given in this state.
Situation situation(const State &state) noexcept;

} // namespace hold
