#pragma once

#include "desktop_watcher.h"
#include "hold_decision.h"
#include "x11_atoms.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QMargins>
#include <QObject>
#include <QRect>
#include <QTimer>

#include <xcb/xcb.h>

#include <array>
#include <memory>
#include <optional>

class QEvent;
class QWidget;

// Holds a top-level window's outer rectangle on the primary monitor's work
// area under X11, in device pixels, on Qt's own connection to the X server.
//
// Everything it knows comes from events: the desktop from DesktopWatcher;
// the window from its ConfigureNotify (the geometry, synthetic ones in root
// coordinates), MapNotify, UnmapNotify, ReparentNotify, DestroyNotify,
// FocusIn and FocusOut (the window manager's keyboard grab while it runs a
// move or resize of its own), XInput's raw button and key events on the
// root (which come whoever holds a grab: a drag by the caption ends with
// its button's release, a keyboard move with a key's), EnterNotify (the
// pointer back from a window manager's own window over the screen, at the
// end of a move it runs holding only the pointer), and PropertyNotify
// of _NET_FRAME_EXTENTS, _NET_WM_STATE, WM_STATE and the hints. Nothing is
// polled and nothing is retried on a timer; the one timer bounds the wait
// for a window manager that does not answer.
//
// Where no work area can be known (weston's Xwayland publishes none), the
// maximised state is asked for instead: the window manager's own idea of
// the room left to windows. Where the window manager keeps the window
// elsewhere (a tile), it stands there, painted, and is not asked again
// until something changes.
//
// What to ask is hold::decide()'s; this class keeps the state the decision
// needs and carries it out. The window is placed by configuring its client
// window, the client rectangle being the work area less _NET_FRAME_EXTENTS,
// with WM_NORMAL_HINTS of its own (static gravity, no resize increments, a
// minimum equal to the maximum size) and Motif hints without the move and
// resize functions, so that a window manager that honours them offers
// neither. For one batch the size is left free: where the window manager
// kept a maximised state of a window it could not resize (kwin, for a
// window maximised before the first calculation). Qt rewrites both now and
// then; they are written again when a PropertyNotify shows other contents.
//
// Nothing here throws: every handler is noexcept and allocates nothing that
// could fail unhandled (Qt's own allocations end the program themselves).
class X11FrameHold : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT

public:
    // True when the application runs on X11 (Qt's xcb platform).
    static bool available() noexcept;

    explicit X11FrameHold(QWidget *window);
    ~X11FrameHold() override;

    // Starts following the desktop and the window, and asks the window
    // manager ahead of time (_NET_REQUEST_FRAME_EXTENTS on an unmapped
    // stand-in) for the frame it gives a window that cannot be resized:
    // holding makes the window so, and the first placement can be right at
    // once. A window manager that lists the request and ignores it is known
    // as soon as it has carried out a later request of the stand-in's, so
    // that a calculation need not wait for the bound. For a shown window;
    // nothing the first paint needs.
    void prepare() noexcept;

    // Starts holding, or applies the hold again. When the window is visible
    // and not yet where it belongs, its painting is suspended until the
    // window manager has answered the requests that put it there, or for a
    // second at most.
    void hold() noexcept;

    // Qt's events for the window, to let painting resume once Qt has taken
    // the new geometry.
    void windowEvent(QEvent *event) noexcept;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) noexcept override;

