#include "x11_frame_hold.h"

#include "application.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <xcb/randr.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

namespace {

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> reply(T *value)
{
    return Reply<T>(value, &std::free);
}

// ICCCM's WM_SIZE_HINTS: flags, four obsolete fields, then the sizes.
enum : std::uint32_t {
    kPMinSize = 1 << 4,
    kPMaxSize = 1 << 5,
    kPWinGravity = 1 << 9,
};
constexpr int kSizeHintsFields = 18;
constexpr std::uint32_t kStaticGravity = 10;

// EWMH's _NET_WM_STATE actions and the source of a request.
constexpr std::uint32_t kStateRemove = 0;
constexpr std::uint32_t kSourceApplication = 1;

constexpr std::uint32_t kIconicState = 3; // WM_STATE

} // namespace

struct X11FrameHold::Atoms {
    xcb_atom_t netWorkArea, netCurrentDesktop, netClientList, netWmStrut, netWmStrutPartial, netWmState,
        netWmStateMaximizedVert, netWmStateMaximizedHorz, netWmStateShaded, netWmStateFullscreen, netWmStateHidden,
        netFrameExtents, wmState, netSupported, netRequestFrameExtents, netWmWindowType, netWmWindowTypeNormal,
        motifWmHints;
};

bool X11FrameHold::available()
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
    connect(&answerWait_, &QTimer::timeout, this, [this] { Application::runHandler([this] { answerMissing(); }); });

    connection_ = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    QCoreApplication::instance()->installNativeEventFilter(this);

    // Qt's screens change with RandR's notifications; ours are read from
    // RandR directly, in device pixels.
    const auto monitorsChanged = [this] {
        if (!started_)
            return;
        Application::runHandler([this] {
            readMonitors();
            apply();
        });
    };
    const auto follow = [this, monitorsChanged](QScreen *screen) {
        connect(screen, &QScreen::geometryChanged, this, monitorsChanged);
    };
    for (QScreen *screen : QGuiApplication::screens())
        follow(screen);
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [follow, monitorsChanged](QScreen *screen) {
        follow(screen);
        monitorsChanged();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, monitorsChanged);
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, monitorsChanged);
}

X11FrameHold::~X11FrameHold()
{
    QCoreApplication::instance()->removeNativeEventFilter(this);
    if (standIn_)
        xcb_destroy_window(connection_, standIn_);
    if (frozen_)
        window_->setUpdatesEnabled(true);
}

void X11FrameHold::prepare()
{
    if (!started_)
        start();
}

void X11FrameHold::hold()
{
    if (!started_)
        start();
    holding_ = true;
    lastAttempt_.reset();
    const bool placed = clientRect_ == targetClient() && clearStates().empty();
    if (window_->isVisible() && mapped_ && !iconic_ && !frozen_ && !placed) {
        // From the look before to the look on the work area nothing in
        // between may show: no painting until the window manager has handled
        // the requests that place the window.
        frozen_ = true;
        settled_ = false;
        window_->setUpdatesEnabled(false);
    }
    apply();
}

void X11FrameHold::start()
{
    started_ = true;
    client_ = static_cast<xcb_window_t>(window_->winId());
    if (auto tree = reply(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, client_), nullptr)))
        root_ = tree->root;

    static constexpr std::array names = {"_NET_WORKAREA",
                                         "_NET_CURRENT_DESKTOP",
                                         "_NET_CLIENT_LIST",
                                         "_NET_WM_STRUT",
                                         "_NET_WM_STRUT_PARTIAL",
                                         "_NET_WM_STATE",
                                         "_NET_WM_STATE_MAXIMIZED_VERT",
                                         "_NET_WM_STATE_MAXIMIZED_HORZ",
                                         "_NET_WM_STATE_SHADED",
                                         "_NET_WM_STATE_FULLSCREEN",
                                         "_NET_WM_STATE_HIDDEN",
                                         "_NET_FRAME_EXTENTS",
                                         "WM_STATE",
                                         "_NET_SUPPORTED",
                                         "_NET_REQUEST_FRAME_EXTENTS",
                                         "_NET_WM_WINDOW_TYPE",
                                         "_NET_WM_WINDOW_TYPE_NORMAL",
                                         "_MOTIF_WM_HINTS"};
    std::array<xcb_intern_atom_cookie_t, names.size()> cookies{};
    for (std::size_t i = 0; i < names.size(); ++i)
        cookies[i] = xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(names[i])), names[i]);
    std::array<xcb_atom_t, names.size()> values{};
    for (std::size_t i = 0; i < names.size(); ++i) {
        auto interned = reply(xcb_intern_atom_reply(connection_, cookies[i], nullptr));
        values[i] = interned ? interned->atom : xcb_atom_t{XCB_ATOM_NONE};
    }
    atoms_ = std::make_unique<Atoms>(Atoms{values[0], values[1], values[2], values[3], values[4], values[5],
                                           values[6], values[7], values[8], values[9], values[10], values[11],
                                           values[12], values[13], values[14], values[15], values[16], values[17]});

    const xcb_query_extension_reply_t *randr = xcb_get_extension_data(connection_, &xcb_randr_id);
    randrPresent_ = randr && randr->present;
    randrFirstEvent_ = randrPresent_ ? randr->first_event : 0;

    // Qt's connection has already chosen events on the root and on its own
    // windows: add ours to them, never replace them.
    selectEvents(root_, XCB_EVENT_MASK_PROPERTY_CHANGE);
    selectEvents(client_, XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY);

    readMonitors();
    readWorkAreas();
    readCurrentDesktop();
    readClientList();
    readFrameExtents();
    readState();
    readClientRect();
    askFixedExtents();
}

