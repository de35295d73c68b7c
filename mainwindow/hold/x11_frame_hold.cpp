#include "x11_frame_hold.h"

#include "hold_trace.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcbext.h>
#include <xcb/xinput.h>

#include <sys/uio.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <variant>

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

// Where the stand-in goes to learn that the window manager has caught up
// with a paint: off the screen (it is 100 pixels wide), and never the
// hold's own place of it.
constexpr std::int16_t kPaintProbeX = -103;
static_assert(kPaintProbeX - 1 != hold::kProbeX && kPaintProbeX != hold::kProbeX);

// The event that follows the paint asked for at the end of a freeze.
QEvent::Type paintedEvent() noexcept
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// WM_STATE's values.
constexpr std::uint32_t kWithdrawnState = 0, kNormalState = 1, kIconicState = 3;

// The modes of FocusIn and FocusOut.
constexpr std::uint8_t kNotifyGrab = 1, kNotifyUngrab = 2, kNotifyWhileGrabbed = 3;
constexpr std::uint8_t kNotifyInferior = 2; // a detail

// Motif's functions.
constexpr std::uint32_t kMwmHintsFunctions = 1 << 0;
constexpr std::uint32_t kMwmAll = 1 << 0, kMwmResize = 1 << 1, kMwmMove = 1 << 2, kMwmMinimize = 1 << 3,
                        kMwmMaximize = 1 << 4, kMwmClose = 1 << 5;

// XInput, named as libxcb-xinput names it: Qt's xcb platform plugin
// brings a copy of that library of its own, and the program needs no more
// of it than its header's structures and the one request below.
xcb_extension_t inputExtension = {"XInputExtension", 0};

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
    clock_.start();
    answerWait_.setSingleShot(true);
    answerWait_.setInterval(kAnswerWait);
    connect(&answerWait_, &QTimer::timeout, this, [this] { feed(hold::BoundExpired{}); });
    nudge_.setSingleShot(true);
    nudge_.setInterval(kNudge);
    connect(&nudge_, &QTimer::timeout, this, [this] { feed(hold::NudgeDue{}); });
    connection_ = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11FrameHold::~X11FrameHold()
{
    QCoreApplication::instance()->removeNativeEventFilter(this);
    if (standIn_)
        xcb_destroy_window(connection_, standIn_);
    if (copyContext_)
        xcb_free_gc(connection_, copyContext_);
    if (state_.frozen)
        window_->setUpdatesEnabled(true);
}

void X11FrameHold::prepare() noexcept
{
    if (!state_.started)
        start();
}

void X11FrameHold::start() noexcept
{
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
        return; // out of memory: no hold
    }
    connect(desktop_.get(), &DesktopWatcher::changed, this, &X11FrameHold::desktopMayHaveChanged);

    // What the window is now, in one round trip.
    hold::Started started;
    const auto attributesCookie = xcb_get_window_attributes(connection_, client_);
    const auto geometryCookie = xcb_get_geometry(connection_, client_);
    const auto originCookie = xcb_translate_coordinates(connection_, client_, root_, 0, 0);
    x11::PropertyRead supported(connection_, root_, atoms_[x11::Atom::NetSupported], XCB_ATOM_ATOM);
    x11::PropertyRead motif(connection_, client_, atoms_[x11::Atom::MotifWmHints], atoms_[x11::Atom::MotifWmHints]);
    x11::countRoundTrip();
    if (const x11::Reply<xcb_get_window_attributes_reply_t> attributes{
            xcb_get_window_attributes_reply(connection_, attributesCookie, nullptr)}) {
        started.window.mapped = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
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
    if (geometry) {
        realSize_ = QSize(geometry->width, geometry->height);
        started.window.client.setSize(realSize_);
    }
    if (geometry && origin) {
        started.window.client.moveTo(origin->dst_x, origin->dst_y);
        started.positionKnown = true;
    }
    std::array<std::uint32_t, 256> supportedAtoms{};
    const std::size_t supportedCount = supported.read(supportedAtoms);
    const std::size_t motifCount = motif.read(motifHints_);
    std::fill(motifHints_.begin() + static_cast<std::ptrdiff_t>(motifCount), motifHints_.end(), 0);

    desktop_->start();
    seenDesktop_ = desktop_->desktop();
    started.workArea = desktop_->workArea();
    selectRawInput();
    started.extents = readFrameExtents(client_);
    if (parent_ == root_) {
        topLevel_ = client_;
        started.frame = QMargins();
    } else {
        started.frame = findFrame().second;
    }
    started.window.states = readStates();
    started.window.wmState = readWmState();
    const auto end = supportedAtoms.begin() + static_cast<std::ptrdiff_t>(supportedCount);
    // A _NET_SUPPORTED left by a window manager gone says nothing.
    started.manager = seenDesktop_.manager != 0;
    started.askable =
        started.manager && std::find(supportedAtoms.begin(), end, atoms_[x11::Atom::NetRequestFrameExtents]) != end;
    createStandIn();
    feed(started);
}

