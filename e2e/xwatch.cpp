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
//   map client | unmap client
//       the client window was mapped or unmapped (a roll-up may unmap it)
//   map popup <x> <y> <width> <height>
//       an override-redirect window was mapped on the root (a window
//       manager's menu, a tooltip): what may cover the client for a while
//   button <n> <server time>
//       a mouse button was pressed anywhere (XInput's raw event, which comes
//       whoever holds a grab), with the X server's time of the press in
//       milliseconds: the time a window manager measures a double click by
//   damage client <x> <y> <width> <height>
//       something was drawn into the client window (DAMAGE extension)
//   mark <word>
//       the answer to the command "mark <word>" on standard input, printed
//       once every event the server sent before it has been printed
//   ping <word>
//       the answer to the command "ping <word>": _NET_WM_PING sent to the
//       client, printed when the client's answer comes back through the
//       root. The client answers once it has handled every event before the
//       ping, and its requests made before then reach the server before
//       its answer.
//   wmsync <word>
//       the answer to the command "wmsync <word>": a configure request of
//       an unmapped window of xwatch's own, which the window manager
//       handles after every request that reached the server before it (the
//       client's among them); printed when its ConfigureNotify comes. A
//       window manager that refuses such requests never answers.
// It prints "ready" once it watches; it ends at the end of its input.

#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>

namespace {

xcb_connection_t *connection;
xcb_window_t client, frame, root;
xcb_atom_t wmProtocols, netWmPing;
std::uint8_t inputOpcode; // XInput's major opcode, 0 without it

// The unmapped window whose configure requests go through the window
// manager, and the answers awaited: a place (its x) or a ping's timestamp,
// each with the word to print.
xcb_window_t syncWindow;
std::map<int, std::string> syncsOut;
std::map<std::uint32_t, std::string> pingsOut;
std::uint32_t tokens;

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

xcb_atom_t internAtom(const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    xcb_atom_t atom = XCB_ATOM_NONE;
    if (reply)
        atom = reply->atom;
    std::free(reply);
    return atom;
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

void createSyncWindow()
{
    // Not override-redirect: its configure requests are the window
    // manager's to carry out, as those of any window it does not manage.
    syncWindow = xcb_generate_id(connection);
    const std::uint32_t values[] = {XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, syncWindow, root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, values);
}

void askSync(const std::string &word)
{
    // Far off the screen, a place of its own each time: its ConfigureNotify
    // is the answer to this request and no other.
    const int x = 20000 + static_cast<int>(++tokens % 10000);
    syncsOut[x] = word;
    const std::uint32_t values[] = {static_cast<std::uint32_t>(x), 20000};
    xcb_configure_window(connection, syncWindow, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
}

void askPing(const std::string &word)
{
    const std::uint32_t token = ++tokens;
    pingsOut[token] = word;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = client;
    event.type = wmProtocols;
    event.data.data32[0] = netWmPing;
    event.data.data32[1] = token; // the timestamp, which the answer carries back
    event.data.data32[2] = client;
    // No event mask: to the client that made the window.
    xcb_send_event(connection, 0, client, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
}

void selectRawButtons()
{
    const xcb_query_extension_reply_t *input = xcb_get_extension_data(connection, &xcb_input_id);
    if (!input || !input->present)
        return;
    xcb_input_xi_query_version_reply_t *version =
        xcb_input_xi_query_version_reply(connection, xcb_input_xi_query_version(connection, 2, 2), nullptr);
    const bool usable = version && (version->major_version > 2 || version->minor_version >= 1);
    std::free(version);
    if (!usable)
        return;
    inputOpcode = input->major_opcode;
    struct {
        xcb_input_event_mask_t head;
        std::uint32_t mask;
    } selection{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS};
    xcb_input_xi_select_events(connection, root, 1, &selection.head);
}

void printEvent(const xcb_generic_event_t *event, std::uint8_t damageEvent)
{
    const std::uint8_t type = event->response_type & 0x7f;
    const bool synthetic = event->response_type & 0x80;
    if (type == XCB_CONFIGURE_NOTIFY) {
        const auto *configure = reinterpret_cast<const xcb_configure_notify_event_t *>(event);
        if (configure->window == syncWindow && configure->event == syncWindow) {
            const auto answered = syncsOut.find(configure->x);
            if (answered != syncsOut.end()) {
                stamp();
                std::printf("wmsync %s\n", answered->second.c_str());
                syncsOut.erase(answered);
            }
        } else if (configure->window == client && configure->event == client) {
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
    } else if (type == XCB_MAP_NOTIFY || type == XCB_UNMAP_NOTIFY) {
        // Both carry the event and window fields at the same offsets.
        const auto *map = reinterpret_cast<const xcb_map_notify_event_t *>(event);
        if (map->window == client && map->event == client) {
            stamp();
            std::printf("%s client\n", type == XCB_MAP_NOTIFY ? "map" : "unmap");
        } else if (type == XCB_MAP_NOTIFY && map->event == root && map->override_redirect) {
            xcb_get_geometry_reply_t *geometry =
                xcb_get_geometry_reply(connection, xcb_get_geometry(connection, map->window), nullptr);
            if (geometry) {
                stamp();
                std::printf("map popup %d %d %d %d\n", geometry->x, geometry->y, geometry->width, geometry->height);
            }
            std::free(geometry);
        }
    } else if (type == XCB_CLIENT_MESSAGE) {
        const auto *message = reinterpret_cast<const xcb_client_message_event_t *>(event);
        if (message->window == root && message->type == wmProtocols && message->format == 32 &&
            message->data.data32[0] == netWmPing && message->data.data32[2] == client) {
            const auto answered = pingsOut.find(message->data.data32[1]);
            if (answered != pingsOut.end()) {
                stamp();
                std::printf("ping %s\n", answered->second.c_str());
                pingsOut.erase(answered);
            }
        }
    } else if (type == XCB_GE_GENERIC && inputOpcode) {
        const auto *generic = reinterpret_cast<const xcb_ge_generic_event_t *>(event);
        if (generic->extension == inputOpcode && generic->event_type == XCB_INPUT_RAW_BUTTON_PRESS) {
            const auto *press = reinterpret_cast<const xcb_input_raw_button_press_event_t *>(event);
            stamp();
            std::printf("button %u %u\n", static_cast<unsigned>(press->detail), static_cast<unsigned>(press->time));
        }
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
    wmProtocols = internAtom("WM_PROTOCOLS");
    netWmPing = internAtom("_NET_WM_PING");
    watchFrame();
    // The client's answer to a ping goes to the root, to those that select
    // its structure events (and to the window manager); its children's
    // tell of popups.
    const std::uint32_t rootMask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &rootMask);
    createSyncWindow();
    selectRawButtons();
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
                const std::size_t space = line.find(' ');
                const std::string command = line.substr(0, space);
                const std::string word = space == std::string::npos ? std::string() : line.substr(space + 1);
                if (command == "ping") {
                    askPing(word);
                    continue;
                }
                if (command == "wmsync") {
                    askSync(word);
                    continue;
                }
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
