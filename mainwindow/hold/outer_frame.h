#pragma once

#include "hold_decision.h"

#include <QObject>
#include <QRect>

#include <cstdint>
#include <memory>
#include <optional>

class QWidget;
class X11FrameHold;

// The outer rectangle of a top-level window, frame and caption included.
// At start-up it is put where it was designed; from holdWorkArea() on it is
// held on the primary monitor's work area in the normal state, whatever the
// user, the window manager or the desktop does.
//
// On X11 the hold is driven by the window manager's and the X server's
// events and works in device pixels (X11FrameHold); on Wayland, where a
// client can neither know nor set its place, it is the maximised state,
// asked once in each situation as hold::decide() says, so that a
// compositor that refuses it (sway) is not asked round and round;
// elsewhere (offscreen) Qt's geometry, state and screen signals.
//
// Its handlers cannot throw: nothing the window manager or the desktop does
// can bring up the error box, which belongs to the user's own actions.
class OuterFrame : public QObject {
    Q_OBJECT

public:
    // `designed` is the outer rectangle in logical pixels. The window is
    // moved there at once; its outer size becomes a client size once the
    // window manager has framed the window.
    OuterFrame(QWidget *window, const QRect &designed);
    ~OuterFrame() override;

    // Puts the outer rectangle on the primary monitor's work area in the
    // normal state, and keeps it there from now on. On X11 nothing is painted
    // between the window's look before the call and its look on the work
    // area: painting waits until the window manager has placed the window.
    // A minimised window comes back to the work area when it is restored.
    void holdWorkArea();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void windowEvent(QEvent *event) noexcept;
    void prepareX11() noexcept;
    void applyDesignedSize() noexcept;
    void queueAlign() noexcept;
    void outputChanged() noexcept;
    void alignByQt() noexcept;
    void maximizeOnWayland() noexcept;

    QWidget *window_;
    QRect designed_;
    // On Wayland: what was asked last, from where, and how often in a row
    // without the compositor granting it (hold::decide's terms).
    std::optional<hold::Asked> waylandAsked_;
    std::uint32_t waylandEra_ = 0;
    unsigned waylandAskedInARow_ = 0;
    bool designedSizeApplied_ = false;
    bool holding_ = false;
    bool alignQueued_ = false;
    bool prepareQueued_ = false;
    std::unique_ptr<X11FrameHold> x11_;
};