void X11FrameHold::askFixedExtents()
{
    const std::vector<std::uint32_t> supported = readCardinals(root_, atoms_->netSupported, XCB_ATOM_ATOM);
    if (std::find(supported.begin(), supported.end(), atoms_->netRequestFrameExtents) == supported.end())
        return;
    // An unmapped stand-in with what decides the frame: a normal window,
    // our window's Motif hints, a minimum equal to the maximum size. It stays:
    // asking for its extents again is how we learn that the window manager
    // has handled everything we sent before.
    standIn_ = xcb_generate_id(connection_);
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, standIn_, root_, 0, 0, 100, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    std::vector<std::uint32_t> hints(kSizeHintsFields, 0);
    hints[0] = kPMinSize | kPMaxSize;
    hints[5] = hints[7] = hints[6] = hints[8] = 100;
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, standIn_, XCB_ATOM_WM_NORMAL_HINTS,
                        XCB_ATOM_WM_SIZE_HINTS, 32, kSizeHintsFields, hints.data());
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, standIn_, atoms_->netWmWindowType, XCB_ATOM_ATOM, 32, 1,
                        &atoms_->netWmWindowTypeNormal);
    const std::vector<std::uint32_t> motif = readCardinals(client_, atoms_->motifWmHints, atoms_->motifWmHints);
    if (!motif.empty()) {
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, standIn_, atoms_->motifWmHints, atoms_->motifWmHints,
                            32, static_cast<std::uint32_t>(motif.size()), motif.data());
    }
    requestBarrier();
    xcb_flush(connection_);
}

void X11FrameHold::requestBarrier()
{
    // The window manager handles its events in order, and answers this one
    // by writing _NET_FRAME_EXTENTS on the stand-in: once that arrives, all
    // it did about our earlier requests has reached us before it.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = standIn_;
    message.type = atoms_->netRequestFrameExtents;
    xcb_send_event(connection_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&message));
    ++barriersInFlight_;
    answerWait_.start();
}

void X11FrameHold::selectEvents(xcb_window_t window, std::uint32_t mask)
{
    auto attributes =
        reply(xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr));
    if (!attributes)
        return; // gone already
    if (window == client_)
        mapped_ = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    const std::uint32_t wanted = attributes->your_event_mask | mask;
    if (wanted == attributes->your_event_mask)
        return;
    // Checked, so that a window that went away in between costs no warning.
    if (auto *error = xcb_request_check(connection_, xcb_change_window_attributes_checked(
                                                         connection_, window, XCB_CW_EVENT_MASK, &wanted)))
        std::free(error);
}

std::vector<std::uint32_t> X11FrameHold::readCardinals(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) const
{
    auto value = reply(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, property, type, 0, 1024), nullptr));
    if (!value || value->format != 32 || value->type != type)
        return {};
    const auto *data = static_cast<const std::uint32_t *>(xcb_get_property_value(value.get()));
    return std::vector<std::uint32_t>(data, data + xcb_get_property_value_length(value.get()) / 4);
}

