#include "x11_frame_hold.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QWidget>

#include <xcb/xinput.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

namespace {

// ICCCM's WM_SIZE_HINTS: flags, four obsolete fields, then the sizes.
enum : std::uint32_t {
    kPMinSize = 1 << 4,
    kPMaxSize = 1 << 5,
    kPWinGravity = 1 << 9,
};
constexpr std::uint32_t kStaticGravity = 10;

// EWMH's _NET_WM_STATE actions and the source of a request.
constexpr std::uint32_t kStateRemove = 0;
constexpr std::uint32_t kStateAdd = 1;
constexpr std::uint32_t kSourceApplication = 1;
constexpr std::uint32_t kMoveResizeCancel = 11;

// WM_STATE's values.
constexpr std::uint32_t kWithdrawnState = 0, kNormalState = 1, kIconicState = 3;

// The modes of FocusIn and FocusOut.
constexpr std::uint8_t kNotifyGrab = 1, kNotifyUngrab = 2, kNotifyWhileGrabbed = 3;
constexpr std::uint8_t kNotifyInferior = 2; // a detail

// Motif's functions.
constexpr std::uint32_t kMwmHintsFunctions = 1 << 0;
constexpr std::uint32_t kMwmAll = 1 << 0, kMwmResize = 1 << 1, kMwmMove = 1 << 2, kMwmMinimize = 1 << 3,
                        kMwmMaximize = 1 << 4, kMwmClose = 1 << 5;

// A cardinal another client wrote, cut to 0..limit.
int upTo(std::uint32_t value, int limit) noexcept
{
    return static_cast<int>(std::min<std::int64_t>(value, std::max(limit, 0)));
}

} // namespace

bool X11FrameHold::available() noexcept
{
    // The offscreen platform answers for the interface too, without a
    // connection of its own.
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 && x11->connection();
}