void X11FrameHold::selectRawInput() noexcept
{
    // Qt has agreed on XInput 2.2 on its connection already, from which on
    // raw events reach every client that selects them on the root, grabs
    // or not. Nothing is asked of the server but the selection.
    const xcb_query_extension_reply_t *input = xcb_get_extension_data(connection_, &inputExtension);
    if (!input || !input->present)
        return;
    inputOpcode_ = input->major_opcode;
    // XISelectEvents: the window and one mask, of all master devices.
    xcb_input_xi_select_events_request_t request{};
    request.window = root_;
    request.num_mask = 1;
    struct {
        xcb_input_event_mask_t head;
        std::uint32_t mask;
    } selection{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
                XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE |
                    XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE};
    static_assert(sizeof request % 4 == 0 && sizeof selection % 4 == 0, "parts of a request are whole words");
    // libxcb writes the opcodes and the length into the first part, and
    // wants two parts of its own before it.
    iovec parts[4] = {{}, {}, {&request, sizeof request}, {&selection, sizeof selection}};
    const xcb_protocol_request_t protocol = {2, &inputExtension, XCB_INPUT_XI_SELECT_EVENTS, 1};
    xcb_send_request(connection_, 0, parts + 2, &protocol);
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

void X11FrameHold::prepareStandIn() noexcept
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
}

void X11FrameHold::askStandInExtents() noexcept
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
}

void X11FrameHold::placeStandIn(std::int16_t y) noexcept
{
    // The window manager carries out a configure request of a window it
    // does not manage in its turn, like everything else: the stand-in's
    // ConfigureNotify for it comes after all it did about our earlier
    // requests.
    const std::uint32_t place[] = {static_cast<std::uint32_t>(hold::kProbeX), static_cast<std::uint32_t>(y)};
    xcb_configure_window(connection_, standIn_, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, place);
}

void X11FrameHold::hold() noexcept
{
    if (!state_.started)
        start();
    if (!state_.started)
        return;
    feed(hold::HoldAsked{window_->isVisible()});
}

void X11FrameHold::feed(const hold::Fact &fact) noexcept
{
    const hold::Step next = hold::step(state_, fact);
    // A fact that changed nothing and asked for nothing would change
    // nothing replayed either: the trace leaves it out.
    if (lcHold().isDebugEnabled() && (next.requests.size() > 0 || !(next.state == state_))) {
        qCDebug(lcHold).noquote() << hold::describe(fact, clock_.elapsed());
        for (const hold::Request &request : next.requests)
            qCDebug(lcHold).noquote() << hold::describe(request);
    }
    state_ = next.state;
    // The position is read last, once the rest is on its way, and its fact
    // follows this one's requests.
    bool readPosition = false;
    for (const hold::Request &request : next.requests) {
        if (std::holds_alternative<hold::ReadPosition>(request))
            readPosition = true;
        else
            carryOut(request);
    }
    xcb_flush(connection_);
    if (readPosition) {
        const PlaceCookies place = askPlace();
        x11::countRoundTrip();
        const auto [position, frame] = readPlace(place);
        feed(hold::PositionRead{position, frame});
    }
}