private:
    // Where the hold stands.
    enum class Phase : std::uint8_t {
        Following, // prepared, not holding yet
        Asking,    // a batch of requests is out, its answer awaited
        Holding,   // nothing out: the window is placed, or stands where the window manager keeps it
    };
    // What closes the batch that is out.
    enum class Awaiting : std::uint8_t {
        Nothing,
        StandInExtents, // the answer to the stand-in's _NET_REQUEST_FRAME_EXTENTS, of the batch's number
        Configure,      // a ConfigureNotify, where the window manager has no such request or leaves it unanswered
    };

    void start() noexcept;
    void createStandIn() noexcept;
    void askFixedExtents() noexcept;
    void standInConfigured(const xcb_configure_notify_event_t *event) noexcept;
    std::uint32_t requestBarrier() noexcept;
    std::int16_t placeBarrier() noexcept;
    void handleEvent(const xcb_generic_event_t *event) noexcept;
    void handlePropertyNotify(const xcb_property_notify_event_t *event) noexcept;
    void handleConfigureNotify(const xcb_configure_notify_event_t *event) noexcept;
    void readFrameExtents() noexcept;
    void readStates() noexcept;
    void readWmState() noexcept;
    void readPosition() noexcept;
    void windowGone() noexcept;
    void selectRawInput() noexcept;
    void handleRawInput(const xcb_generic_event_t *event) noexcept;
    void managerLetGo() noexcept;
    void cancelManagerMove() noexcept;
    void batchAnswered() noexcept;
    void answerMissing() noexcept;
    void queueDecide() noexcept;
    void decideNow() noexcept;
    void send(const hold::Decision &decision) noexcept;
    void configure(const QRect &client) noexcept;
    void writeSizeHints(QSize client, bool resizable) noexcept;
    void writeMotifHints() noexcept;
    void changeStates(std::uint32_t action, unsigned states) noexcept;
    void queueRelease() noexcept;
    void releaseIfSettled() noexcept;
    void release() noexcept;
    bool qtAgrees() const noexcept;
    void takeImposedSize() noexcept;
    hold::Situation situation() const noexcept;

    QWidget *window_;
    xcb_connection_t *connection_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_window_t client_ = 0;
    xcb_window_t parent_ = 0;
    x11::Atoms atoms_;
    std::unique_ptr<DesktopWatcher> desktop_;
    bool started_ = false;
    bool holding_ = false;
    bool gone_ = false;

    // The window as the window manager and the X server say.
    hold::Window state_;
    bool positionKnown_ = false; // the root position in state_.client
    QMargins extents_;
    std::optional<QMargins> fixedExtents_; // the stand-in's
    bool framedAsFixed_ = false;           // the window manager has handled our hints
    std::array<std::uint32_t, 18> sizeHints_{};  // the WM_NORMAL_HINTS last written
    std::array<std::uint32_t, 5> motifHints_{};  // the _MOTIF_WM_HINTS last written
    bool sizeHintsWritten_ = false;
    bool sizeHintsResizable_ = false; // those last written have no size limits
    std::optional<std::uint32_t> resizableEra_; // when they were written so to end a kept maximised state
    bool motifHintsWritten_ = false;
    int ownSizeHintWrites_ = 0;  // whose notifications are still to come
    int ownMotifHintWrites_ = 0;
    bool keyboardGrabbed_ = false;
    int buttonsDown_ = 0;
    // A grab, a button or a move of the window manager's own since the batch
    // that is out was sent.
    bool busyWhileAsking_ = false;
    bool managerMoved_ = false;     // the window manager moved the window itself since it was last placed
    bool silentWhileMoved_ = false; // and left a batch unanswered: wait for a key, a button or the pointer
    // The last press went to our own window: its implicit grab is ours, and
    // the window manager sees neither the motions nor the release.
    bool pressedOnOwn_ = false;
    std::uint8_t inputOpcode_ = 0; // XInput's major opcode, 0 without it
    // Someone other than the hold moved the window or changed its states
    // since it was last placed or refused.
    bool changedSinceSettled_ = false;
    std::uint32_t era_ = 0;
    // What the desktop said when last looked at: a change of the docks or of
    // the window manager's figures opens an era.
    workarea::Desktop seenDesktop_;

    // Requests and their answers. The requests that place the window go out
    // in one batch; while the window manager is at it, nothing new is sent.
    // Each batch closed by the stand-in has a number: the window manager
    // answers in order, so the n-th answer closes the n-th batch, and an
    // answer that comes after the wait was given up counts for nothing.
    Phase phase_ = Phase::Following;
    Awaiting awaiting_ = Awaiting::Nothing;
    xcb_window_t standIn_ = 0;
    bool standInSilent_ = false; // never answered
    static constexpr std::int16_t kProbePlace = -101; // off the screen, where nothing else puts it
    std::optional<std::int16_t> silenceProbe_; // the place asked of the stand-in after its first question
    std::uint32_t barriersSent_ = 0;
    std::uint32_t barriersAnswered_ = 0;
    std::uint32_t awaitedBarrier_ = 0;
    std::optional<hold::Asked> lastAsked_;
    hold::Outcome lastOutcome_ = hold::Outcome::Idle;
    unsigned sentInARow_ = 0;
    static constexpr unsigned kMaxBatchesInARow = 16;
    bool batchEndsWithConfigure_ = false;
    QRect batchFrom_; // where a batch closed by a ConfigureNotify found the window
    // A batch closed by a ConfigureNotify: one of the place the window had
    // came, and the stand-in's request asked for after the batch tells
    // when the window manager has handled it.
    bool notifiedInBatch_ = false;
    static constexpr std::int16_t kBarrierPlaces = 1000;
    std::int16_t placesSent_ = 0;
    std::int16_t awaitedPlace_ = 0;
    bool decideQueued_ = false;

    // A window manager that announces the stand-in's request but never
    // answers it, or one that is stopped or goes away in the middle of a
    // batch, would leave the window unpainted and no longer held: a second
    // after the batch that froze the painting (or any later one) went out,
    // it counts as answered.
    static constexpr int kAnswerWait = 1000; // milliseconds
    QTimer answerWait_;
    bool frozen_ = false;
    bool releaseQueued_ = false;
};
