/*
 * Keeps a picture of the X desktop in desktop_: the root's size, the monitors, the window manager,
 * the work areas and the struts that docks reserve, from which workArea() is worked out. start()
 * subscribes to the root's events and reads everything once; before it, screen changes and events
 * are ignored. After that handleEvent() rereads just what an event concerns and returns true when
 * the picture may have changed. Struts live per window in struts_, and collectStruts() copies them
 * to desktop_.struts, so a change of the first must be followed by that call.
 */
#include "desktop_watcher.h"

#include <QGuiApplication>
#include <QScreen>

#include <xcb/randr.h>

#include <array>
#include <vector>

namespace {

// More desktops or clients than any desktop has; the rest are not read.
constexpr std::size_t kMaxItems = 1024;

} // namespace

// Sends nothing to the server: it hooks Qt's screen signals, and nothing is known of the desktop
// until start() has run.
DesktopWatcher::DesktopWatcher(xcb_connection_t *connection, xcb_window_t root, const x11::Atoms &atoms)
    : connection_(connection), root_(root), atoms_(atoms)
{
    // Qt's screens change with RandR's notifications, and so do ours, read
    // from RandR in device pixels.
    const auto monitorsChanged = [this] {
        // Whether RandR is present is found out in start(); a screen change before it needs no
        // reading, as start() reads the monitors itself.
        if (!started_)
            return;
        readMonitors();
        collectStruts();
        emit changed();
    };
    const auto followScreen = [this, monitorsChanged](QScreen *screen) {
        connect(screen, &QScreen::geometryChanged, this, monitorsChanged);
    };
    for (QScreen *screen : QGuiApplication::screens())
        followScreen(screen);
    // Both lambdas are captured by value, since they outlive the constructor's locals. A screen
    // added later needs its own geometryChanged connection: the loop above reached just those
    // present at the time.
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [followScreen, monitorsChanged](QScreen *screen) {
        followScreen(screen);
        monitorsChanged();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, monitorsChanged);
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, monitorsChanged);
}

// The event mask is widened before the monitors and the root's properties are read, so that a
// change after a read still arrives as an event and is not lost.
void DesktopWatcher::start() noexcept
{
    started_ = true;
    // This reply belongs to xcb's cache and must not be freed, unlike the others here, which
    // x11::Reply holds.
    const xcb_query_extension_reply_t *randr = xcb_get_extension_data(connection_, &xcb_randr_id);
    randrPresent_ = randr && randr->present;
    // The server assigns extension events their numbers at run time; handleEvent() adds RandR's
    // own offsets to this base.
    randrFirstEvent_ = randrPresent_ ? randr->first_event : 0;

    // Qt's connection has chosen events on the root already: ours are added
    // to them. The root's children map and unmap under SubstructureNotify.
    const auto attributesCookie = xcb_get_window_attributes(connection_, root_);
    const auto treeCookie = xcb_query_tree(connection_, root_);
    x11::countRoundTrip();
    if (const x11::Reply<xcb_get_window_attributes_reply_t> attributes{
            xcb_get_window_attributes_reply(connection_, attributesCookie, nullptr)}) {
        // A connection's mask on a window is replaced as a whole, not added to: without
        // your_event_mask, Qt would stop getting the root events it chose.
        const std::uint32_t wanted =
            attributes->your_event_mask | XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &wanted);
    }
    readMonitors();
    readManager();
    readCurrentDesktop();
    // The containers below can throw, and an exception leaving a noexcept function would end the
    // program.
    try {
        std::vector<xcb_window_t> mapped;
        if (const x11::Reply<xcb_query_tree_reply_t> tree{xcb_query_tree_reply(connection_, treeCookie, nullptr)}) {
            const xcb_window_t *children = xcb_query_tree_children(tree.get());
            const int count = xcb_query_tree_children_length(tree.get());
            std::vector<xcb_get_window_attributes_cookie_t> cookies;
            cookies.reserve(static_cast<std::size_t>(count));
            for (int i = 0; i < count; ++i)
                cookies.push_back(xcb_get_window_attributes(connection_, children[i]));
            x11::countRoundTrip();
            for (int i = 0; i < count; ++i) {
                const x11::Reply<xcb_get_window_attributes_reply_t> attributes{
                    xcb_get_window_attributes_reply(connection_, cookies[static_cast<std::size_t>(i)], nullptr)};
                // The reply is null for a window destroyed since the tree was read. Windows not
                // mapped yet are left out here; their map event brings them in later.
                if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
                    mapped.push_back(children[i]);
            }
        }
        // The client list comes before addMapped(), which looks in clients_ to leave out the
        // windows already followed and read here.
        readClientList();
        for (const xcb_window_t window : clients_)
            follow(window);
        readStruts(clients_);
        addMapped(mapped);
    } catch (...) {
        struts_.clear(); // out of memory: the docks are not seen
    }
    collectStruts();
}