void X11FrameHold::carryOut(const hold::Request &request) noexcept
{
    std::visit(
        [this](const auto &r) {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, hold::WriteSizeHints>)
                writeSizeHints(r.size, r.resizable);
            else if constexpr (std::is_same_v<R, hold::WriteMotifHints>)
                writeMotifHints();
            else if constexpr (std::is_same_v<R, hold::RemoveStates>)
                changeStates(kStateRemove, r.states);
            else if constexpr (std::is_same_v<R, hold::AddStates>)
                changeStates(kStateAdd, r.states);
            else if constexpr (std::is_same_v<R, hold::ConfigureWindow>)
                configure(r.client);
            else if constexpr (std::is_same_v<R, hold::PrepareStandIn>)
                prepareStandIn();
            else if constexpr (std::is_same_v<R, hold::AskExtents>)
                askStandInExtents();
            else if constexpr (std::is_same_v<R, hold::PlaceStandIn>)
                placeStandIn(r.y);
            else if constexpr (std::is_same_v<R, hold::CancelMove>)
                cancelManagerMove();
            else if constexpr (std::is_same_v<R, hold::StartTimer>)
                answerWait_.start();
            else if constexpr (std::is_same_v<R, hold::StopTimer>)
                answerWait_.stop();
            else if constexpr (std::is_same_v<R, hold::StartNudge>)
                nudge_.start();
            else if constexpr (std::is_same_v<R, hold::Freeze>)
                freeze();
            else if constexpr (std::is_same_v<R, hold::Release>)
                release();
            else if constexpr (std::is_same_v<R, hold::TakeSize>)
                takeSize(r.client);
            else if constexpr (std::is_same_v<R, hold::ScheduleSettle>)
                scheduleSettle();
            else if constexpr (std::is_same_v<R, hold::CloseWindow>)
                QMetaObject::invokeMethod(window_, &QWidget::close, Qt::QueuedConnection);
        },
        request);
}

bool X11FrameHold::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) noexcept
{
    if (!state_.started || eventType != "xcb_generic_event_t")
        return false;
    auto *event = static_cast<xcb_generic_event_t *>(message);
    bool hidden = false;
    if (!state_.gone)
        hidden = handleEvent(event);
    // Qt handles every event as usual, except those it never asked for and
    // another client's lies.
    return hidden || desktop_->onlyOurs(event);
}

void X11FrameHold::desktopMayHaveChanged() noexcept
{
    if (desktop_->desktop() == seenDesktop_)
        return;
    const bool replaced = desktop_->desktop().manager != seenDesktop_.manager;
    seenDesktop_ = desktop_->desktop();
    if (replaced)
        feed(hold::ManagerChanged{seenDesktop_.manager != 0, seenDesktop_.manager != 0 && listsExtentsRequest()});
    feed(hold::DesktopChanged{desktop_->workArea()});
}

bool X11FrameHold::listsExtentsRequest() noexcept
{
    std::array<std::uint32_t, 256> supported{};
    x11::PropertyRead read(connection_, root_, atoms_[x11::Atom::NetSupported], XCB_ATOM_ATOM);
    x11::countRoundTrip();
    const auto end = supported.begin() + static_cast<std::ptrdiff_t>(read.read(supported));
    return std::find(supported.begin(), end, atoms_[x11::Atom::NetRequestFrameExtents]) != end;
}

