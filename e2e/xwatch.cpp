// Watches a top-level client window for the end-to-end tests and prints, one
// a line and in the X server's order, what happens to it, each line after
// the microseconds of CLOCK_MONOTONIC at which it was read:
//   configure client|frame <x> <y> <width> <height>
//       the client window or its frame (the window manager's window below
//       the root that holds it), in root coordinates as of that event
//   property client <name>
//       a property of the client window changed
//   key client
//       a key was pressed in the client window
//   damage client <x> <y> <width> <height>
//       something was drawn into the client window (DAMAGE extension)
//   mark <word>
//       the answer to the command "mark <word>" on standard input, printed
//       once every event the server sent before it has been printed
// It prints "ready" once it watches; it ends at the end of its input.

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

xcb_connection_t *connection;
xcb_window_t client, frame, root;

xcb_window_t topLevelOf(xcb_window_t window)
{
    for (;;) {
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
        if (!tree)
            return window;
        const xcb_window_t parent = tree->parent;
        root = tree->root;
        std::free(tree);
        if (parent == root || parent == XCB_NONE)
            return window;
        window = parent;
    }
}

// The frame's place on the root, from its own ConfigureNotify events, so
// that the client's real (frame-relative) events can be given in root
// coordinates as of the moment they were sent.
int frameX, frameY;

void readFramePlace()
{
    xcb_get_geometry_reply_t *geometry =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, frame), nullptr);
    if (geometry) {
        frameX = geometry->x;
        frameY = geometry->y;
    }
    std::free(geometry);
}

void watchFrame()
{
    frame = topLevelOf(client);
    if (frame != client) {
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection, frame, XCB_CW_EVENT_MASK, &mask);
    }
    readFramePlace();
}

void stamp()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::printf("%lld ", static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000);
}

void printEvent(const xcb_generic_event_t *event, std::uint8_t damageEvent)
{
    const std::uint8_t type = event->response_type & 0x7f;
    const bool synthetic = event->response_type & 0x80;
    if (type == XCB_CONFIGURE_NOTIFY) {
        const auto *configure = reinterpret_cast<const xcb_configure_notify_event_t *>(event);
        if (configure->window == client && configure->event == client) {
            // A window manager's synthetic event is in root coordinates.
            const int x = synthetic || frame == client ? configure->x : frameX + configure->x;
            const int y = synthetic || frame == client ? configure->y : frameY + configure->y;
            stamp();
            std::printf("configure client %d %d %d %d\n", x, y, configure->width, configure->height);
        } else if (configure->window == frame && configure->event == frame && !synthetic) {
            frameX = configure->x;
            frameY = configure->y;
            stamp();
            std::printf("configure frame %d %d %d %d\n", configure->x, configure->y, configure->width,
                        configure->height);
        }
    } else if (type == XCB_REPARENT_NOTIFY) {
        watchFrame();
    } else if (type == XCB_KEY_PRESS) {
        stamp();
        std::printf("key client\n");
    } else if (type == XCB_PROPERTY_NOTIFY) {
        const auto *property = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        xcb_get_atom_name_reply_t *name =
            xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, property->atom), nullptr);
        if (name) {
            stamp();
            std::printf("property client %.*s\n", xcb_get_atom_name_name_length(name), xcb_get_atom_name_name(name));
        }
        std::free(name);
    } else if (type == damageEvent) {
        const auto *notify = reinterpret_cast<const xcb_damage_notify_event_t *>(event);
        stamp();
        std::printf("damage client %d %d %d %d\n", notify->area.x, notify->area.y, notify->area.width,
                    notify->area.height);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: xwatch <window id>\n");
        return 2;
    }
    connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "xwatch: cannot open the display\n");
        return 1;
    }
    client = static_cast<xcb_window_t>(std::strtoul(argv[1], nullptr, 0));

    const xcb_query_extension_reply_t *damage = xcb_get_extension_data(connection, &xcb_damage_id);
    if (!damage || !damage->present) {
        std::fprintf(stderr, "xwatch: the X server has no DAMAGE extension\n");
        return 1;
    }
    std::free(xcb_damage_query_version_reply(connection, xcb_damage_query_version(connection, 1, 1), nullptr));
    const std::uint8_t damageEvent = damage->first_event + XCB_DAMAGE_NOTIFY;
    const xcb_damage_damage_t damageId = xcb_generate_id(connection);
    xcb_damage_create(connection, damageId, client, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    const std::uint32_t mask =
        XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_KEY_PRESS;
    xcb_change_window_attributes(connection, client, XCB_CW_EVENT_MASK, &mask);
    watchFrame();
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    std::printf("ready\n");
    std::fflush(stdout);

    std::string pending;
    pollfd fds[2] = {{0, POLLIN, 0}, {xcb_get_file_descriptor(connection), POLLIN, 0}};
    for (;;) {
        xcb_flush(connection);
        while (xcb_generic_event_t *event = xcb_poll_for_event(connection)) {
            printEvent(event, damageEvent);
            std::free(event);
        }
        std::fflush(stdout);
        if (xcb_connection_has_error(connection))
            return 0; // the server went away
        if (poll(fds, 2, -1) < 0)
            continue;
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            char buffer[256];
            const ssize_t got = read(0, buffer, sizeof buffer);
            if (got <= 0)
                return 0;
            pending.append(buffer, static_cast<std::size_t>(got));
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
                const std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                // A round trip: every event sent before the reply is in the
                // queue once it arrives.
                std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
                while (xcb_generic_event_t *event = xcb_poll_for_queued_event(connection)) {
                    printEvent(event, damageEvent);
                    std::free(event);
                }
                stamp();
                std::printf("%s\n", line.c_str());
                std::fflush(stdout);
            }
        }
    }
}
