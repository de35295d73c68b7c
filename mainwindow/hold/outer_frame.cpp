#include "outer_frame.h"

#include "x11_frame_hold.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

OuterFrame::OuterFrame(QWidget *window, const QRect &designed) : QObject(window), window_(window), designed_(designed)
{
    // move() places the frame's corner, also before the window is framed.
    window_->move(designed_.topLeft());
    window_->resize(designed_.size());
    window_->installEventFilter(this);

    if (X11FrameHold::available())
        return; // the X11 hold follows the screens itself
    // The work area is the primary screen's, whichever screen the window is
    // on; follow it when it changes or another screen becomes primary.
    const auto connectPrimary = [this] {
        if (QScreen *screen = QGuiApplication::primaryScreen()) {
            connect(screen, &QScreen::availableGeometryChanged, this, &OuterFrame::queueAlign, Qt::UniqueConnection);
            // Qt makes no unique connection to a lambda.
            connect(screen, &QScreen::geometryChanged, this, &OuterFrame::outputChanged, Qt::UniqueConnection);
        }
        ++waylandEra_;
        queueAlign();
    };
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, connectPrimary);
    connectPrimary();
}

OuterFrame::~OuterFrame() = default;

void OuterFrame::outputChanged() noexcept
{
    // What the compositor made of a request before says nothing of what it
    // makes of it on the output as it is now.
    ++waylandEra_;
}

void OuterFrame::holdWorkArea()
{
    holding_ = true;
    waylandAsked_.reset();
    waylandAskedInARow_ = 0;
    if (X11FrameHold::available()) {
        prepareX11();
        if (x11_)
            x11_->hold();
        return;
    }
    alignByQt();
}

bool OuterFrame::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == window_)
        windowEvent(event);
    else if (event->type() == QEvent::Expose && !x11_ && !prepareQueued_ && window_->windowHandle() == watched &&
             window_->windowHandle()->isExposed()) {
        // The hold's round trips wait until the window is on the screen:
        // nothing of them is needed for the first look, which Qt paints
        // while it handles this event, and they are done long before a
        // user's first calculation (which does them itself if not).
        prepareQueued_ = true;
        watched->removeEventFilter(this);
        QMetaObject::invokeMethod(this, &OuterFrame::prepareX11, Qt::QueuedConnection);
    }
    return false;
}

void OuterFrame::windowEvent(QEvent *event) noexcept
{
    switch (event->type()) {
    case QEvent::Show:
        if (!x11_ && !prepareQueued_ && X11FrameHold::available() && window_->windowHandle())
            window_->windowHandle()->installEventFilter(this);
        break;
    case QEvent::Move:
        applyDesignedSize();
        queueAlign();
        break;
    case QEvent::Resize:
        queueAlign();
        break;
    case QEvent::WindowStateChange:
        if (!(window_->windowState() & Qt::WindowMinimized))
            queueAlign();
        break;
    default:
        break;
    }
    if (x11_)
        x11_->windowEvent(event);
}

void OuterFrame::prepareX11() noexcept
{
    if (x11_)
        return;
    try {
        x11_ = std::make_unique<X11FrameHold>(window_);
    } catch (...) {
        return; // out of memory: the window is not held
    }
    x11_->prepare();
}

void OuterFrame::applyDesignedSize() noexcept
{
    // Frame margins are zero until the window manager has framed the
    // window; the first move with margins comes before the first paint, so
    // the designed outer size never shows as a client size.
    if (designedSizeApplied_)
        return;
    const QSize margins = window_->frameGeometry().size() - window_->geometry().size();
    if (margins.isNull())
        return;
    designedSizeApplied_ = true;
    if (!holding_)
        window_->resize(designed_.size() - margins);
}

void OuterFrame::queueAlign() noexcept
{
    if (!holding_ || x11_ || alignQueued_)
        return;
    // Queued, so that a change made by the platform lands first and the
    // snap-back answers it, once.
    alignQueued_ = true;
    QMetaObject::invokeMethod(this, &OuterFrame::alignByQt, Qt::QueuedConnection);
}

void OuterFrame::alignByQt() noexcept
{
    alignQueued_ = false;
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen || (window_->windowState() & Qt::WindowMinimized))
        return; // a minimised window comes back to the work area when restored

    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        maximizeOnWayland();
        return;
    }

    const QRect target = screen->availableGeometry();
    const bool maximized = window_->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen);
    if (!maximized && window_->frameGeometry() == target)
        return;
    if (maximized)
        window_->setWindowState(window_->windowState() & ~(Qt::WindowMaximized | Qt::WindowFullScreen));
    // geometry() is the client rectangle; the frame around it is whatever
    // the platform gives it at this moment.
    const QRect frame = window_->frameGeometry();
    const QRect client = window_->geometry();
    const QMargins margins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                           frame.bottom() - client.bottom());
    window_->setGeometry(target.marginsRemoved(margins));
}

void OuterFrame::maximizeOnWayland() noexcept
{
    // A Wayland client can neither know nor set its place, and Qt's
    // available geometry there is the whole output: the maximised state is
    // the one request that yields the compositor's own work area. What the
    // compositor refused (sway answers set_maximized of a tiled or floating
    // window with a configure that is not maximised) is not asked again
    // from the same size and state; so many asks in a row that each bring
    // another refusal, and the window stands as it is.
    hold::Situation s;
    const Qt::WindowStates states = window_->windowState();
    s.window.mapped = true;
    s.window.wmState = hold::WmState::Normal;
    s.window.states = (states & Qt::WindowMaximized ? hold::kMaximized : 0u) |
                      (states & Qt::WindowFullScreen ? unsigned(hold::kFullscreen) : 0u);
    s.window.client = QRect(QPoint(0, 0), window_->size());
    s.lastAsked = waylandAsked_;
    s.era = waylandEra_;
    const hold::Decision decision = hold::decide(s);
    if (decision.outcome == hold::Outcome::Placed)
        waylandAskedInARow_ = 0;
    if (decision.outcome != hold::Outcome::Maximize || waylandAskedInARow_ >= hold::kMaxBatchesInARow)
        return;
    waylandAsked_ = decision.asked;
    ++waylandAskedInARow_;
    window_->setWindowState((states & ~Qt::WindowFullScreen) | Qt::WindowMaximized);
}