bool X11FrameHold::handleEvent(xcb_generic_event_t *event) noexcept
{
    if (desktop_->handleEvent(event))
        desktopMayHaveChanged();
    const std::uint8_t type = event->response_type & 0x7f;
    switch (type) {
    case XCB_PROPERTY_NOTIFY:
        handlePropertyNotify(reinterpret_cast<const xcb_property_notify_event_t *>(event));
        break;
    case XCB_CONFIGURE_NOTIFY: {
        auto *configure = reinterpret_cast<xcb_configure_notify_event_t *>(event);
        if (configure->window == client_ && configure->event == client_) {
            handleConfigureNotify(configure);
            // With no window manager a synthetic one is another client's,
            // and Qt would take its place for the window's: hidden from it.
            if ((configure->response_type & 0x80) && !desktop_->desktop().manager)
                return true;
        }
        else if (configure->window == standIn_ && configure->event == standIn_ && configure->x == hold::kProbeX)
            feed(hold::StandInPlaced{configure->y});
        else if (configure->window == topLevel_ && configure->event == root_ && topLevel_ != client_ &&
                 !(configure->response_type & 0x80)) {
            // The frame window's own, which the root's watch brings: only a
            // new size can change its margins around the client.
            const QSize size(configure->width + 2 * configure->border_width,
                             configure->height + 2 * configure->border_width);
            if (size != frameSize_) {
                frameSize_ = size;
                feed(hold::FrameResized{});
            }
        }
        else if (configure->window == standIn_ && configure->event == standIn_ && paintProbeAwaited_ &&
                 configure->x == paintProbeX_) {
            paintProbeAwaited_ = false;
            drawAgain();
        }
        break;
    }
    case XCB_MAP_NOTIFY:
    case XCB_UNMAP_NOTIFY: {
        const auto *map = reinterpret_cast<const xcb_map_notify_event_t *>(event);
        if (map->window == client_ && map->event == client_)
            feed(hold::Mapped{type == XCB_MAP_NOTIFY});
        break;
    }
    case XCB_REPARENT_NOTIFY: {
        const auto *reparent = reinterpret_cast<const xcb_reparent_notify_event_t *>(event);
        if (reparent->window == client_ && reparent->event == client_) {
            parent_ = reparent->parent;
            if (parent_ == root_) {
                // No frame at all, whatever extents another window manager
                // left on the window.
                topLevel_ = client_;
                feed(hold::Reparented{false, QPoint(reparent->x, reparent->y), QMargins()});
            } else {
                const auto [position, frame] = findFrame();
                feed(hold::Reparented{true, position, frame});
            }
        }
        break;
    }
    case XCB_DESTROY_NOTIFY:
        if (reinterpret_cast<const xcb_destroy_notify_event_t *>(event)->window == client_)
            feed(hold::Destroyed{});
        break;
    case XCB_FOCUS_IN:
    case XCB_FOCUS_OUT: {
        const auto *focus = reinterpret_cast<const xcb_focus_in_event_t *>(event);
        if (focus->event != client_)
            break;
        const bool in = type == XCB_FOCUS_IN;
        if (focus->mode == kNotifyGrab)
            feed(hold::Focus{in, hold::FocusMode::Grab});
        else if (focus->mode == kNotifyUngrab)
            feed(hold::Focus{in, hold::FocusMode::Ungrab});
        else if (focus->mode == kNotifyWhileGrabbed && focus->detail != kNotifyInferior)
            feed(hold::Focus{in, hold::FocusMode::WhileGrabbed});
        break;
    }
    case XCB_GE_GENERIC:
        handleRawInput(event);
        break;
    case XCB_ENTER_NOTIFY:
        if (reinterpret_cast<const xcb_enter_notify_event_t *>(event)->event == client_)
            feed(hold::PointerEntered{});
        break;
    case XCB_BUTTON_PRESS:
        feed(hold::Pressed{reinterpret_cast<const xcb_button_press_event_t *>(event)->event == client_});
        break;
    default:
        break;
    }
    return false;
}

void X11FrameHold::handleRawInput(const xcb_generic_event_t *event) noexcept
{
    const auto *generic = reinterpret_cast<const xcb_ge_generic_event_t *>(event);
    if (!inputOpcode_ || generic->extension != inputOpcode_)
        return;
    switch (generic->event_type) {
    case XCB_INPUT_BUTTON_PRESS:
        // Qt's own, on the window it selected them on.
        feed(hold::Pressed{reinterpret_cast<const xcb_input_button_press_event_t *>(event)->event == client_});
        break;
    case XCB_INPUT_RAW_BUTTON_PRESS:
        feed(hold::ButtonDown{});
        break;
    case XCB_INPUT_RAW_BUTTON_RELEASE:
        feed(hold::ButtonUp{});
        break;
    case XCB_INPUT_RAW_KEY_RELEASE:
        feed(hold::KeyUp{});
        break;
    default:
        break;
    }
}