X11FrameHold::X11FrameHold(QWidget *window) : window_(window)
{
    // The one wait that is not an event: how long a window manager may take
    // to answer before it is taken not to. Openbox answers within a few
    // milliseconds, a loaded machine within some hundreds.
    answerWait_.setSingleShot(true);
    answerWait_.setInterval(kAnswerWait);
    connect(&answerWait_, &QTimer::timeout, this, &X11FrameHold::answerMissing);
    connection_ = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11FrameHold::~X11FrameHold()
{
    QCoreApplication::instance()->removeNativeEventFilter(this);
    if (standIn_)
        xcb_destroy_window(connection_, standIn_);
    if (frozen_)
        window_->setUpdatesEnabled(true);
}

void X11FrameHold::prepare() noexcept
{
    if (!started_)
        start();
}

void X11FrameHold::start() noexcept
{
    started_ = true;
    client_ = static_cast<xcb_window_t>(window_->winId());
    const auto treeCookie = xcb_query_tree(connection_, client_);
    atoms_.intern(connection_); // waits for the tree too
    if (const x11::Reply<xcb_query_tree_reply_t> tree{xcb_query_tree_reply(connection_, treeCookie, nullptr)}) {
        root_ = tree->root;
        parent_ = tree->parent;
    }
    try {
        desktop_ = std::make_unique<DesktopWatcher>(connection_, root_, atoms_);
    } catch (...) {
        started_ = false; // out of memory: no hold
        return;
    }
    connect(desktop_.get(), &DesktopWatcher::changed, this, &X11FrameHold::queueDecide);

    // What the window is now, in one round trip.
    const auto attributesCookie = xcb_get_window_attributes(connection_, client_);
    const auto geometryCookie = xcb_get_geometry(connection_, client_);
    const auto originCookie = xcb_translate_coordinates(connection_, client_, root_, 0, 0);
    x11::PropertyRead supported(connection_, root_, atoms_[x11::Atom::NetSupported], XCB_ATOM_ATOM);
    x11::PropertyRead motif(connection_, client_, atoms_[x11::Atom::MotifWmHints], atoms_[x11::Atom::MotifWmHints]);
    x11::countRoundTrip();
    if (const x11::Reply<xcb_get_window_attributes_reply_t> attributes{
            xcb_get_window_attributes_reply(connection_, attributesCookie, nullptr)}) {
        state_.mapped = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        // Qt's connection has chosen events on its window already: ours are
        // added to them.
        const std::uint32_t wanted = attributes->your_event_mask | XCB_EVENT_MASK_PROPERTY_CHANGE |
                                     XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_FOCUS_CHANGE;
        if (wanted != attributes->your_event_mask)
            xcb_change_window_attributes(connection_, client_, XCB_CW_EVENT_MASK, &wanted);
    }
    const x11::Reply<xcb_get_geometry_reply_t> geometry{xcb_get_geometry_reply(connection_, geometryCookie, nullptr)};
    const x11::Reply<xcb_translate_coordinates_reply_t> origin{
        xcb_translate_coordinates_reply(connection_, originCookie, nullptr)};
    if (geometry && origin) {
        state_.client = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
        positionKnown_ = true;
    }
    std::array<std::uint32_t, 256> supportedAtoms{};
    const std::size_t supportedCount = supported.read(supportedAtoms);
    const std::size_t motifCount = motif.read(motifHints_);
    std::fill(motifHints_.begin() + static_cast<std::ptrdiff_t>(motifCount), motifHints_.end(), 0);

    desktop_->start();
    seenDesktop_ = desktop_->desktop();
    selectRawInput();
    readFrameExtents();
    readStates();
    readWmState();

    const auto end = supportedAtoms.begin() + static_cast<std::ptrdiff_t>(supportedCount);
    createStandIn();
    if (std::find(supportedAtoms.begin(), end, atoms_[x11::Atom::NetRequestFrameExtents]) != end)
        askFixedExtents();
    else
        standInSilent_ = true;
    xcb_flush(connection_);
}

void X11FrameHold::selectRawInput() noexcept
{
    // Qt has agreed on XInput 2.2 on its connection already, from which on
    // raw events reach every client that selects them on the root, grabs
    // or not. Nothing is asked of the server but the selection.
    const xcb_query_extension_reply_t *input = xcb_get_extension_data(connection_, &xcb_input_id);
    if (!input || !input->present)
        return;
    inputOpcode_ = input->major_opcode;
    struct {
        xcb_input_event_mask_t head;
        std::uint32_t mask;
    } selection{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
                XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE |
                    XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE};
    xcb_input_xi_select_events(connection_, root_, 1, &selection.head);
}

void X11FrameHold::createStandIn() noexcept
{
    // An unmapped window of our own that stays: asking the window manager
    // something about it is how we learn that it has handled everything we
    // sent before.
    standIn_ = xcb_generate_id(connection_);
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, standIn_, root_, 0, 0, 100, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
}

void X11FrameHold::askFixedExtents() noexcept
{
    // The stand-in with what decides the frame: a normal window, our
    // window's Motif hints, a minimum equal to the maximum size.
    std::array<std::uint32_t, 18> hints{};
    hints[0] = kPMinSize | kPMaxSize;
    hints[5] = hints[7] = hints[6] = hints[8] = 100;
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, standIn_, XCB_ATOM_WM_NORMAL_HINTS,
                        XCB_ATOM_WM_SIZE_HINTS, 32, hints.size(), hints.data());
    const xcb_atom_t normal = atoms_[x11::Atom::NetWmWindowTypeNormal];
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, standIn_, atoms_[x11::Atom::NetWmWindowType],
                        XCB_ATOM_ATOM, 32, 1, &normal);
    if (motifHints_[0] != 0) {
        const xcb_atom_t motif = atoms_[x11::Atom::MotifWmHints];
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, standIn_, motif, motif, 32, motifHints_.size(),
                            motifHints_.data());
    }
    // The first answer is awaited like a batch's: a calculation before it
    // comes waits for the frame it brings.
    awaitedBarrier_ = requestBarrier();
    awaiting_ = Awaiting::StandInExtents;
    phase_ = Phase::Asking;
    // Some window managers announce the request and never answer it
    // (fluxbox). Every one carries out a configure request of a window it
    // does not manage, in its turn: the stand-in's ConfigureNotify for it,
    // come before any answer, says the question was passed over, and
    // nothing waits for the bound. It is told from others by the place
    // asked for, which no one else gives the stand-in (openbox configures
    // it where it stands while answering).
    silenceProbe_ = placeBarrier();
}

void X11FrameHold::standInConfigured(const xcb_configure_notify_event_t *event) noexcept
{
    if (awaiting_ == Awaiting::Configure && notifiedInBatch_ && event->x == kProbePlace &&
        event->y == awaitedPlace_) {
        // The window manager has handled the batch's configure request, and
        // all it said of it was the place the window already has: no.
        batchAnswered();
        return;
    }
    if (!silenceProbe_ || event->x != kProbePlace || event->y != *silenceProbe_)
        return;
    silenceProbe_.reset();
    if (barriersAnswered_ > 0 || awaiting_ != Awaiting::StandInExtents)
        return;
    // What the window manager does about a later request has reached us,
    // and no extents before it: it leaves the question unanswered. Go on as
    // the bound would, without waiting for it; an answer that still comes
    // counts as late, and the window's own extents serve meanwhile.
    standInSilent_ = true;
    awaiting_ = Awaiting::Nothing;
    if (!frozen_)
        answerWait_.stop();
    phase_ = holding_ ? Phase::Holding : Phase::Following;
    decideNow();
}

std::int16_t X11FrameHold::placeBarrier() noexcept
{
    // The window manager carries out a configure request of a window it
    // does not manage in its turn, like everything else: the stand-in's
    // ConfigureNotify for it comes after all it did about our earlier
    // requests. Each its own place off the screen, so that the answer to a
    // batch given up never closes the next one.
    placesSent_ = static_cast<std::int16_t>(placesSent_ % kBarrierPlaces + 1);
    const std::int16_t y = static_cast<std::int16_t>(kProbePlace - placesSent_);
    const std::uint32_t place[] = {static_cast<std::uint32_t>(kProbePlace), static_cast<std::uint32_t>(y)};
    xcb_configure_window(connection_, standIn_, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, place);
    if (!answerWait_.isActive())
        answerWait_.start();
    return y;
}

