// A window manager that never answers: it says it supports
// _NET_REQUEST_FRAME_EXTENTS and the window states, maps what asks to be
// mapped, and with --configure also carries out configure requests, but it
// answers no client message, frames nothing and sends no ConfigureNotify of
// its own. With --answer it carries out every configure request, whatever
// the window's size hints say (as a window manager does that leaves sizes to
// its clients), and answers _NET_REQUEST_FRAME_EXTENTS with a frame of none.
// With --moves it answers so too, but a configure request of a window it has
// mapped it answers with a move of its own: the size asked for, at a place
// 10, 20, 30, 40 or 50 pixels right of and below the one asked for, by turns,
// as a window manager would that puts every window where it likes.
// For the end-to-end test of a program that waits for a window manager's
// answer. It publishes a work area of the whole screen, takes "workarea <x>
// <y> <w> <h>" lines on standard input to publish another, and "requests" to
// print how many configure requests of mapped windows it has had ("requests
// <n>"); it prints "ready" once it manages the screen and "ok" after each
// other line.

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <sstream>
#include <set>
#include <string>

namespace {

void setCardinals(Display *display, Window window, const char *name, const long *values, int count)
{
    XChangeProperty(display, window, XInternAtom(display, name, False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(values), count);
}

} // namespace

int main(int argc, char **argv)
{
    const bool moves = argc > 1 && std::strcmp(argv[1], "--moves") == 0;
    const bool answer = moves || (argc > 1 && std::strcmp(argv[1], "--answer") == 0);
    const bool configure = answer || (argc > 1 && std::strcmp(argv[1], "--configure") == 0);
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "silent_wm: cannot open the display\n");
        return 1;
    }
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureRedirectMask | SubstructureNotifyMask);
    XSync(display, False);

    const Window check = XCreateSimpleWindow(display, root, -1, -1, 1, 1, 0, 0, 0);
    const Atom checkAtom = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    for (const Window window : {root, check})
        XChangeProperty(display, window, checkAtom, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(&check), 1);
    const char *supported[] = {"_NET_REQUEST_FRAME_EXTENTS", "_NET_WM_STATE", "_NET_WM_STATE_MAXIMIZED_VERT",
                               "_NET_WM_STATE_MAXIMIZED_HORZ", "_NET_WORKAREA", "_NET_FRAME_EXTENTS"};
    Atom atoms[std::size(supported)];
    for (std::size_t i = 0; i < std::size(supported); ++i)
        atoms[i] = XInternAtom(display, supported[i], False);
    XChangeProperty(display, root, XInternAtom(display, "_NET_SUPPORTED", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(atoms), static_cast<int>(std::size(atoms)));
    const long whole[] = {0, 0, DisplayWidth(display, 0), DisplayHeight(display, 0)};
    setCardinals(display, root, "_NET_WORKAREA", whole, 4);
    XSync(display, False);
    std::cout << "ready" << std::endl;

    pollfd fds[] = {{ConnectionNumber(display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    std::string pending;
    std::set<Window> mapped;
    unsigned long requests = 0;
    for (;;) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == ClientMessage && answer &&
                event.xclient.message_type == XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False)) {
                const long none[] = {0, 0, 0, 0};
                setCardinals(display, event.xclient.window, "_NET_FRAME_EXTENTS", none, 4);
            } else if (event.type == MapRequest) {
                XMapWindow(display, event.xmaprequest.window);
                mapped.insert(event.xmaprequest.window);
            } else if (event.type == DestroyNotify) {
                mapped.erase(event.xdestroywindow.window);
            } else if (event.type == ConfigureRequest && configure) {
                const XConfigureRequestEvent &request = event.xconfigurerequest;
                const bool managed = mapped.count(request.window) > 0;
                requests += managed;
                const int offset = moves && managed ? static_cast<int>(10 * (1 + requests % 5)) : 0;
                XWindowChanges changes{};
                changes.x = request.x + offset;
                changes.y = request.y + offset;
                changes.width = request.width;
                changes.height = request.height;
                const long asked = request.value_mask & (CWX | CWY | CWWidth | CWHeight);
                XConfigureWindow(display, request.window, static_cast<unsigned>(offset ? asked | CWX | CWY : asked),
                                 &changes);
            }
        }
        XFlush(display);
        if (poll(fds, 2, -1) < 0)
            return 1;
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char buffer[256];
            const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
            if (got <= 0)
                break;
            pending.append(buffer, static_cast<std::size_t>(got));
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
                std::istringstream words(pending.substr(0, end));
                std::string command;
                long area[4] = {};
                words >> command >> area[0] >> area[1] >> area[2] >> area[3];
                if (command == "requests") {
                    std::cout << "requests " << requests << std::endl;
                    continue;
                }
                if (command == "workarea")
                    setCardinals(display, root, "_NET_WORKAREA", area, 4);
                XFlush(display);
                std::cout << "ok" << std::endl;
            }
        }
    }
    XCloseDisplay(display);
    return 0;
}