void X11FrameHold::cancelManagerMove() noexcept
{
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = client_;
    message.type = atoms_[x11::Atom::NetWmMoveResize];
    message.data.data32[2] = kMoveResizeCancel;
    message.data.data32[4] = kSourceApplication;
    xcb_send_event(connection_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&message));
}

void X11FrameHold::handlePropertyNotify(const xcb_property_notify_event_t *event) noexcept
{
    const xcb_atom_t atom = event->atom;
    if (event->window == standIn_ && atom == atoms_[x11::Atom::NetFrameExtents]) {
        // The frame of a window that cannot be resized, read once.
        std::optional<QMargins> extents;
        if (!state_.fixedExtents)
            extents = readFrameExtents(standIn_);
        feed(hold::BarrierAnswered{extents});
        return;
    }
    if (event->window != client_)
        return;
    if (atom == atoms_[x11::Atom::NetFrameExtents]) {
        // The frame window read with them: extents past it are not the
        // window manager's.
        const PlaceCookies place = askPlace();
        const QMargins extents = event->state == XCB_PROPERTY_DELETE ? QMargins() : readFrameExtents(client_);
        if (event->state == XCB_PROPERTY_DELETE)
            x11::countRoundTrip(); // otherwise the extents' round trip brought the place too
        feed(hold::ExtentsChanged{extents, readPlace(place).second});
    } else if (atom == atoms_[x11::Atom::NetWmState]) {
        feed(hold::StatesChanged{event->state == XCB_PROPERTY_DELETE ? 0u : readStates()});
    } else if (atom == atoms_[x11::Atom::WmState]) {
        feed(hold::WmStateChanged{readWmState()});
    } else if (atom == XCB_ATOM_WM_NORMAL_HINTS && state_.sizeHintsWritten) {
        // Every write brings one notification: the one of our own write
        // ends the exchange.
        if (ownSizeHintWrites_ > 0)
            --ownSizeHintWrites_;
        else
            feed(hold::HintsOverwritten{false});
    } else if (atom == atoms_[x11::Atom::MotifWmHints] && state_.motifHintsWritten) {
        if (ownMotifHintWrites_ > 0) {
            --ownMotifHintWrites_;
        } else {
            readQtMotifHints();
            feed(hold::HintsOverwritten{true});
        }
    }
}

void X11FrameHold::handleConfigureNotify(xcb_configure_notify_event_t *event) noexcept
{
    // A synthetic one is the window manager's, in root coordinates (ICCCM
    // 4.1.5); a real one is relative to the parent. Any client can send a
    // synthetic one, and what it tells is where the window manager has put
    // the window: Qt takes its size too, and a size of 65535 would have it
    // paint into gigabytes. Qt drops a ConfigureNotify when another of the
    // same window is already queued, so the real one before a synthetic one
    // is seldom seen: a synthetic one of another size than the last known
    // is checked with the server, and Qt gets the size the server has.
    const bool synthetic = event->response_type & 0x80;
    const QSize told(event->width, event->height);
    if (!synthetic || !realSize_.isValid())
        realSize_ = told;
    else if (told != realSize_)
        realSize_ = readSize().value_or(realSize_);
    event->width = static_cast<std::uint16_t>(realSize_.width());
    event->height = static_cast<std::uint16_t>(realSize_.height());
    std::optional<QPoint> position;
    if (synthetic || parent_ == root_)
        position = QPoint(event->x, event->y);
    feed(hold::Configured{realSize_, position, synthetic});
}

QMargins X11FrameHold::readFrameExtents(xcb_window_t window) noexcept
{
    std::array<std::uint32_t, 4> value{};
    x11::PropertyRead read(connection_, window, atoms_[x11::Atom::NetFrameExtents], XCB_ATOM_CARDINAL);
    x11::countRoundTrip();
    const QSize root = desktop_->desktop().root;
    // left, right, top, bottom
    return read.readExactly(value) ? QMargins(upTo(value[0], root.width()), upTo(value[2], root.height()),
                                                       upTo(value[1], root.width()), upTo(value[3], root.height()))
                                            : QMargins();
}