std::uint32_t X11FrameHold::requestBarrier() noexcept
{
    // The window manager handles its events in order, and answers this one
    // by writing _NET_FRAME_EXTENTS on the stand-in: once that arrives, all
    // it did about our earlier requests has reached us before it.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = standIn_;
    message.type = atoms_[x11::Atom::NetRequestFrameExtents];
    xcb_send_event(connection_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&message));
    if (!answerWait_.isActive())
        answerWait_.start();
    return ++barriersSent_;
}

void X11FrameHold::hold() noexcept
{
    if (!started_)
        start();
    if (!started_)
        return;
    holding_ = true;
    lastAsked_.reset();
    sentInARow_ = 0;
    // What moved the window before is in the decision made now: the end of
    // a move or resize that comes later (the release of the Enter that
    // calculated) has nothing new to ask about.
    changedSinceSettled_ = false;
    if (!positionKnown_)
        readPosition();
    const hold::Decision decision = hold::decide(situation());
    const bool moves = decision.outcome == hold::Outcome::Send || decision.outcome == hold::Outcome::Maximize ||
                       (phase_ == Phase::Asking && decision.outcome != hold::Outcome::Placed &&
                        decision.outcome != hold::Outcome::Idle);
    if (window_->isVisible() && !frozen_ && moves) {
        // From the look before to the look on the work area nothing in
        // between may show: no painting until the window manager has handled
        // the requests that place the window, or a second has passed.
        frozen_ = true;
        window_->setUpdatesEnabled(false);
        if (!answerWait_.isActive())
            answerWait_.start(); // a wait already under way counts from its start
    }
    if (phase_ != Phase::Asking)
        phase_ = Phase::Holding;
    decideNow();
}

hold::Situation X11FrameHold::situation() const noexcept
{
    hold::Situation s;
    s.workArea = desktop_->workArea();
    // Until the window manager has seen our hints, its frame is the one of a
    // resizable window; the one it will give is the stand-in's.
    s.frame = !framedAsFixed_ && fixedExtents_ ? *fixedExtents_ : extents_;
    s.window = state_;
    s.lastAsked = lastAsked_;
    s.era = era_;
    s.managerBusy = keyboardGrabbed_ || buttonsDown_ > 0 || silentWhileMoved_;
    s.resizable = sizeHintsResizable_;
    s.resizableEra = resizableEra_;
    return s;
}

