#pragma once

#include "desktop_watcher.h"
#include "hold_step.h"
#include "x11_atoms.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QElapsedTimer>
#include <QMargins>
#include <QObject>
#include <QRect>
#include <QTimer>

#include <xcb/xcb.h>

#include <array>
#include <memory>
#include <optional>
#include <utility>

class QEvent;
class QWidget;

// Holds a top-level window's outer rectangle on the primary monitor's work
// area under X11, in device pixels, on Qt's own connection to the X server.
//
// This class is the adapter of a protocol kept apart from any I/O: it turns
// what the X server reports into hold::step()'s facts, reading what they
// need (a property, at most two blocking round trips for an event of the
// window), and carries out the requests that come of them. Everything the
// hold decides is the step's, over one hold::State.
//
// Everything it knows comes from events: the desktop from DesktopWatcher
// (the window manager's own window among it, so that a replacement or none
// at all is known); the window from its ConfigureNotify (the geometry,
// synthetic ones in root coordinates), MapNotify, UnmapNotify,
// ReparentNotify, DestroyNotify, FocusIn and FocusOut (the window
// manager's keyboard grab while it runs a move or resize of its own),
// XInput's raw button and key events on the root (which come whoever holds
// a grab: a drag by the caption ends with its button's release, a keyboard
// move with a key's), EnterNotify (the pointer back from a window manager's
// own window over the screen, at the end of a move it runs holding only
// the pointer), and PropertyNotify of _NET_FRAME_EXTENTS, _NET_WM_STATE,
// WM_STATE and the hints. Nothing is polled and nothing is retried on a
// timer; the one timer bounds the wait for a window manager that does not
// answer. Every value another client wrote is cut to what the screen can
// mean, and a synthetic ConfigureNotify, which any client can send, gives
// Qt no size the server has not.
//
// Where no work area can be known (weston's Xwayland publishes none), the
// maximised state is asked for instead: the window manager's own idea of
// the room left to windows; with no window manager at all the work area is
// the monitor less the docks' struts. Where the window manager keeps the
// window elsewhere (a tile), it stands there, painted, and is not asked
// again until something changes.
//
// The paint that ends a freeze is followed by a word with the window
// manager and, once it has answered, by the window drawn once more: a
// compositing window manager (mutter, muffin) can miss the first one (see
// askAfterPaint()).
//
// The window is placed by configuring its client window, the client
// rectangle being the work area less _NET_FRAME_EXTENTS, with
// WM_NORMAL_HINTS of its own (static gravity, no resize increments, a
// minimum equal to the maximum size) and Motif hints without the move and
// resize functions, so that a window manager that honours them offers
// neither. For one batch the size is left free: where the window manager
// kept a maximised state of a window it could not resize (kwin, for a
// window maximised before the first calculation). Qt rewrites both now and
// then; they are written again when a PropertyNotify shows other contents.
// With the logging category fretboard.hold on, every fact and request is
// written as a line of a trace (hold_trace.h).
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

protected:
    bool event(QEvent *event) noexcept override;

private:
    void start() noexcept;
    void createStandIn() noexcept;
    void selectRawInput() noexcept;
    // Steps the hold with a fact and carries out what it asks.
    void feed(const hold::Fact &fact) noexcept;
    void carryOut(const hold::Request &request) noexcept;
    // True for an event Qt must not see.
    bool handleEvent(xcb_generic_event_t *event) noexcept;
    void handlePropertyNotify(const xcb_property_notify_event_t *event) noexcept;
    void handleConfigureNotify(xcb_configure_notify_event_t *event) noexcept;
    void handleRawInput(const xcb_generic_event_t *event) noexcept;
    void desktopMayHaveChanged() noexcept;
    bool listsExtentsRequest() noexcept;
    QMargins readFrameExtents(xcb_window_t window) noexcept;
    unsigned readStates() noexcept;
    hold::WmState readWmState() noexcept;
    std::optional<QSize> readSize() noexcept;
    // The client's root position and its frame window's margins around it,
    // asked for at once and read later, so that they share a round trip
    // (the caller counts it).
    struct PlaceCookies {
        xcb_translate_coordinates_cookie_t origin{};
        xcb_get_geometry_cookie_t frame{};
        xcb_get_geometry_cookie_t size{}; // the client's own, as the server has it now
        bool framed = false;
    };
    PlaceCookies askPlace() noexcept;
    std::pair<std::optional<QPoint>, std::optional<QMargins>> readPlace(const PlaceCookies &cookies) noexcept;
    std::pair<std::optional<QPoint>, std::optional<QMargins>> findFrame() noexcept;
    void readQtMotifHints() noexcept;
    void configure(const QRect &client) noexcept;
    void writeSizeHints(QSize size, bool resizable) noexcept;
    void writeMotifHints() noexcept;
    void changeStates(std::uint32_t action, unsigned states) noexcept;
    void askStandInExtents() noexcept;
    void placeStandIn(std::int16_t y) noexcept;
    void prepareStandIn() noexcept;
    void cancelManagerMove() noexcept;
    void scheduleSettle() noexcept;
    void settle() noexcept;
    QRect qtClient() const noexcept;
    bool qtAgrees(const QRect &client) const noexcept;
    void takeSize(const QRect &client) noexcept;
    void freeze() noexcept;
    void release() noexcept;
    void askAfterPaint() noexcept;
    void drawAgain() noexcept;

    QWidget *window_;
    xcb_connection_t *connection_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_window_t client_ = 0;
    xcb_window_t parent_ = 0; // a real ConfigureNotify is relative to it
    // The client's top-level window below the root: the window manager's
    // frame, which any decoration lies within, or the client itself.
    xcb_window_t topLevel_ = 0;
    QSize frameSize_; // its outer size, as last read or told
    QSize realSize_;          // the window's size, as the server gave it
    x11::Atoms atoms_;
    std::unique_ptr<DesktopWatcher> desktop_;
    // What the desktop said when last told to the hold.
    workarea::Desktop seenDesktop_;
    std::uint8_t inputOpcode_ = 0; // XInput's major opcode, 0 without it
    xcb_window_t standIn_ = 0;

    // Everything the hold knows and has asked (hold_step.h).
    hold::State state_;

    // Qt's _MOTIF_WM_HINTS, from which the hold's are made, and the number
    // of notifications of the hints still to come of our own writes: any
    // other is Qt's.
    std::array<std::uint32_t, 5> motifHints_{};
    int ownSizeHintWrites_ = 0;
    int ownMotifHintWrites_ = 0;

    // A window manager that announces the stand-in's request but never
    // answers it, or one that is stopped or goes away in the middle of a
    // batch, would leave the window unpainted and no longer held: a second
    // after the batch that froze the painting (or any later one) went out,
    // it counts as answered.
    static constexpr int kAnswerWait = 1000; // milliseconds
    QTimer answerWait_;
    // A window manager that has handled nothing of ours since it took over
    // is nudged this soon after a batch (hold_step.cpp, nudgeUnlessHeard).
    static constexpr int kNudge = 100; // milliseconds
    QTimer nudge_;
    QElapsedTimer clock_; // the trace's times

    bool settleQueued_ = false;

    // A compositing window manager can miss the paint that ends a freeze
    // (release()): where the window manager put the stand-in last to say
    // it has caught up with that paint, and whether that answer is awaited.
    std::int16_t paintProbeX_ = 0;
    bool paintProbeAwaited_ = false;
    xcb_gcontext_t copyContext_ = 0;
};