// Finds what lies below newly mapped children of the root, since a window manager may put a
// client, and so its strut, inside a frame of its own. With A holding B, and B holding C,
// mappedOnRoot_[A] becomes {A, B, C} if kDepth is at least 2. That list is what an unmap of A
// later takes back. The caller has to run collectStruts() afterwards.
void DesktopWatcher::addMapped(const std::vector<xcb_window_t> &tops)
{
    // Level by level, every window's children asked for at once.
    std::map<xcb_window_t, xcb_window_t> topOf;
    std::vector<xcb_window_t> level;
    for (const xcb_window_t top : tops) {
        if (mappedOnRoot_.count(top))
            continue;
        // The top window is the first entry of its own list, so a dock that sits on the root
        // without a frame is followed too.
        mappedOnRoot_[top] = {top};
        topOf[top] = top;
        level.push_back(top);
    }
    for (int depth = 0; depth < kDepth && !level.empty(); ++depth) {
        std::vector<xcb_query_tree_cookie_t> cookies;
        cookies.reserve(level.size());
        for (const xcb_window_t window : level)
            cookies.push_back(xcb_query_tree(connection_, window));
        x11::countRoundTrip();
        std::vector<xcb_window_t> next;
        for (std::size_t i = 0; i < level.size(); ++i) {
            const x11::Reply<xcb_query_tree_reply_t> tree{xcb_query_tree_reply(connection_, cookies[i], nullptr)};
            // The window went away in the meantime: its branch ends here, and the others go on.
            if (!tree)
                continue;
            const xcb_window_t *children = xcb_query_tree_children(tree.get());
            // Descendants are filed under the top window, not under their direct parent, because
            // the root reports the unmapping of the top window alone.
            const xcb_window_t top = topOf[level[i]];
            for (int k = 0; k < xcb_query_tree_children_length(tree.get()); ++k) {
                topOf[children[k]] = top;
                mappedOnRoot_[top].push_back(children[k]);
                next.push_back(children[k]);
            }
        }
        level = std::move(next);
    }
    std::set<xcb_window_t> added;
    for (const xcb_window_t top : tops) {
        for (const xcb_window_t window : mappedOnRoot_[top]) {
            // The insert runs first, so a client is recorded in belowRoot_ as well, but not
            // followed or read a second time.
            if (belowRoot_.insert(window).second && !clients_.count(window)) {
                follow(window);
                added.insert(window);
            }
        }
    }
    readStruts(std::move(added));
}

std::optional<QRect> DesktopWatcher::workArea() const noexcept
{
    try {
        // Worked out afresh at each call, so it is as current as the last event handled.
        return workarea::knownWorkArea(desktop_);
    } catch (...) {
        return std::nullopt; // out of memory
    }
}

// The monitors are cleared first, so a failed reply leaves none rather than old ones; the root's
// size keeps its last value if its own reply fails.
void DesktopWatcher::readMonitors() noexcept
{
    desktop_.monitors.clear();
    desktop_.primary = -1;
    const auto geometryCookie = xcb_get_geometry(connection_, root_);
    xcb_randr_get_monitors_cookie_t monitorsCookie{};
    // The last argument asks for active monitors only.
    if (randrPresent_)
        monitorsCookie = xcb_randr_get_monitors(connection_, root_, 1);
    x11::countRoundTrip();
    if (const x11::Reply<xcb_get_geometry_reply_t> geometry{xcb_get_geometry_reply(connection_, geometryCookie, nullptr)})
        desktop_.root = QSize(geometry->width, geometry->height);
    if (!randrPresent_)
        return;
    const x11::Reply<xcb_randr_get_monitors_reply_t> monitors{
        xcb_randr_get_monitors_reply(connection_, monitorsCookie, nullptr)};
    if (!monitors)
        return;
    const QRect rootRect(QPoint(0, 0), desktop_.root);
    for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem; xcb_randr_monitor_info_next(&it)) {
        // Clipped to the root: a monitor 1920 wide at x 1600 on a root 3200 wide counts as 1600
        // wide.
        const QRect monitor = QRect(it.data->x, it.data->y, it.data->width, it.data->height).intersected(rootRect);
        if (monitor.isEmpty())
            continue;
        // The index is the place in our list, not in RandR's: if the first of two monitors is
        // skipped as empty and the second is primary, primary is 0.
        if (it.data->primary)
            desktop_.primary = static_cast<int>(desktop_.monitors.size());
        desktop_.monitors << monitor;
    }
}