unsigned X11FrameHold::readStates() noexcept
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
    return states;
}

hold::WmState X11FrameHold::readWmState() noexcept
{
    std::array<std::uint32_t, 1> value{};
    x11::PropertyRead read(connection_, client_, atoms_[x11::Atom::WmState], atoms_[x11::Atom::WmState]);
    x11::countRoundTrip();
    if (!read.read(value))
        return hold::WmState::Absent;
    return value[0] == kNormalState      ? hold::WmState::Normal
           : value[0] == kIconicState    ? hold::WmState::Iconic
           : value[0] == kWithdrawnState ? hold::WmState::Withdrawn
                                         : hold::WmState::Absent;
}

std::optional<QSize> X11FrameHold::readSize() noexcept
{
    x11::countRoundTrip();
    const x11::Reply<xcb_get_geometry_reply_t> geometry{
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, client_), nullptr)};
    if (!geometry)
        return std::nullopt;
    return QSize(geometry->width, geometry->height);
}

namespace {

// The margins around a client at `client` (root coordinates) of its
// top-level window, border included.
QMargins marginsAround(const xcb_get_geometry_reply_t &top, const QRect &client) noexcept
{
    const int border = top.border_width;
    const QRect outer(top.x, top.y, top.width + 2 * border, top.height + 2 * border);
    return QMargins(std::max(client.left() - outer.left(), 0), std::max(client.top() - outer.top(), 0),
                    std::max(outer.right() - client.right(), 0), std::max(outer.bottom() - client.bottom(), 0));
}

QSize outerSize(const xcb_get_geometry_reply_t &window) noexcept
{
    return QSize(window.width + 2 * window.border_width, window.height + 2 * window.border_width);
}

} // namespace

X11FrameHold::PlaceCookies X11FrameHold::askPlace() noexcept
{
    PlaceCookies cookies;
    cookies.origin = xcb_translate_coordinates(connection_, client_, root_, 0, 0);
    cookies.framed = topLevel_ && topLevel_ != client_;
    if (cookies.framed) {
        cookies.frame = xcb_get_geometry(connection_, topLevel_);
        cookies.size = xcb_get_geometry(connection_, client_);
    }
    return cookies;
}

std::pair<std::optional<QPoint>, std::optional<QMargins>> X11FrameHold::readPlace(const PlaceCookies &cookies) noexcept
{
    const x11::Reply<xcb_translate_coordinates_reply_t> origin{
        xcb_translate_coordinates_reply(connection_, cookies.origin, nullptr)};
    const x11::Reply<xcb_get_geometry_reply_t> frame{
        cookies.framed ? xcb_get_geometry_reply(connection_, cookies.frame, nullptr) : nullptr};
    const x11::Reply<xcb_get_geometry_reply_t> client{
        cookies.framed ? xcb_get_geometry_reply(connection_, cookies.size, nullptr) : nullptr};
    if (!origin)
        return {};
    const QPoint position(origin->dst_x, origin->dst_y);
    if (!cookies.framed)
        return {position, topLevel_ ? std::optional<QMargins>(QMargins()) : std::nullopt};
    if (!frame || !client)
        return {position, std::nullopt};
    frameSize_ = outerSize(*frame);
    return {position, marginsAround(*frame, QRect(position, QSize(client->width, client->height)))};
}

