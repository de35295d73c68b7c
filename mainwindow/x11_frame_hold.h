#pragma once

#include "work_area.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QMargins>
#include <QObject>
#include <QRect>
#include <QTimer>

#include <xcb/xcb.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QEvent;
class QWidget;

// Holds a top-level window's outer rectangle on the primary monitor's work
// area under X11, in device pixels, on Qt's own connection to the X server.
//
// Everything it knows comes from the X server and the window manager, and
// each change is an event: PropertyNotify of _NET_WORKAREA,
// _NET_CURRENT_DESKTOP, _GTK_WORKAREAS_D<n> and _NET_CLIENT_LIST on the root,
// of _NET_WM_STRUT(_PARTIAL) on every managed window, of _NET_FRAME_EXTENTS,
// _NET_WM_STATE, WM_STATE and WM_NORMAL_HINTS on the window itself;
// ConfigureNotify, MapNotify of the window; RandR's notifications and Qt's
// screen signals for the monitors. Nothing is polled and nothing is retried
// on a timer; the one timer is a bound on waiting for a window manager that
// does not answer.
//
// The window is placed by configuring its client window in native pixels,
// the client rectangle being the work area less _NET_FRAME_EXTENTS, with
// WM_NORMAL_HINTS of its own: static gravity, no resize increments, and a
// minimum equal to the maximum size, so that a window manager that honours
// them offers no resizing; and with Motif hints without the move and resize
// functions, so that it offers no moving either. Qt rewrites both now and
// then; they are written again when a PropertyNotify shows other contents.
class X11FrameHold : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT

public:
    // True when the application runs on X11 (Qt's xcb platform).
    static bool available();

    explicit X11FrameHold(QWidget *window);
    ~X11FrameHold() override;

    // Starts following the desktop, and asks the window manager ahead of
    // time (_NET_REQUEST_FRAME_EXTENTS on an unmapped stand-in) for the frame
    // it gives a window that cannot be resized: holding makes the window so,
    // and the first placement can then be right at once. For a shown window.
    void prepare();

    // Starts holding, or applies the hold again. When the window is visible
    // and not yet where it belongs, its painting is suspended until the
    // window manager has answered the requests that put it there.
    void hold();

    // Qt's events for the window, to let painting resume once Qt has taken
    // the new geometry.
    void windowEvent(QEvent *event);

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    struct Atoms;

    void handleEvent(const xcb_generic_event_t *event);
    void start();
    void askFixedExtents();
    void selectEvents(xcb_window_t window, std::uint32_t mask);
    std::vector<std::uint32_t> readCardinals(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) const;
    void readMonitors();
    void readWorkAreas();
    void readCurrentDesktop();
    void readMonitorWorkAreas();
    void readClientList();
    void readStrut(xcb_window_t window);
    void readFrameExtents();
    void readState();
    void readClientRect();
    bool handlePropertyNotify(const xcb_property_notify_event_t *event);
    void handleConfigureNotify();
    void assertSizeHints(QSize client);
    void assertMotifHints();
    void removeStates(const std::vector<xcb_atom_t> &states);
    void requestBarrier();
    void answerMissing();
    void batchHandled();
    std::vector<xcb_atom_t> clearStates() const;
    QRect targetClient() const;
    void apply();
    void settle();
    void queueRelease();
    void release();
    void releaseIfSettled();

    QWidget *window_;
    xcb_connection_t *connection_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_window_t client_ = 0;
    std::unique_ptr<Atoms> atoms_;
    std::uint8_t randrFirstEvent_ = 0;
    bool randrPresent_ = false;
    bool started_ = false;
    bool holding_ = false;

    // What the desktop says.
    workarea::Desktop desktop_;
    std::vector<std::uint32_t> workAreas_; // _NET_WORKAREA, four per desktop
    std::uint32_t currentDesktop_ = 0;
    xcb_atom_t monitorWorkAreasAtom_ = 0; // _GTK_WORKAREAS_D<current>
    std::map<xcb_window_t, workarea::Strut> struts_;
    std::set<xcb_window_t> clients_;

    // What the window manager says about the window.
    QMargins extents_;
    xcb_window_t standIn_ = 0;
    std::optional<QMargins> fixedExtents_; // the stand-in's
    bool framedAsFixed_ = false; // the window manager has handled our hints
    std::set<xcb_atom_t> states_;
    bool iconic_ = false;
    bool mapped_ = false;
    QRect clientRect_; // in root coordinates
    std::vector<std::uint32_t> sizeHints_; // the WM_NORMAL_HINTS last written
    std::vector<std::uint32_t> motifHints_; // the _MOTIF_WM_HINTS last written

    // Requests and their answers. The requests that place the window go out
    // in one batch; while the window manager is at it, nothing new is sent.
    // Its end is the answer to the stand-in's _NET_REQUEST_FRAME_EXTENTS, or
    // where the window manager has none, the ConfigureNotify that answers the
    // configure request. A batch is never sent twice from the same
    // situation: what the window manager made of it stands until something
    // changes.
    struct Attempt {
        QRect client;
        QRect from;
        std::set<xcb_atom_t> states;
        bool operator==(const Attempt &) const = default;
    };
    //
    // A window manager that announces the stand-in's request but never
    // answers it, or one that goes away in the middle of a batch, would leave
    // the window unpainted and no longer held: after answerWait_ the batch
    // counts as answered.
    static constexpr int kAnswerWait = 1000; // milliseconds
    QTimer answerWait_;
    int barriersInFlight_ = 0;
    int requestsInFlight_ = 0;
    std::optional<Attempt> lastAttempt_;
    bool batchMovesAfterConfigure_ = false;
    bool settled_ = true; // the last batch is answered and nothing is left to ask
    bool frozen_ = false;
    bool releaseQueued_ = false;
};