void X11FrameHold::readMonitors()
{
    desktop_.monitors.clear();
    desktop_.primary = -1;
    if (auto geometry = reply(xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, root_), nullptr)))
        desktop_.root = QSize(geometry->width, geometry->height);
    if (randrPresent_) {
        if (auto monitors = reply(
                xcb_randr_get_monitors_reply(connection_, xcb_randr_get_monitors(connection_, root_, 1), nullptr))) {
            for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem;
                 xcb_randr_monitor_info_next(&it)) {
                if (it.data->primary)
                    desktop_.primary = static_cast<int>(desktop_.monitors.size());
                desktop_.monitors << QRect(it.data->x, it.data->y, it.data->width, it.data->height);
            }
        }
    }
}

void X11FrameHold::readWorkAreas()
{
    workAreas_ = readCardinals(root_, atoms_->netWorkArea, XCB_ATOM_CARDINAL);
    const std::size_t at = 4 * static_cast<std::size_t>(currentDesktop_);
    desktop_.netWorkArea.reset();
    if (workAreas_.size() >= at + 4) {
        desktop_.netWorkArea = QRect(static_cast<int>(workAreas_[at]), static_cast<int>(workAreas_[at + 1]),
                                     static_cast<int>(workAreas_[at + 2]), static_cast<int>(workAreas_[at + 3]));
    }
}

void X11FrameHold::readCurrentDesktop()
{
    const std::vector<std::uint32_t> value = readCardinals(root_, atoms_->netCurrentDesktop, XCB_ATOM_CARDINAL);
    currentDesktop_ = value.empty() ? 0 : value.front();
    const std::string name = "_GTK_WORKAREAS_D" + std::to_string(currentDesktop_);
    auto interned = reply(xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr));
    monitorWorkAreasAtom_ = interned ? interned->atom : xcb_atom_t{XCB_ATOM_NONE};
    readWorkAreas();
    readMonitorWorkAreas();
}

void X11FrameHold::readMonitorWorkAreas()
{
    desktop_.monitorWorkAreas.clear();
    const std::vector<std::uint32_t> value = readCardinals(root_, monitorWorkAreasAtom_, XCB_ATOM_CARDINAL);
    for (std::size_t i = 0; i + 4 <= value.size(); i += 4) {
        desktop_.monitorWorkAreas << QRect(static_cast<int>(value[i]), static_cast<int>(value[i + 1]),
                                           static_cast<int>(value[i + 2]), static_cast<int>(value[i + 3]));
    }
}

void X11FrameHold::readClientList()
{
    const std::vector<std::uint32_t> list = readCardinals(root_, atoms_->netClientList, XCB_ATOM_WINDOW);
    const std::set<xcb_window_t> now(list.begin(), list.end());
    for (auto it = struts_.begin(); it != struts_.end();)
        it = now.count(it->first) ? std::next(it) : struts_.erase(it);
    for (const xcb_window_t window : now) {
        if (clients_.count(window))
            continue;
        // A dock's strut can change at any time: follow its properties.
        if (window != client_)
            selectEvents(window, XCB_EVENT_MASK_PROPERTY_CHANGE);
        readStrut(window);
    }
    clients_ = now;
    desktop_.struts.clear();
    for (const auto &[window, strut] : struts_)
        desktop_.struts << strut;
}

void X11FrameHold::readStrut(xcb_window_t window)
{
    const std::vector<std::uint32_t> partial = readCardinals(window, atoms_->netWmStrutPartial, XCB_ATOM_CARDINAL);
    const std::vector<std::uint32_t> full = partial.size() >= 12
                                                ? std::vector<std::uint32_t>{}
                                                : readCardinals(window, atoms_->netWmStrut, XCB_ATOM_CARDINAL);
    if (partial.size() >= 12)
        struts_[window] = workarea::Strut::fromPartial(std::span<const std::uint32_t, 12>(partial.data(), 12));
    else if (full.size() >= 4)
        struts_[window] = workarea::Strut::fromFull(std::span<const std::uint32_t, 4>(full.data(), 4), desktop_.root);
    else
        struts_.erase(window);
}

void X11FrameHold::readFrameExtents()
{
    const std::vector<std::uint32_t> value = readCardinals(client_, atoms_->netFrameExtents, XCB_ATOM_CARDINAL);
    // left, right, top, bottom
    extents_ = value.size() >= 4 ? QMargins(static_cast<int>(value[0]), static_cast<int>(value[2]),
                                            static_cast<int>(value[1]), static_cast<int>(value[3]))
                                 : QMargins();
}