void DesktopWatcher::readManager() noexcept
{
    // EWMH: the root names the window manager's window, which names
    // itself; one that does not is left over from a window manager gone.
    desktop_.manager = 0;
    std::array<std::uint32_t, 1> named{};
    x11::PropertyRead root(connection_, root_, atoms_[x11::Atom::NetSupportingWmCheck], XCB_ATOM_WINDOW);
    x11::countRoundTrip();
    if (!root.read(named) || !named[0])
        return;
    std::array<std::uint32_t, 1> itself{};
    // This needs the window named by the first answer, so the two reads cannot share a round trip.
    x11::PropertyRead check(connection_, named[0], atoms_[x11::Atom::NetSupportingWmCheck], XCB_ATOM_WINDOW);
    x11::countRoundTrip();
    if (check.read(itself) && itself[0] == named[0])
        desktop_.manager = named[0];
}

// Both kinds of work area depend on the desktop's number, so they are read again with it, and the
// atom has to be found before readMonitorWorkAreas() uses it. An unreadable number counts as
// desktop 0.
void DesktopWatcher::readCurrentDesktop() noexcept
{
    x11::PropertyRead current(connection_, root_, atoms_[x11::Atom::NetCurrentDesktop], XCB_ATOM_CARDINAL);
    std::array<std::uint32_t, 1> value{};
    x11::countRoundTrip();
    currentDesktop_ = current.read(value) ? value[0] : 0;
    monitorWorkAreasAtom_ = x11::monitorWorkAreasAtom(connection_, currentDesktop_);
    readWorkAreas();
    readMonitorWorkAreas();
}

void DesktopWatcher::readWorkAreas() noexcept
{
    // _NET_WORKAREA has four cardinals per desktop; only the current one's matter.
    desktop_.netWorkArea.reset();
    // The buffer holds 1024 cardinals, four for each of 256 desktops: desktop 255 uses 1020 to
    // 1023, and a higher one would lie past the end.
    if (currentDesktop_ >= kMaxItems / 4)
        return;
    std::array<std::uint32_t, kMaxItems> values{};
    x11::PropertyRead read(connection_, root_, atoms_[x11::Atom::NetWorkArea], XCB_ATOM_CARDINAL);
    x11::countRoundTrip();
    const std::size_t count = read.read(values);
    const std::size_t at = 4 * static_cast<std::size_t>(currentDesktop_);
    // Desktop 2 starts at cardinal 8 and needs a count of at least 12; a shorter property leaves
    // the work area unset.
    if (count >= at + 4)
        desktop_.netWorkArea =
            workarea::rectFromCardinals(std::span<const std::uint32_t, 4>(values.data() + at, 4), desktop_.root);
}

void DesktopWatcher::readMonitorWorkAreas() noexcept
{
    desktop_.monitorWorkAreas.clear();
    std::array<std::uint32_t, 64> values{};
    x11::PropertyRead read(connection_, root_, monitorWorkAreasAtom_, XCB_ATOM_CARDINAL);
    x11::countRoundTrip();
    const std::size_t count = read.read(values);
    // There is room for 16 rectangles, and an incomplete last one is dropped: of 10 cardinals,
    // those at 0 and 4 start a rectangle and the last two are ignored.
    for (std::size_t i = 0; i + 4 <= count; i += 4) {
        const QRect area =
            workarea::rectFromCardinals(std::span<const std::uint32_t, 4>(values.data() + i, 4), desktop_.root);
        if (!area.isEmpty())
            desktop_.monitorWorkAreas << area;
    }
}

void DesktopWatcher::readClientList()
{
    std::array<std::uint32_t, kMaxItems> list{};
    x11::PropertyRead read(connection_, root_, atoms_[x11::Atom::NetClientList], XCB_ATOM_WINDOW);
    x11::countRoundTrip();
    const std::size_t count = read.read(list);
    // The new set is built before it replaces the old one, so running out of memory here leaves
    // clients_ as it was.
    clients_ = std::set<xcb_window_t>(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(count));
}

