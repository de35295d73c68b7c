// A dock window for the end-to-end test: it reserves a strut at the bottom of
// the screen, so that the work area is smaller than the screen, and takes
// commands on standard input, one a line:
//   strut <pixels> [<first x> <last x>]
//                    reserve that many pixels at the bottom instead, along
//                    the whole bottom edge or from the first to the last x
//   maximize <id>    ask the window manager to maximise window <id>
//   state <id> <action> <atom> [<atom>]
//                    send the _NET_WM_STATE message for window <id>: action
//                    0 removes, 1 adds, 2 toggles the named states
//   moveresize <id> <x> <y> <direction> <button>
//                    send _NET_WM_MOVERESIZE for window <id>, as a client
//                    does when its own caption is dragged (direction 8
//                    moves, 4 resizes by the bottom-right corner, 10 moves
//                    by the keyboard)
//   notify <id> <x> <y> <width> <height>
//                    send window <id> a synthetic ConfigureNotify, as any
//                    client can (a window manager sends one for a move)
//   probe            map a plain window, wait until the window manager
//                    manages it (sets WM_STATE), destroy it; "ok" once
//                    managed, "unmanaged" after 20 s without
// With --wait-for-wm before the strut it maps itself only once the window
// manager manages windows (see probe). It prints "ready" once mapped and
// "ok" after each command; it ends at the end of its input.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>

#include <array>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <sstream>
#include <string>

namespace {

void setStrut(Display *display, Window dock, int screenHeight, int bottom, int firstX, int lastX)
{
    // left, right, top, bottom, then the start and end of each along its edge.
    long strut[12] = {0, 0, 0, bottom, 0, 0, 0, 0, 0, 0, firstX, lastX};
    XChangeProperty(display, dock, XInternAtom(display, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<unsigned char *>(strut), 12);
    XChangeProperty(display, dock, XInternAtom(display, "_NET_WM_STRUT", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(strut), 4);
    // A window is at least a pixel high: a strut of 0 leaves a line of the
    // dock on the screen, reserving nothing.
    const int shown = std::max(bottom, 1);
    XMoveResizeWindow(display, dock, firstX, screenHeight - shown, static_cast<unsigned>(lastX - firstX + 1),
                      static_cast<unsigned>(shown));
    XSync(display, False);
}

// A request to the window manager, sent to the root as the EWMH asks.
void askWindowManager(Display *display, Window window, const char *type, std::array<long, 5> data)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, type, False);
    event.xclient.format = 32;
    for (std::size_t i = 0; i < data.size(); ++i)
        event.xclient.data.l[i] = data[i];
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    XSync(display, False);
}

void changeState(Display *display, Window window, long action, const std::string &first, const std::string &second)
{
    const long firstAtom = static_cast<long>(XInternAtom(display, first.c_str(), False));
    const long secondAtom = second.empty() ? 0 : static_cast<long>(XInternAtom(display, second.c_str(), False));
    // Source 2: from the user, as a pager would.
    askWindowManager(display, window, "_NET_WM_STATE", {action, firstAtom, secondAtom, 2, 0});
}

void moveResize(Display *display, Window window, long x, long y, long direction, long button)
{
    // The pointer is the window manager's to grab; source 1: from an
    // application.
    XUngrabPointer(display, CurrentTime);
    askWindowManager(display, window, "_NET_WM_MOVERESIZE", {x, y, direction, button, 1});
}

// A window manager that has announced itself may not yet be reading its
// events; one that has put WM_STATE on a new window is.
bool probe(Display *display)
{
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
    const Atom wmState = XInternAtom(display, "WM_STATE", False);
    XSelectInput(display, window, PropertyChangeMask);
    XMapWindow(display, window);
    XFlush(display);
    bool managed = false;
    timespec start{}, now{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (now = start; !managed && now.tv_sec - start.tv_sec < 20; clock_gettime(CLOCK_MONOTONIC, &now)) {
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        while (!managed && XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            managed = event.type == PropertyNotify && event.xproperty.atom == wmState &&
                      event.xproperty.state == PropertyNewValue;
        }
        if (!managed)
            poll(&fd, 1, 1000);
    }
    XDestroyWindow(display, window);
    XSync(display, False);
    return managed;
}

} // namespace

int main(int argc, char **argv)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "dock: cannot open the display\n");
        return 1;
    }
    const int screen = DefaultScreen(display);
    const int width = DisplayWidth(display, screen);
    const int height = DisplayHeight(display, screen);
    const bool waitForWindowManager = argc > 1 && std::strcmp(argv[1], "--wait-for-wm") == 0;
    if (waitForWindowManager) {
        --argc;
        ++argv;
    }
    const int bottom = argc > 1 ? std::atoi(argv[1]) : 100;
    if (waitForWindowManager && !probe(display)) {
        std::fprintf(stderr, "dock: the window manager manages no window\n");
        return 1;
    }

    // Made at least a pixel high, as setStrut() keeps it.
    const int shown = std::max(bottom, 1);
    const Window dock = XCreateSimpleWindow(display, RootWindow(display, screen), 0, height - shown,
                                            static_cast<unsigned>(width), static_cast<unsigned>(shown), 0, 0,
                                            0x336699);
    Atom dockType = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DOCK", False);
    XChangeProperty(display, dock, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<unsigned char *>(&dockType), 1);
    XStoreName(display, dock, "e2e dock");
    // Placed where asked, not where the window manager would put a new window.
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    hints.x = 0;
    hints.y = height - bottom;
    hints.width = width;
    hints.height = bottom;
    XSetWMNormalHints(display, dock, &hints);
    setStrut(display, dock, height, bottom, 0, width - 1);
    XMapWindow(display, dock);
    XSync(display, False);
    std::cout << "ready" << std::endl;

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command;
        unsigned long value = 0;
        words >> command >> value;
        if (command == "strut") {
            int firstX = 0, lastX = width - 1, from = 0, to = 0;
            if (words >> from >> to) {
                firstX = from;
                lastX = to;
            }
            setStrut(display, dock, height, static_cast<int>(value), firstX, lastX);
        } else if (command == "maximize") {
            changeState(display, static_cast<Window>(value), 1, "_NET_WM_STATE_MAXIMIZED_VERT",
                        "_NET_WM_STATE_MAXIMIZED_HORZ");
        } else if (command == "state") {
            long action = 0;
            std::string first, second;
            words >> action >> first >> second;
            changeState(display, static_cast<Window>(value), action, first, second);
        } else if (command == "moveresize") {
            long x = 0, y = 0, direction = 0, button = 0;
            words >> x >> y >> direction >> button;
            moveResize(display, static_cast<Window>(value), x, y, direction, button);
        } else if (command == "notify") {
            long x = 0, y = 0, w = 0, h = 0;
            words >> x >> y >> w >> h;
            XEvent event{};
            event.xconfigure.type = ConfigureNotify;
            event.xconfigure.event = event.xconfigure.window = static_cast<Window>(value);
            event.xconfigure.x = static_cast<int>(x);
            event.xconfigure.y = static_cast<int>(y);
            event.xconfigure.width = static_cast<int>(w);
            event.xconfigure.height = static_cast<int>(h);
            XSendEvent(display, static_cast<Window>(value), False, StructureNotifyMask, &event);
            XSync(display, False);
        } else if (command == "probe") {
            std::cout << (probe(display) ? "ok" : "unmanaged") << std::endl;
            continue;
        }
        std::cout << "ok" << std::endl;
    }
    XCloseDisplay(display);
    return 0;
}