void X11FrameHold::readState()
{
    const std::vector<std::uint32_t> value = readCardinals(client_, atoms_->netWmState, XCB_ATOM_ATOM);
    states_ = std::set<xcb_atom_t>(value.begin(), value.end());
    const std::vector<std::uint32_t> wmState = readCardinals(client_, atoms_->wmState, atoms_->wmState);
    // Openbox puts a shaded window in the iconic state too; a minimised one
    // is hidden (EWMH).
    iconic_ = states_.count(atoms_->netWmStateHidden) ||
              (!wmState.empty() && wmState.front() == kIconicState && !states_.count(atoms_->netWmStateShaded));
}

void X11FrameHold::readClientRect()
{
    const auto geometryCookie = xcb_get_geometry(connection_, client_);
    const auto originCookie = xcb_translate_coordinates(connection_, client_, root_, 0, 0);
    auto geometry = reply(xcb_get_geometry_reply(connection_, geometryCookie, nullptr));
    auto origin = reply(xcb_translate_coordinates_reply(connection_, originCookie, nullptr));
    if (geometry && origin)
        clientRect_ = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
}

bool X11FrameHold::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (started_ && eventType == "xcb_generic_event_t")
        Application::runHandler([&] { handleEvent(static_cast<const xcb_generic_event_t *>(message)); });
    return false; // Qt handles every event as usual
}

void X11FrameHold::handleEvent(const xcb_generic_event_t *event)
{
    const std::uint8_t type = event->response_type & 0x7f;
    switch (type) {
    case XCB_PROPERTY_NOTIFY:
        if (handlePropertyNotify(reinterpret_cast<const xcb_property_notify_event_t *>(event)))
            apply();
        break;
    case XCB_CONFIGURE_NOTIFY:
        if (reinterpret_cast<const xcb_configure_notify_event_t *>(event)->window == client_)
            handleConfigureNotify();
        break;
    case XCB_MAP_NOTIFY:
    case XCB_UNMAP_NOTIFY:
        if (reinterpret_cast<const xcb_map_notify_event_t *>(event)->window == client_) {
            mapped_ = type == XCB_MAP_NOTIFY;
            apply();
        }
        break;
    case XCB_REPARENT_NOTIFY:
        // Framed anew: the window's root position moved with its frame.
        if (reinterpret_cast<const xcb_reparent_notify_event_t *>(event)->window == client_)
            handleConfigureNotify();
        break;
    default:
        if (randrPresent_ && (type == randrFirstEvent_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY ||
                              type == randrFirstEvent_ + XCB_RANDR_NOTIFY)) {
            readMonitors();
            apply();
        }
        break;
    }
}

bool X11FrameHold::handlePropertyNotify(const xcb_property_notify_event_t *event)
{
    const xcb_atom_t atom = event->atom;
    if (event->window == root_) {
        if (atom == atoms_->netWorkArea)
            readWorkAreas();
        else if (atom == atoms_->netCurrentDesktop)
            readCurrentDesktop();
        else if (atom == monitorWorkAreasAtom_)
            readMonitorWorkAreas();
        else if (atom == atoms_->netClientList)
            readClientList();
        else
            return false;
        return true;
    }
    if (event->window == standIn_ && standIn_ && atom == atoms_->netFrameExtents) {
        const std::vector<std::uint32_t> value = readCardinals(standIn_, atom, XCB_ATOM_CARDINAL);
        if (value.size() >= 4) {
            fixedExtents_ = QMargins(static_cast<int>(value[0]), static_cast<int>(value[2]),
                                     static_cast<int>(value[1]), static_cast<int>(value[3]));
        }
        if (barriersInFlight_ > 0 && --barriersInFlight_ == 0)
            batchHandled();
        return false;
    }
    if (event->window == client_) {
        if (atom == atoms_->netFrameExtents)
            readFrameExtents();
        else if (atom == atoms_->netWmState || atom == atoms_->wmState)
            readState();
        else if (atom == XCB_ATOM_WM_NORMAL_HINTS && holding_) {
            // Qt writes its own hints on some of its geometry calls; ours
            // stand while the window is held. Reading them back ends the
            // exchange: after our own write they are ours.
            const std::vector<std::uint32_t> now = readCardinals(client_, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS);
            if (now != sizeHints_ && !sizeHints_.empty()) {
                const std::vector<std::uint32_t> ours = std::exchange(sizeHints_, {});
                assertSizeHints(QSize(static_cast<int>(ours[7]), static_cast<int>(ours[8])));
                xcb_flush(connection_);
            }
            return false;
        } else if (atom == atoms_->motifWmHints && holding_) {
            // The same for the Motif hints, which Qt rewrites whenever the
            // window's flags change.
            if (readCardinals(client_, atom, atom) != motifHints_ && !motifHints_.empty()) {
                motifHints_.clear();
                assertMotifHints();
                xcb_flush(connection_);
            }
            return false;
        } else
            return false;
        return true;
    }
    if (clients_.count(event->window) && (atom == atoms_->netWmStrut || atom == atoms_->netWmStrutPartial)) {
        readStrut(event->window);
        desktop_.struts.clear();
        for (const auto &[window, strut] : struts_)
            desktop_.struts << strut;
        return true;
    }
    return false;
}