void DesktopWatcher::follow(xcb_window_t window)
{
    // A dock's strut can change at any time. Nobody else on this connection
    // chooses events on other clients' windows: the mask is ours alone. Qt's
    // own windows (ours, its tooltips, boxes) have Qt's mask, which must
    // stand; their struts are none.
    const xcb_setup_t *setup = xcb_get_setup(connection_);
    // The server gives each connection its own range of ids, told by the high bits. With mask
    // 0x1fffff and base 0x4600000, window 0x4600007 gives 0x4600000 and is ours, while 0x4800003
    // gives 0x4800000 and is not.
    if ((window & ~setup->resource_id_mask) == setup->resource_id_base)
        return;
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(connection_, window, XCB_CW_EVENT_MASK, &mask);
}

void DesktopWatcher::readStruts(std::set<xcb_window_t> windows)
{
    // Both properties of every window at once: one round trip in all.
    struct Reads {
        xcb_window_t window;
        std::unique_ptr<x11::PropertyRead> partial, full;
    };
    std::vector<Reads> reads;
    reads.reserve(windows.size());
    for (const xcb_window_t window : windows) {
        reads.push_back({window,
                         std::make_unique<x11::PropertyRead>(connection_, window, atoms_[x11::Atom::NetWmStrutPartial],
                                                             XCB_ATOM_CARDINAL),
                         std::make_unique<x11::PropertyRead>(connection_, window, atoms_[x11::Atom::NetWmStrut],
                                                             XCB_ATOM_CARDINAL)});
    }
    if (!reads.empty())
        x11::countRoundTrip();
    // Replies are taken in a second loop, once the reads for all windows exist; waiting inside the
    // first would cost a round trip for each window.
    for (Reads &r : reads) {
        std::array<std::uint32_t, 12> partial{};
        std::array<std::uint32_t, 4> full{};
        // Of any other length it is no strut: window managers ignore it.
        const bool hasPartial = r.partial->readExactly(partial);
        const bool hasFull = r.full->readExactly(full);
        // The partial strut wins where a window has both. With neither, the entry is erased, so a
        // dock that deletes its property gives its space back.
        if (hasPartial)
            struts_[r.window] = workarea::Strut::fromPartial(partial, desktop_.root);
        else if (hasFull)
            struts_[r.window] = workarea::Strut::fromFull(full, desktop_.root);
        else
            struts_.erase(r.window);
    }
}

// Callers update clients_ or belowRoot_ first: a window that watched() still reports keeps its
// strut.
void DesktopWatcher::forget(xcb_window_t window)
{
    if (!watched(window))
        struts_.erase(window);
}

void DesktopWatcher::collectStruts()
{
    desktop_.struts.clear();
    for (const auto &[window, strut] : struts_)
        desktop_.struts << strut;
}

// The result tells the caller that the desktop was read again; changed() is not emitted from here.
// Cases that break go on to collectStruts() and true.
bool DesktopWatcher::handleEvent(const xcb_generic_event_t *event) noexcept
{
    if (!started_)
        return false;
    try {
        // The top bit marks an event sent by another client with SendEvent; without it such events
        // are handled like the server's own.
        const std::uint8_t type = event->response_type & 0x7f;
        switch (type) {
        case XCB_PROPERTY_NOTIFY:
            return handlePropertyNotify(reinterpret_cast<const xcb_property_notify_event_t *>(event));
        case XCB_MAP_NOTIFY: {
            const auto *map = reinterpret_cast<const xcb_map_notify_event_t *>(event);
            // The same mapping can also be reported through the window's own mask, with the window
            // itself in the event field; the root's report is the one that counts.
            if (map->event != root_ || mappedOnRoot_.count(map->window))
                return false;
            addMapped({map->window});
            break;
        }
        case XCB_UNMAP_NOTIFY:
        case XCB_DESTROY_NOTIFY: {
            // Both events have the window where a map event has it.
            const auto *unmap = reinterpret_cast<const xcb_unmap_notify_event_t *>(event);
            if (unmap->event != root_)
                return false;
            if (type == XCB_DESTROY_NOTIFY && desktop_.manager && unmap->window == desktop_.manager) {
                // The window manager has gone, and its window with it.
                desktop_.manager = 0;
                return true;
            }
            const auto found = mappedOnRoot_.find(unmap->window);
            if (found == mappedOnRoot_.end())
                return false;
            // Moved out before the erase, which would destroy the list the loop below needs.
            const std::vector<xcb_window_t> below = std::move(found->second);
            mappedOnRoot_.erase(found);
            bool hadStrut = false;
            for (const xcb_window_t window : below) {
                belowRoot_.erase(window);
                // Asked before forget(), which may erase the entry. Menus and tooltips come and go
                // without a strut, and then the caller is spared a needless update.
                hadStrut |= struts_.count(window) > 0;
                forget(window);
            }
            if (!hadStrut)
                return false;
            break;
        }
        default:
            // These numbers are known only at run time, so they cannot be case labels: with a
            // first event of 89, the two are 89 and 90.
            if (randrPresent_ && (type == randrFirstEvent_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY ||
                                  type == randrFirstEvent_ + XCB_RANDR_NOTIFY)) {
                readMonitors();
                break;
            }
            return false;
        }
        collectStruts();
        return true;
    } catch (...) {
        // Out of memory: what the desktop says is followed as far as it fits.
        return false;
    }
}