std::pair<std::optional<QPoint>, std::optional<QMargins>> X11FrameHold::findFrame() noexcept
{
    // From the client's parent up, a level a round trip: each window's
    // parent asked with its geometry, the client's root position with the
    // first. The window whose parent is the root is the window manager's
    // frame; a chain deeper than any window manager makes has none known.
    constexpr int kDeepest = 8;
    topLevel_ = parent_;
    const auto originCookie = xcb_translate_coordinates(connection_, client_, root_, 0, 0);
    const auto sizeCookie = xcb_get_geometry(connection_, client_);
    std::optional<QRect> client;
    xcb_window_t window = parent_;
    for (int depth = 0; depth < kDeepest; ++depth) {
        const auto treeCookie = xcb_query_tree(connection_, window);
        const auto geometryCookie = xcb_get_geometry(connection_, window);
        x11::countRoundTrip();
        if (depth == 0) {
            const x11::Reply<xcb_translate_coordinates_reply_t> origin{
                xcb_translate_coordinates_reply(connection_, originCookie, nullptr)};
            const x11::Reply<xcb_get_geometry_reply_t> size{xcb_get_geometry_reply(connection_, sizeCookie, nullptr)};
            if (origin && size)
                client = QRect(origin->dst_x, origin->dst_y, size->width, size->height);
        }
        const x11::Reply<xcb_query_tree_reply_t> tree{xcb_query_tree_reply(connection_, treeCookie, nullptr)};
        const x11::Reply<xcb_get_geometry_reply_t> geometry{
            xcb_get_geometry_reply(connection_, geometryCookie, nullptr)};
        if (!tree || !geometry)
            break;
        if (tree->parent == root_ || tree->parent == XCB_NONE) {
            topLevel_ = window;
            frameSize_ = outerSize(*geometry);
            if (!client)
                return {};
            return {client->topLeft(), marginsAround(*geometry, *client)};
        }
        window = tree->parent;
    }
    return {client ? std::optional<QPoint>(client->topLeft()) : std::nullopt, std::nullopt};
}

void X11FrameHold::readQtMotifHints() noexcept
{
    const xcb_atom_t atom = atoms_[x11::Atom::MotifWmHints];
    x11::PropertyRead read(connection_, client_, atom, atom);
    x11::countRoundTrip();
    const std::size_t count = read.read(motifHints_);
    std::fill(motifHints_.begin() + static_cast<std::ptrdiff_t>(count), motifHints_.end(), 0);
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

void X11FrameHold::writeSizeHints(QSize size, bool resizable) noexcept
{
    // Static gravity: the position of a configure request is the client's
    // own. No increments: any device pixel size can be had. Held, the
    // window has the one size asked for; resizable, no size limits at all.
    std::array<std::uint32_t, 18> hints{};
    hints[0] = kPWinGravity;
    if (!resizable) {
        hints[0] |= kPMinSize | kPMaxSize;
        hints[5] = hints[7] = static_cast<std::uint32_t>(size.width());
        hints[6] = hints[8] = static_cast<std::uint32_t>(size.height());
    }
    hints[17] = kStaticGravity;
    ++ownSizeHintWrites_;
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, client_, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS,
                        32, hints.size(), hints.data());
}