void X11FrameHold::handleConfigureNotify()
{
    readClientRect();
    // Without the stand-in, the answer to a configure request (ICCCM 4.1.5:
    // the window manager always answers, with a synthetic ConfigureNotify if
    // it changes nothing) ends the wait.
    if (requestsInFlight_ > 0) {
        if (--requestsInFlight_ == 0)
            batchHandled();
    } else if (barriersInFlight_ > 0) {
        // Where the batch ended with its configure request, a window that
        // stands where asked, with the frame it has now, is placed: the rest
        // of the batch cannot move it, and painting need not wait for it.
        const bool placed = lastAttempt_ && !batchMovesAfterConfigure_ && clientRect_ == lastAttempt_->client &&
                            clientRect_ == workarea::primaryWorkArea(desktop_).marginsRemoved(extents_) &&
                            clearStates().empty();
        if (placed)
            settle();
    } else {
        apply(); // moved or resized by someone else: the user, the window manager
    }
    queueRelease();
}

void X11FrameHold::answerMissing()
{
    // The window manager said it answers these requests, and has not: it
    // does not keep its word, or it went away while at them. Go on as if it
    // had answered, so that the window is painted and held again.
    barriersInFlight_ = 0;
    requestsInFlight_ = 0;
    batchHandled();
}

void X11FrameHold::batchHandled()
{
    answerWait_.stop();
    // Everything the window manager did about our requests is known now:
    // read what came of them afresh.
    readFrameExtents();
    readState();
    readClientRect();
    if (lastAttempt_)
        framedAsFixed_ = true; // our hints went out first in the batch
    apply();
}

void X11FrameHold::assertSizeHints(QSize client)
{
    // Static gravity: the position of a configure request is the client's
    // own. No increments: any device pixel size can be had.
    std::vector<std::uint32_t> hints(kSizeHintsFields, 0);
    hints[0] = kPMinSize | kPMaxSize | kPWinGravity;
    hints[5] = hints[7] = static_cast<std::uint32_t>(client.width());
    hints[6] = hints[8] = static_cast<std::uint32_t>(client.height());
    hints[17] = kStaticGravity;
    if (hints == sizeHints_)
        return;
    sizeHints_ = hints;
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, client_, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS,
                        32, kSizeHintsFields, hints.data());
}

void X11FrameHold::assertMotifHints()
{
    // Qt's hints with the move and resize functions taken out: a window
    // manager that honours them offers neither, by the caption or by its
    // window menu; one that does not sees the window snap back.
    constexpr std::uint32_t kFunctions = 1 << 0; // MWM_HINTS_FUNCTIONS
    constexpr std::uint32_t kAll = 1 << 0, kResize = 1 << 1, kMove = 1 << 2, kMinimize = 1 << 3,
                            kMaximize = 1 << 4, kClose = 1 << 5;
    std::vector<std::uint32_t> hints = readCardinals(client_, atoms_->motifWmHints, atoms_->motifWmHints);
    hints.resize(5, 0);
    const bool listed = (hints[0] & kFunctions) && !(hints[1] & kAll);
    hints[0] |= kFunctions;
    hints[1] = (listed ? hints[1] : kMinimize | kMaximize | kClose) & ~(kMove | kResize);
    if (hints == motifHints_)
        return;
    motifHints_ = hints;
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, client_, atoms_->motifWmHints, atoms_->motifWmHints, 32,
                        static_cast<std::uint32_t>(hints.size()), hints.data());
}

void X11FrameHold::removeStates(const std::vector<xcb_atom_t> &states)
{
    // EWMH: a client message to the root, at most two properties each.
    for (std::size_t i = 0; i < states.size(); i += 2) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = client_;
        message.type = atoms_->netWmState;
        message.data.data32[0] = kStateRemove;
        message.data.data32[1] = states[i];
        message.data.data32[2] = i + 1 < states.size() ? states[i + 1] : 0;
        message.data.data32[3] = kSourceApplication;
        xcb_send_event(connection_, 0, root_,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&message));
    }
}