bool X11FrameHold::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) noexcept
{
    if (!started_ || eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if (!gone_)
        handleEvent(event);
    // Qt handles every event as usual, except those it never asked for.
    return desktop_->onlyOurs(event);
}

void X11FrameHold::handleEvent(const xcb_generic_event_t *event) noexcept
{
    if (desktop_->handleEvent(event)) {
        // A window manager that left the window where it was asked from
        // (openbox off the top of the screen on a strut of 2^31) answers
        // differently once the docks or its own figures change, even where
        // the work area this program makes of them is the same: ask again.
        // Only the desktop's own changes count, never the window's, so no
        // request of the hold's can open an era of its own.
        if (!(desktop_->desktop() == seenDesktop_)) {
            seenDesktop_ = desktop_->desktop();
            ++era_;
        }
        queueDecide();
    }
    const std::uint8_t type = event->response_type & 0x7f;
    switch (type) {
    case XCB_PROPERTY_NOTIFY:
        handlePropertyNotify(reinterpret_cast<const xcb_property_notify_event_t *>(event));
        break;
    case XCB_CONFIGURE_NOTIFY: {
        const auto *configure = reinterpret_cast<const xcb_configure_notify_event_t *>(event);
        if (configure->window == client_ && configure->event == client_)
            handleConfigureNotify(configure);
        else if (standIn_ && configure->window == standIn_ && configure->event == standIn_)
            standInConfigured(configure);
        break;
    }
    case XCB_MAP_NOTIFY:
    case XCB_UNMAP_NOTIFY: {
        const auto *map = reinterpret_cast<const xcb_map_notify_event_t *>(event);
        if (map->window == client_ && map->event == client_) {
            state_.mapped = type == XCB_MAP_NOTIFY;
            ++era_;
            queueDecide();
        }
        break;
    }
    case XCB_REPARENT_NOTIFY: {
        const auto *reparent = reinterpret_cast<const xcb_reparent_notify_event_t *>(event);
        if (reparent->window == client_ && reparent->event == client_) {
            // Framed anew: the window's root position moved with its frame.
            parent_ = reparent->parent;
            positionKnown_ = parent_ == root_;
            if (positionKnown_)
                state_.client.moveTo(reparent->x, reparent->y);
            queueDecide();
        }
        break;
    }
    case XCB_DESTROY_NOTIFY:
        if (reinterpret_cast<const xcb_destroy_notify_event_t *>(event)->window == client_)
            windowGone();
        break;
    case XCB_FOCUS_IN:
    case XCB_FOCUS_OUT: {
        // A window manager grabs the keyboard while it moves or resizes a
        // window itself, and some ignore what is asked meanwhile: wait for
        // it to let go, then decide afresh.
        const auto *focus = reinterpret_cast<const xcb_focus_in_event_t *>(event);
        if (focus->event != client_)
            break;
        if (type == XCB_FOCUS_OUT && focus->mode == kNotifyGrab) {
            keyboardGrabbed_ = true;
            busyWhileAsking_ |= phase_ == Phase::Asking;
        } else if (focus->mode == kNotifyUngrab && keyboardGrabbed_) {
            keyboardGrabbed_ = false;
            managerLetGo();
        } else if (focus->mode == kNotifyWhileGrabbed && focus->detail != kNotifyInferior) {
            // The focus moved in the middle of a grab, and the grab's end is
            // told only to the window that has the focus then. fvwm 2.7
            // shades a window from its menu by moving the focus to the frame
            // and never gives it back: waiting for an end that never comes
            // here would leave the window rolled up.
            if (type == XCB_FOCUS_IN) {
                keyboardGrabbed_ = true;
            } else if (keyboardGrabbed_) {
                keyboardGrabbed_ = false;
                managerLetGo();
            }
        }
        break;
    }
    case XCB_GE_GENERIC:
        handleRawInput(event);
        break;
    case XCB_ENTER_NOTIFY:
        // kwin runs a move asked for by _NET_WM_MOVERESIZE holding only the
        // pointer, on a window of its own over the whole screen: the pointer
        // comes back into ours when the move ends.
        if (reinterpret_cast<const xcb_enter_notify_event_t *>(event)->event == client_)
            managerLetGo();
        break;
    case XCB_BUTTON_PRESS:
        pressedOnOwn_ = reinterpret_cast<const xcb_button_press_event_t *>(event)->event == client_;
        break;
    default:
        break;
    }
}

void X11FrameHold::handleRawInput(const xcb_generic_event_t *event) noexcept
{
    const auto *generic = reinterpret_cast<const xcb_ge_generic_event_t *>(event);
    if (!inputOpcode_ || generic->extension != inputOpcode_)
        return;
    switch (generic->event_type) {
    case XCB_INPUT_BUTTON_PRESS:
        // Qt's own, on the window it selected them on.
        pressedOnOwn_ = reinterpret_cast<const xcb_input_button_press_event_t *>(event)->event == client_;
        break;
    case XCB_INPUT_RAW_BUTTON_PRESS:
        ++buttonsDown_;
        busyWhileAsking_ |= phase_ == Phase::Asking;
        break;
    case XCB_INPUT_RAW_BUTTON_RELEASE:
        // A drag by the caption or the frame ends here, whoever grabbed the
        // pointer for it.
        buttonsDown_ = std::max(buttonsDown_ - 1, 0);
        if (buttonsDown_ == 0) {
            if (pressedOnOwn_ && keyboardGrabbed_)
                cancelManagerMove();
            pressedOnOwn_ = false;
            managerLetGo();
        }
        break;
    case XCB_INPUT_RAW_KEY_RELEASE:
        // A keyboard move ends with a key (Return, Escape).
        if (buttonsDown_ == 0)
            managerLetGo();
        break;
    default:
        break;
    }
}

void X11FrameHold::cancelManagerMove() noexcept
{
    // A _NET_WM_MOVERESIZE sent for our window while the button was held
    // over it: the implicit grab on our window kept kwin from grabbing the
    // pointer, so it moves the window holding only the keyboard and never
    // sees the release that would end the move; meanwhile it ignores every
    // configure request. The release ends it here: a cancel puts the window
    // back where the move began, and kwin lets go of the keyboard.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = client_;
    message.type = atoms_[x11::Atom::NetWmMoveResize];
    message.data.data32[2] = kMoveResizeCancel;
    message.data.data32[4] = kSourceApplication;
    xcb_send_event(connection_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(connection_);
}

void X11FrameHold::managerLetGo() noexcept
{
    // What was asked while the window manager moved the window may have
    // been ignored: ask again, once, if the window was moved meanwhile.
    const bool silent = silentWhileMoved_;
    silentWhileMoved_ = false;
    if (!changedSinceSettled_ && !silent)
        return;
    ++era_;
    sentInARow_ = 0; // a move of many steps is not a loop
    // kwin answers no configure request made during a move of its own: a
    // batch still waiting for that answer is given up, not waited for. One
    // sent while nothing of the kind ran (the release of the Enter that
    // calculated) is answered: given up, its answer would close the next.
    if (phase_ == Phase::Asking && awaiting_ == Awaiting::Configure && busyWhileAsking_) {
        awaiting_ = Awaiting::Nothing;
        phase_ = Phase::Holding;
        if (!frozen_)
            answerWait_.stop();
    }
    queueDecide();
}

void X11FrameHold::handlePropertyNotify(const xcb_property_notify_event_t *event) noexcept
{
    const xcb_atom_t atom = event->atom;
    if (standIn_ && event->window == standIn_ && atom == atoms_[x11::Atom::NetFrameExtents]) {
        ++barriersAnswered_;
        standInSilent_ = false; // late, perhaps, but it answers
        if (!fixedExtents_) {
            std::array<std::uint32_t, 4> value{};
            x11::PropertyRead read(connection_, standIn_, atom, XCB_ATOM_CARDINAL);
            x11::countRoundTrip();
            if (read.read(value) == value.size()) {
                const QSize root = desktop_->desktop().root;
                fixedExtents_ = QMargins(upTo(value[0], root.width()), upTo(value[2], root.height()),
                                         upTo(value[1], root.width()), upTo(value[3], root.height()));
            }
        }
        if (awaiting_ == Awaiting::StandInExtents && barriersAnswered_ >= awaitedBarrier_)
            batchAnswered();
        return;
    }
    if (event->window != client_)
        return;
    if (atom == atoms_[x11::Atom::NetFrameExtents]) {
        if (event->state == XCB_PROPERTY_DELETE)
            extents_ = QMargins();
        else
            readFrameExtents();
        queueDecide();
    } else if (atom == atoms_[x11::Atom::NetWmState]) {
        if (event->state == XCB_PROPERTY_DELETE) {
            era_ += state_.states != 0;
            state_.states = 0;
        } else {
            readStates();
        }
        queueDecide();
    } else if (atom == atoms_[x11::Atom::WmState]) {
        readWmState();
        queueDecide();
    } else if (atom == XCB_ATOM_WM_NORMAL_HINTS && sizeHintsWritten_) {
        // Qt writes its own hints on some of its geometry calls; ours stand
        // while the window is held. Every write brings one notification:
        // the one of our own write ends the exchange.
        if (ownSizeHintWrites_ > 0) {
            --ownSizeHintWrites_;
        } else {
            ++ownSizeHintWrites_;
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, client_, XCB_ATOM_WM_NORMAL_HINTS,
                                XCB_ATOM_WM_SIZE_HINTS, 32, sizeHints_.size(), sizeHints_.data());
            xcb_flush(connection_);
        }
    } else if (atom == atoms_[x11::Atom::MotifWmHints] && motifHintsWritten_) {
        // The same for the Motif hints, which Qt rewrites whenever the
        // window's flags change: its new ones, less moving and resizing.
        if (ownMotifHintWrites_ > 0) {
            --ownMotifHintWrites_;
        } else {
            x11::PropertyRead read(connection_, client_, atom, atom);
            x11::countRoundTrip();
            const std::size_t count = read.read(motifHints_);
            std::fill(motifHints_.begin() + static_cast<std::ptrdiff_t>(count), motifHints_.end(), 0);
            motifHintsWritten_ = false;
            writeMotifHints();
            xcb_flush(connection_);
        }
    }
}

void X11FrameHold::handleConfigureNotify(const xcb_configure_notify_event_t *event) noexcept
{
    const QRect before = state_.client;
    const bool knownBefore = positionKnown_;
    state_.client.setSize(QSize(event->width, event->height));
    if ((event->response_type & 0x80) || parent_ == root_) {
        // A synthetic one is the window manager's, in root coordinates
        // (ICCCM 4.1.5); a real one is relative to the parent.
        state_.client.moveTo(event->x, event->y);
        positionKnown_ = true;
    } else {
        positionKnown_ = false; // read when it matters, unless a synthetic one follows
    }
    // The window manager always answers a configure request (ICCCM 4.1.5),
    // but a notification that leaves the window where the batch found it
    // may answer something else: fluxbox sends one for the batch's new
    // hints before it looks at the request. Taken for the answer, it would
    // close this batch early and the real answer the next one, which then
    // counts as asked from where it already stands. A refusal looks the
    // same; the answer wait ends it.
    const bool elsewhere = state_.client.size() != batchFrom_.size() ||
                           (positionKnown_ && state_.client.topLeft() != batchFrom_.topLeft());
    // The same size at another place than it had and than was asked: the
    // window manager moves the window itself. kwin holds no keyboard grab
    // for a move another client asked for (_NET_WM_MOVERESIZE), only the
    // pointer, and ignores every request until the move ends; the key or
    // button that ends it, or the pointer's return, says when to ask again.
    if (knownBefore && positionKnown_ && state_.client.size() == before.size() &&
        state_.client.topLeft() != before.topLeft() &&
        !(lastAsked_ && state_.client.topLeft() == lastAsked_->client.topLeft())) {
        managerMoved_ = true;
        busyWhileAsking_ |= phase_ == Phase::Asking;
    }
    if (awaiting_ == Awaiting::Configure && elsewhere) {
        batchAnswered();
    } else {
        notifiedInBatch_ |= awaiting_ == Awaiting::Configure;
        changedSinceSettled_ |= phase_ != Phase::Asking;
        queueDecide();
    }
    queueRelease();
}

void X11FrameHold::readFrameExtents() noexcept
{
    std::array<std::uint32_t, 4> value{};
    x11::PropertyRead read(connection_, client_, atoms_[x11::Atom::NetFrameExtents], XCB_ATOM_CARDINAL);
    x11::countRoundTrip();
    const QSize root = desktop_->desktop().root;
    // left, right, top, bottom
    extents_ = read.read(value) == value.size() ? QMargins(upTo(value[0], root.width()), upTo(value[2], root.height()),
                                                           upTo(value[1], root.width()), upTo(value[3], root.height()))
                                                : QMargins();
}

void X11FrameHold::readStates() noexcept
{
    std::array<std::uint32_t, 64> value{};
    x11::PropertyRead read(connection_, client_, atoms_[x11::Atom::NetWmState], XCB_ATOM_ATOM);
    x11::countRoundTrip();
    const std::size_t count = read.read(value);
    unsigned states = 0;
    for (std::size_t i = 0; i < count; ++i) {
        using x11::Atom;
        const xcb_atom_t state = value[i];
        states |= state == atoms_[Atom::NetWmStateMaximizedVert]   ? hold::kMaximizedVert
                  : state == atoms_[Atom::NetWmStateMaximizedHorz] ? hold::kMaximizedHorz
                  : state == atoms_[Atom::NetWmStateShaded]        ? hold::kShaded
                  : state == atoms_[Atom::NetWmStateFullscreen]    ? hold::kFullscreen
                  : state == atoms_[Atom::NetWmStateHidden]        ? hold::kHidden
                                                                   : 0u;
    }
    era_ += states != state_.states;
    changedSinceSettled_ |= states != state_.states && phase_ != Phase::Asking;
    state_.states = states;
}

void X11FrameHold::readWmState() noexcept
{
    std::array<std::uint32_t, 1> value{};
    x11::PropertyRead read(connection_, client_, atoms_[x11::Atom::WmState], atoms_[x11::Atom::WmState]);
    x11::countRoundTrip();
    hold::WmState wmState = hold::WmState::Absent;
    if (read.read(value)) {
        wmState = value[0] == kNormalState      ? hold::WmState::Normal
                  : value[0] == kIconicState    ? hold::WmState::Iconic
                  : value[0] == kWithdrawnState ? hold::WmState::Withdrawn
                                                : hold::WmState::Absent;
    }
    era_ += wmState != state_.wmState;
    state_.wmState = wmState;
}

void X11FrameHold::readPosition() noexcept
{
    x11::countRoundTrip();
    const x11::Reply<xcb_translate_coordinates_reply_t> origin{xcb_translate_coordinates_reply(
        connection_, xcb_translate_coordinates(connection_, client_, root_, 0, 0), nullptr)};
    if (origin) {
        state_.client.moveTo(origin->dst_x, origin->dst_y);
        positionKnown_ = true;
    }
}

void X11FrameHold::windowGone() noexcept
{
    // Another client destroyed the window (xdotool windowclose does): the
    // program ends as if the window had been closed.
    gone_ = true;
    holding_ = false;
    answerWait_.stop();
    QMetaObject::invokeMethod(window_, &QWidget::close, Qt::QueuedConnection);
}

void X11FrameHold::batchAnswered() noexcept
{
    // Everything the window manager did about our requests has come as
    // events before this answer: decide from what they said.
    if (!frozen_)
        answerWait_.stop();
    awaiting_ = Awaiting::Nothing;
    if (sizeHintsWritten_)
        framedAsFixed_ = true; // our hints went out first in the batch
    phase_ = holding_ ? Phase::Holding : Phase::Following;
    decideNow();
}

void X11FrameHold::answerMissing() noexcept
{
    // The window manager said it answers these requests, and has not: it
    // does not keep its word, or it is stopped or gone. Paint now, and go
    // on as if it had answered; an answer that still comes counts for
    // nothing.
    if (frozen_)
        release();
    if (phase_ == Phase::Asking) {
        // One that has never answered the stand-in (stopped since the
        // start) is not asked again: its answer to the configure request
        // closes a batch instead.
        if (awaiting_ == Awaiting::StandInExtents && barriersAnswered_ == 0)
            standInSilent_ = true;
        // Unanswered after the window manager moved the window itself: it
        // is still at that move, and says no to nothing. Ask again once the
        // move has ended.
        silentWhileMoved_ = managerMoved_ && busyWhileAsking_;
        awaiting_ = Awaiting::Nothing;
        if (sizeHintsWritten_)
            framedAsFixed_ = true;
        phase_ = holding_ ? Phase::Holding : Phase::Following;
        if (!silentWhileMoved_)
            decideNow();
    }
}

void X11FrameHold::queueDecide() noexcept
{
    // Once the events at hand are all read: one decision for what arrived
    // together, such as a real ConfigureNotify and the synthetic one after it.
    if (!holding_ || decideQueued_)
        return;
    decideQueued_ = true;
    QMetaObject::invokeMethod(this, &X11FrameHold::decideNow, Qt::QueuedConnection);
}

void X11FrameHold::decideNow() noexcept
{
    decideQueued_ = false;
    if (!holding_ || gone_)
        return;
    if (!positionKnown_)
        readPosition();
    const hold::Decision decision = hold::decide(situation());
    if (phase_ == Phase::Asking) {
        // The batch ended with its configure request, and the window stands
        // where asked with the frame it has now: the rest of the batch
        // cannot move it, and painting need not wait for its answer.
        if (!(decision.outcome == hold::Outcome::Placed && batchEndsWithConfigure_))
            return;
        awaiting_ = Awaiting::Nothing;
        phase_ = Phase::Holding;
        if (!frozen_)
            answerWait_.stop();
    }
    lastOutcome_ = decision.outcome;
    switch (decision.outcome) {
    case hold::Outcome::Placed:
        managerMoved_ = false;
        lastAsked_.reset();
        sentInARow_ = 0;
        changedSinceSettled_ = false;
        break;
    case hold::Outcome::Stands:
        sentInARow_ = 0;
        changedSinceSettled_ = false;
        takeImposedSize();
        break;
    case hold::Outcome::Send:
    case hold::Outcome::Maximize:
        // What the window manager does on its own opens a new era; one that
        // answered each request with a change of its own would open one each
        // time. So many batches in a row, never placed and never refused,
        // and the window stands where it is.
        if (sentInARow_ < kMaxBatchesInARow)
            send(decision);
        else
            lastOutcome_ = hold::Outcome::Stands;
        if (decision.outcome == hold::Outcome::Maximize)
            takeImposedSize(); // the window manager's answer may be no change at all
        break;
    default:
        break;
    }
    queueRelease();
}

void X11FrameHold::send(const hold::Decision &decision) noexcept
{
    lastAsked_ = decision.asked;
    ++sentInARow_;
    busyWhileAsking_ = keyboardGrabbed_ || buttonsDown_ > 0 || managerMoved_;
    if (decision.outcome == hold::Outcome::Maximize) {
        // No work area to be known: the window manager's own idea of it.
        changeStates(kStateAdd, hold::kMaximized);
        xcb_flush(connection_);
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
    // before the configure request (hold::Decision::resizable); the batch
    // after it fixes the size again.
    if (decision.resizable)
        resizableEra_ = decision.asked.era;
    writeSizeHints(decision.asked.client.size(), decision.resizable);
    writeMotifHints();
    changeStates(kStateRemove, decision.removeFirst);
    if (decision.configure)
        configure(*decision.configure);
    changeStates(kStateRemove, decision.removeAfter);
    batchEndsWithConfigure_ = decision.removeAfter == 0;
    if (standIn_ && !standInSilent_) {
        awaitedBarrier_ = requestBarrier();
        awaiting_ = Awaiting::StandInExtents;
        phase_ = Phase::Asking;
        xcb_flush(connection_);
        return;
    }
    // No answer to the extents to close the batch: the window manager's
    // answer to a configure request does (ICCCM 4.1.5). A batch of state
    // messages alone ends with a request for the place the window has, so
    // that a refused message is seen too: kwin answers every request with a
    // synthetic notification, also one that changes nothing.
    const bool ownPlace = !decision.configure || *decision.configure == state_.client;
    if (!decision.configure && decision.removeAfter) {
        configure(state_.client);
        batchEndsWithConfigure_ = true;
    }
    if (decision.configure || decision.removeAfter) {
        // A notification that leaves the window where the batch found it
        // may answer something else (see handleConfigureNotify); one asked
        // for the place it has can only be answered so.
        batchFrom_ = ownPlace ? QRect() : state_.client;
        awaiting_ = Awaiting::Configure;
        phase_ = Phase::Asking;
        // A refusal leaves the window where the batch found it too, and i3
        // refuses every request of a tiled window so: a notification of
        // that place, followed by the stand-in's own request carried out,
        // is the answer. kwin, in a move of its own, says nothing of the
        // window's request while it carries out the stand-in's: that batch
        // is still out.
        notifiedInBatch_ = false;
        awaitedPlace_ = placeBarrier();
    }
    // Otherwise only messages, which need no answer: their effects come as events.
    xcb_flush(connection_);
}

void X11FrameHold::configure(const QRect &client) noexcept
{
    const std::uint32_t values[] = {static_cast<std::uint32_t>(client.x()), static_cast<std::uint32_t>(client.y()),
                                    static_cast<std::uint32_t>(client.width()),
                                    static_cast<std::uint32_t>(client.height())};
    xcb_configure_window(connection_, client_,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                         values);
}

void X11FrameHold::writeSizeHints(QSize client, bool resizable) noexcept
{
    // Static gravity: the position of a configure request is the client's
    // own. No increments: any device pixel size can be had. Held, the
    // window has the one size asked for; resizable, no size limits at all.
    std::array<std::uint32_t, 18> hints{};
    hints[0] = kPWinGravity;
    if (!resizable) {
        hints[0] |= kPMinSize | kPMaxSize;
        hints[5] = hints[7] = static_cast<std::uint32_t>(client.width());
        hints[6] = hints[8] = static_cast<std::uint32_t>(client.height());
    }
    hints[17] = kStaticGravity;
    sizeHintsResizable_ = resizable;
    if (sizeHintsWritten_ && hints == sizeHints_)
        return;
    sizeHints_ = hints;
    sizeHintsWritten_ = true;
    ++ownSizeHintWrites_;
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, client_, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS,
                        32, hints.size(), hints.data());
}

void X11FrameHold::writeMotifHints() noexcept
{
    // Qt's hints with the move and resize functions taken out: a window
    // manager that honours them offers neither, by the caption or by its
    // window menu; one that does not sees the window snap back.
    if (motifHintsWritten_)
        return;
    std::array<std::uint32_t, 5> hints = motifHints_;
    const bool listed = (hints[0] & kMwmHintsFunctions) && !(hints[1] & kMwmAll);
    hints[0] |= kMwmHintsFunctions;
    hints[1] = (listed ? hints[1] : kMwmMinimize | kMwmMaximize | kMwmClose) & ~(kMwmMove | kMwmResize);
    motifHints_ = hints;
    motifHintsWritten_ = true;
    ++ownMotifHintWrites_;
    const xcb_atom_t motif = atoms_[x11::Atom::MotifWmHints];
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, client_, motif, motif, 32, hints.size(), hints.data());
}