void X11FrameHold::writeMotifHints() noexcept
{
    // Qt's hints with the move and resize functions taken out: a window
    // manager that honours them offers neither, by the caption or by its
    // window menu; one that does not sees the window snap back.
    std::array<std::uint32_t, 5> hints = motifHints_;
    const bool listed = (hints[0] & kMwmHintsFunctions) && !(hints[1] & kMwmAll);
    hints[0] |= kMwmHintsFunctions;
    hints[1] = (listed ? hints[1] : kMwmMinimize | kMwmMaximize | kMwmClose) & ~(kMwmMove | kMwmResize);
    motifHints_ = hints;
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
    if (state_.started && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        feed(hold::QtGeometryChanged{});
}

void X11FrameHold::scheduleSettle() noexcept
{
    // Once the event at hand has been handled: after the native event Qt
    // takes the new geometry, after its resize event the layouts follow.
    if (settleQueued_)
        return;
    settleQueued_ = true;
    QMetaObject::invokeMethod(this, &X11FrameHold::settle, Qt::QueuedConnection);
}

void X11FrameHold::settle() noexcept
{
    settleQueued_ = false;
    if (!state_.gone)
        feed(hold::Settle{qtClient(), static_cast<int>(std::ceil(window_->devicePixelRatioF()))});
}

QRect X11FrameHold::qtClient() const noexcept
{
    const qreal ratio = window_->devicePixelRatioF();
    const QRect logical = window_->geometry();
    return QRect(qRound(logical.x() * ratio), qRound(logical.y() * ratio), qRound(logical.width() * ratio),
                 qRound(logical.height() * ratio));
}

bool X11FrameHold::qtAgrees(const QRect &client) const noexcept
{
    const QRect native = qtClient();
    const int slack = static_cast<int>(std::ceil(window_->devicePixelRatioF()));
    const auto near = [slack](int a, int b) { return std::abs(a - b) <= slack; };
    return near(native.x(), client.x()) && near(native.y(), client.y()) && near(native.width(), client.width()) &&
           near(native.height(), client.height());
}

void X11FrameHold::takeSize(const QRect &client) noexcept
{
    if (qtAgrees(client))
        return;
    const qreal ratio = window_->devicePixelRatioF();
    const QSize size(qRound(client.width() / ratio), qRound(client.height() / ratio));
    if (window_->size() != size)
        window_->resize(size);
}

void X11FrameHold::freeze() noexcept
{
    window_->setUpdatesEnabled(false);
}

void X11FrameHold::release() noexcept
{
    window_->setUpdatesEnabled(true);
    // What became dirty while painting was suspended is still marked dirty,
    // with no request to paint it left: ask for one.
    if (auto *request = new (std::nothrow) QEvent(QEvent::UpdateRequest))
        QCoreApplication::postEvent(window_, request, Qt::LowEventPriority);
    // Events of one priority come in the order posted: this one once the
    // paint is on its way to the server.
    if (auto *painted = new (std::nothrow) QEvent(paintedEvent()))
        QCoreApplication::postEvent(this, painted, Qt::LowEventPriority);
}

bool X11FrameHold::event(QEvent *event) noexcept
{
    if (event->type() != paintedEvent())
        return QObject::event(event);
    askAfterPaint();
    return true;
}

void X11FrameHold::drawAgain() noexcept
{
    // A copy of the window onto itself: every pixel as it was, reported as
    // drawn. An update() would draw nothing: Qt takes the children that
    // cover the window to be on the server already.
    if (!copyContext_) {
        copyContext_ = xcb_generate_id(connection_);
        const std::uint32_t noExposures = 0;
        xcb_create_gc(connection_, copyContext_, client_, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
    }
    xcb_copy_area(connection_, client_, client_, copyContext_, 0, 0, 0, 0,
                  static_cast<std::uint16_t>(realSize_.width()), static_cast<std::uint16_t>(realSize_.height()));
    xcb_flush(connection_);
}

void X11FrameHold::askAfterPaint() noexcept
{
    // A compositing window manager may not show that paint. mutter 43 and
    // muffin follow a window by a damage object that reports a growing
    // bounding box only. On a report they read the window's pixels on
    // their rendering connection at once, and subtract the damage on their
    // window manager's connection, where the request waits for its next
    // flush. A drawing that reaches the server between the two lies inside
    // the box reported already, brings no report of its own and is
    // subtracted unseen: the screen keeps the look before it until
    // something else is drawn there. The paint after a freeze comes just
    // after the window manager has moved the frame, a change of the whole
    // window, which makes it such a drawing on a busy machine.
    //
    // The window manager carries out a configure request of the stand-in
    // on that connection, behind any subtraction it has queued: once the
    // stand-in has moved, asked after the paint reached the server, a
    // subtraction that could have swallowed the paint has been done, and
    // the window drawn once more is reported afresh. A window manager that
    // ignores the request leaves it at the one paint; without one the
    // server moves the stand-in at once. Each request a place of its own,
    // so that the stand-in moves.
    if (state_.gone || !standIn_)
        return;
    paintProbeX_ = paintProbeX_ == kPaintProbeX ? kPaintProbeX - 1 : kPaintProbeX;
    paintProbeAwaited_ = true;
    const std::uint32_t x = static_cast<std::uint32_t>(paintProbeX_);
    xcb_configure_window(connection_, standIn_, XCB_CONFIG_WINDOW_X, &x);
    xcb_flush(connection_);
}