std::vector<xcb_atom_t> X11FrameHold::clearStates() const
{
    // Maximised in either direction, shaded, fullscreen: back to normal.
    // Sticky, above and the like change nothing of the rectangle.
    std::vector<xcb_atom_t> found;
    for (const xcb_atom_t state : {atoms_->netWmStateShaded, atoms_->netWmStateMaximizedVert,
                                   atoms_->netWmStateMaximizedHorz, atoms_->netWmStateFullscreen}) {
        if (states_.count(state))
            found.push_back(state);
    }
    return found;
}

QRect X11FrameHold::targetClient() const
{
    // Until the window manager has seen our hints, its frame is the one of a
    // resizable window; the one it will give is the stand-in's.
    const QMargins extents = !framedAsFixed_ && fixedExtents_ ? *fixedExtents_ : extents_;
    return workarea::primaryWorkArea(desktop_).marginsRemoved(extents);
}

void X11FrameHold::apply()
{
    if (!holding_ || !mapped_ || iconic_)
        return; // a minimised window comes back when it is restored (WM_STATE, MapNotify)
    if (barriersInFlight_ > 0 || requestsInFlight_ > 0)
        return; // the window manager is still at our last batch: look again after it

    const QRect client = targetClient();
    if (client.isEmpty())
        return;
    const std::vector<xcb_atom_t> clear = clearStates();
    if (clientRect_ == client && clear.empty()) {
        lastAttempt_.reset();
        settle();
        return;
    }
    // The last batch set out from this very situation and left it so: the
    // window manager said no, and would say it again.
    const Attempt attempt{client, clientRect_, states_};
    if (lastAttempt_ == attempt) {
        settle();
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
    std::vector<xcb_atom_t> unshade, restore;
    for (const xcb_atom_t state : clear)
        (state == atoms_->netWmStateShaded ? unshade : restore).push_back(state);
    assertSizeHints(client.size());
    assertMotifHints();
    removeStates(unshade);
    if (clientRect_ != client) {
        const std::uint32_t values[] = {static_cast<std::uint32_t>(client.x()), static_cast<std::uint32_t>(client.y()),
                                        static_cast<std::uint32_t>(client.width()),
                                        static_cast<std::uint32_t>(client.height())};
        xcb_configure_window(connection_, client_,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT,
                             values);
        if (!standIn_) {
            ++requestsInFlight_;
            answerWait_.start();
        }
    }
    removeStates(restore);
    batchMovesAfterConfigure_ = !restore.empty();
    lastAttempt_ = attempt;
    settled_ = false;
    if (standIn_)
        requestBarrier();
    else if (requestsInFlight_ == 0)
        settle(); // only messages, which need no answer: their effects come as events
    xcb_flush(connection_);
}

void X11FrameHold::settle()
{
    settled_ = true;
    queueRelease();
}

void X11FrameHold::windowEvent(QEvent *event)
{
    if (event->type() == QEvent::Resize || event->type() == QEvent::Move)
        queueRelease();
}

void X11FrameHold::queueRelease()
{
    // Once the event at hand has been handled: after the native event Qt
    // takes the new geometry, after its resize event the layouts follow.
    if (!frozen_ || releaseQueued_)
        return;
    releaseQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            releaseQueued_ = false;
            Application::runHandler([this] { releaseIfSettled(); });
        },
        Qt::QueuedConnection);
}

void X11FrameHold::releaseIfSettled()
{
    if (!frozen_ || !settled_)
        return;
    // Painting resumes once Qt's own idea of the window is the X server's,
    // so that the first paint has the new size.
    const qreal ratio = window_->devicePixelRatioF();
    const QRect logical = window_->geometry();
    const QRect native(qRound(logical.x() * ratio), qRound(logical.y() * ratio), qRound(logical.width() * ratio),
                       qRound(logical.height() * ratio));
    const int slack = static_cast<int>(std::ceil(ratio));
    const auto near = [slack](int a, int b) { return std::abs(a - b) <= slack; };
    if (near(native.x(), clientRect_.x()) && near(native.y(), clientRect_.y()) &&
        near(native.width(), clientRect_.width()) && near(native.height(), clientRect_.height()))
        release();
}

void X11FrameHold::release()
{
    frozen_ = false;
    window_->setUpdatesEnabled(true);
    // What became dirty while painting was suspended is still marked dirty,
    // with no request to paint it left: ask for one.
    QCoreApplication::postEvent(window_, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
}