void X11FrameHold::changeStates(std::uint32_t action, unsigned states) noexcept
{
    using x11::Atom;
    std::array<xcb_atom_t, 4> atoms{};
    std::size_t count = 0;
    for (const auto &[flag, atom] : {std::pair{hold::kShaded, Atom::NetWmStateShaded},
                                     std::pair{hold::kMaximizedVert, Atom::NetWmStateMaximizedVert},
                                     std::pair{hold::kMaximizedHorz, Atom::NetWmStateMaximizedHorz},
                                     std::pair{hold::kFullscreen, Atom::NetWmStateFullscreen}}) {
        if (states & flag)
            atoms[count++] = atoms_[atom];
    }
    // EWMH: a client message to the root, at most two properties each.
    for (std::size_t i = 0; i < count; i += 2) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = client_;
        message.type = atoms_[Atom::NetWmState];
        message.data.data32[0] = action;
        message.data.data32[1] = atoms[i];
        message.data.data32[2] = i + 1 < count ? atoms[i + 1] : 0;
        message.data.data32[3] = kSourceApplication;
        xcb_send_event(connection_, 0, root_,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&message));
    }
}

void X11FrameHold::windowEvent(QEvent *event) noexcept
{
    if (event->type() == QEvent::Resize || event->type() == QEvent::Move)
        queueRelease();
}