// Tells the events that come from watching the root's children, or that are requests to the window
// manager, from those Qt has a use for. It changes nothing, so it does not stand in for
// handleEvent().
bool DesktopWatcher::onlyOurs(const xcb_generic_event_t *event) const noexcept
{
    if (!started_)
        return false;
    // These events all begin with the window that reports them and the
    // window they are about.
    struct Head {
        std::uint8_t responseType, pad;
        std::uint16_t sequence;
        xcb_window_t event, window;
    };
    switch (event->response_type & 0x7f) {
    case XCB_CREATE_NOTIFY: {
        // Its first window is the parent.
        const auto *create = reinterpret_cast<const xcb_create_notify_event_t *>(event);
        return create->parent == root_;
    }
    case XCB_CONFIGURE_NOTIFY:
    case XCB_MAP_NOTIFY:
    case XCB_UNMAP_NOTIFY:
    case XCB_DESTROY_NOTIFY:
    case XCB_REPARENT_NOTIFY:
    case XCB_GRAVITY_NOTIFY:
    case XCB_CIRCULATE_NOTIFY: {
        const auto *head = reinterpret_cast<const Head *>(event);
        // A window's own report of the same change names that window in the event field and is not
        // matched, nor is a change of the root itself.
        return head->event == root_ && head->window != root_;
    }
    case XCB_CLIENT_MESSAGE: {
        // What clients ask of the window manager goes to the root, and the
        // root's structure events bring it here too: about this window or
        // another, it is never addressed to this program, and Qt would warn
        // of each as a message it cannot handle.
        const xcb_atom_t type = reinterpret_cast<const xcb_client_message_event_t *>(event)->type;
        for (const x11::Atom request :
             {x11::Atom::NetWmMoveResize, x11::Atom::NetMoveResizeWindow, x11::Atom::NetActiveWindow,
              x11::Atom::NetCloseWindow, x11::Atom::NetRestackWindow, x11::Atom::NetWmDesktop,
              x11::Atom::NetRequestFrameExtents, x11::Atom::KdeWmChangeState}) {
            // An atom the server does not know may be XCB_ATOM_NONE, which must not match a
            // message without a type.
            if (type == atoms_[request] && type != XCB_ATOM_NONE)
                return true;
        }
        return false;
    }
    default:
        return false;
    }
}

bool DesktopWatcher::handlePropertyNotify(const xcb_property_notify_event_t *event)
{
    const xcb_atom_t atom = event->atom;
    if (event->window == root_) {
        if (atom == atoms_[x11::Atom::NetWorkArea]) {
            readWorkAreas();
        } else if (atom == atoms_[x11::Atom::NetSupportingWmCheck]) {
            readManager();
        } else if (atom == atoms_[x11::Atom::NetCurrentDesktop]) {
            readCurrentDesktop();
        } else if (atom == monitorWorkAreasAtom_ && atom != XCB_ATOM_NONE) {
            readMonitorWorkAreas();
        } else if (atom == atoms_[x11::Atom::NetClientList]) {
            // The old list is kept to tell what came and what went. From {A, B} to {B, C}, C is
            // followed and read, unless it was already known from below the root; A and B both go
            // to forget(), where watched() decides whose strut stays.
            const std::set<xcb_window_t> before = clients_;
            readClientList();
            std::set<xcb_window_t> added;
            for (const xcb_window_t window : clients_) {
                if (!before.count(window) && !belowRoot_.count(window)) {
                    follow(window);
                    added.insert(window);
                }
            }
            for (const xcb_window_t window : before)
                forget(window);
            readStruts(std::move(added));
            collectStruts();
        } else {
            return false;
        }
        return true;
    }
    // A late notice from a window no longer watched is ignored; it could put back a strut that has
    // been dropped.
    if ((atom == atoms_[x11::Atom::NetWmStrut] || atom == atoms_[x11::Atom::NetWmStrutPartial]) &&
        watched(event->window)) {
        // Both properties are read again though one changed, because which of them counts depends
        // on the other.
        readStruts({event->window});
        collectStruts();
        return true;
    }
    return false;
}
