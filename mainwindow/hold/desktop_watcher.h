#pragma once

#include "work_area.h"
#include "x11_atoms.h"

#include <QObject>
#include <QRect>

#include <xcb/xcb.h>

#include <map>
#include <optional>
#include <set>
#include <vector>

// What the X desktop says about the room left to ordinary windows, followed
// by its events: the root's _NET_WORKAREA, _NET_CURRENT_DESKTOP,
// _GTK_WORKAREAS_D<n> and _NET_CLIENT_LIST; the struts of every window that
// declares one, whether the window manager lists it among its clients or it
// is a bar of the window manager's own straight on the root (awesome's);
// RandR's monitors, on its notifications and Qt's screen signals.
//
// Every value is another client's and is cut to what the screen can mean.
// Nothing here throws: a failed allocation loses one strut, not the program.
class DesktopWatcher : public QObject {
    Q_OBJECT

public:
    DesktopWatcher(xcb_connection_t *connection, xcb_window_t root, const x11::Atoms &atoms);

    // Reads everything and starts following it, in a few round trips.
    void start() noexcept;

    // An event from Qt's connection; true when the desktop changed.
    bool handleEvent(const xcb_generic_event_t *event) noexcept;

    // True for an event that comes only because the watcher follows the
    // root's children, which Qt never asked for and must not see: Qt reads
    // every ConfigureNotify reported on the root as a change of the screens
    // and asks RandR about all of them again, some twenty round trips for
    // each window moved anywhere on the desktop.
    bool onlyOurs(const xcb_generic_event_t *event) const noexcept;

    // The primary monitor's work area (workarea::knownWorkArea).
    std::optional<QRect> workArea() const noexcept;
    const workarea::Desktop &desktop() const noexcept { return desktop_; }

signals:
    // Once for each change that Qt's screen signals report.
    void changed();

private:
    void readMonitors() noexcept;
    void readManager() noexcept;
    void readCurrentDesktop() noexcept;
    void readWorkAreas() noexcept;
    void readMonitorWorkAreas() noexcept;
    void readClientList();
    void follow(xcb_window_t window);
    void readStruts(std::set<xcb_window_t> windows);
    void forget(xcb_window_t window);
    void addMapped(const std::vector<xcb_window_t> &tops);
    bool watched(xcb_window_t window) const { return clients_.count(window) || belowRoot_.count(window); }
    void collectStruts();
    bool handlePropertyNotify(const xcb_property_notify_event_t *event);

    xcb_connection_t *connection_;
    xcb_window_t root_;
    const x11::Atoms &atoms_;
    std::uint8_t randrFirstEvent_ = 0;
    bool randrPresent_ = false;
    bool started_ = false;

    workarea::Desktop desktop_;
    std::uint32_t currentDesktop_ = 0;
    xcb_atom_t monitorWorkAreasAtom_ = XCB_ATOM_NONE;
    std::set<xcb_window_t> clients_; // _NET_CLIENT_LIST
    // The root's mapped children, each with the windows below it down to
    // kDepth levels (itself first): a bar of the window manager's own can
    // sit straight on the root (awesome's) or inside a frame (icewm's
    // taskbar, three levels down).
    std::map<xcb_window_t, std::vector<xcb_window_t>> mappedOnRoot_;
    std::set<xcb_window_t> belowRoot_; // all of those windows
    static constexpr int kDepth = 3;
    std::map<xcb_window_t, workarea::Strut> struts_;
};
