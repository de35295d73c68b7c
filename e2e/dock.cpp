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
// It prints "ready" once mapped and "ok" after each command; it ends at the
// end of its input.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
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
    XMoveResizeWindow(display, dock, firstX, screenHeight - bottom, static_cast<unsigned>(lastX - firstX + 1),
                      static_cast<unsigned>(bottom));
    XSync(display, False);
}

void changeState(Display *display, Window window, long action, const std::string &first, const std::string &second)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = action;
    event.xclient.data.l[1] = static_cast<long>(XInternAtom(display, first.c_str(), False));
    event.xclient.data.l[2] = second.empty() ? 0 : static_cast<long>(XInternAtom(display, second.c_str(), False));
    event.xclient.data.l[3] = 2; // from the user, as a pager would
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    XSync(display, False);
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
    const int bottom = argc > 1 ? std::atoi(argv[1]) : 100;

    const Window dock = XCreateSimpleWindow(display, RootWindow(display, screen), 0, height - bottom,
                                            static_cast<unsigned>(width), static_cast<unsigned>(bottom), 0, 0,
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
        }
        std::cout << "ok" << std::endl;
    }
    XCloseDisplay(display);
    return 0;
}