void X11FrameHold::queueRelease() noexcept
{
    // Once the event at hand has been handled: after the native event Qt
    // takes the new geometry, after its resize event the layouts follow.
    if (!frozen_ || releaseQueued_)
        return;
    releaseQueued_ = true;
    QMetaObject::invokeMethod(this, &X11FrameHold::releaseIfSettled, Qt::QueuedConnection);
}

void X11FrameHold::releaseIfSettled() noexcept
{
    releaseQueued_ = false;
    if (!frozen_ || phase_ == Phase::Asking || decideQueued_)
        return;
    if (lastOutcome_ != hold::Outcome::Placed) {
        // Where the window manager keeps the window (a tile, a refusal), it
        // is painted as it stands, whatever Qt makes of its geometry.
        release();
        return;
    }
    // Painting resumes once Qt's own idea of the window is the X server's,
    // so that the first paint has the new size.
    if (qtAgrees())
        release();
}

bool X11FrameHold::qtAgrees() const noexcept
{
    const qreal ratio = window_->devicePixelRatioF();
    const QRect logical = window_->geometry();
    const QRect native(qRound(logical.x() * ratio), qRound(logical.y() * ratio), qRound(logical.width() * ratio),
                       qRound(logical.height() * ratio));
    const QRect &client = state_.client;
    const int slack = static_cast<int>(std::ceil(ratio));
    const auto near = [slack](int a, int b) { return std::abs(a - b) <= slack; };
    return near(native.x(), client.x()) && near(native.y(), client.y()) && near(native.width(), client.width()) &&
           near(native.height(), client.height());
}

void X11FrameHold::takeImposedSize() noexcept
{
    // A window manager that refused a resize Qt asked for, by answering with
    // the geometry the window already had (i3 does, for the designed size
    // asked at start-up), leaves Qt's widget at the size it asked for: Qt
    // hears of no change. The window would be laid out and painted in a
    // corner of its tile for good. Ask Qt for the size the window has: the
    // window manager sees nothing new.
    if (!positionKnown_ || state_.client.isEmpty() || qtAgrees())
        return;
    const qreal ratio = window_->devicePixelRatioF();
    const QSize size(qRound(state_.client.width() / ratio), qRound(state_.client.height() / ratio));
    if (window_->size() != size)
        window_->resize(size);
}

void X11FrameHold::release() noexcept
{
    frozen_ = false;
    if (phase_ != Phase::Asking)
        answerWait_.stop(); // otherwise it still bounds the wait for the batch that is out
    window_->setUpdatesEnabled(true);
    // What became dirty while painting was suspended is still marked dirty,
    // with no request to paint it left: ask for one.
    if (auto *request = new (std::nothrow) QEvent(QEvent::UpdateRequest))
        QCoreApplication::postEvent(window_, request, Qt::LowEventPriority);
}
