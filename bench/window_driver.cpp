// Times a window program from outside, as the X server sees it, so that the
// program and the Qt windows it is compared with are timed the same way and
// need nothing built in:
//
//   window_driver startup <program> [args...]
//       starts the program and prints, once its first top-level window has
//       been drawn whole (DAMAGE events covering the window), the
//       milliseconds since the start and, after killing it, its peak
//       resident set in KiB:  "startup <ms> rss <KiB>"
//   window_driver calculate <rounds> <program> [args...]
//       starts the program, waits until it is painted and settled, then
//       presses Enter (XTEST) on the focused calculate button and prints for
//       each round "calculate <ms to the table> <ms to the first drawing>
//       <drawings>": the time from the key press until the table's distance
//       cells, as far as the window shows them, have been drawn with the
//       window's frame on the work area; the time until the first drawing of
//       any kind into the window after the press; and how many drawings
//       (DAMAGE rectangles) came in between, the last one included. Before
//       every round after the first it types 700 or 648 into the scale
//       length box (Tab, the digits, Shift+Tab back), so that every distance
//       in the table changes.
//
// With WINDOW_DRIVER_PRELOAD set, the program is started with that as its
// LD_PRELOAD.
//
// The program's window is the first top-level one carrying _NET_WM_PID of
// the started process. The distance cells of frets 1 to 24 lie at client
// x 75..370, y 49..648 (the grid at 8, 22 with its 2-pixel border, a
// 25-pixel header and rows of 25, the first column 65 wide); the driver
// waits for their inner part, clipped to the client window: with a 200 px
// dock on a 768 px screen the window shows its own scroll bar and the last
// rows lie below its bottom edge.

#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

xcb_connection_t *connection;
xcb_window_t root;
uint8_t damageEvent;
pid_t child = -1;
xcb_window_t client = XCB_NONE;

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool empty() const { return w <= 0 || h <= 0; }
    Rect united(const Rect &o) const
    {
        if (empty())
            return o;
        if (o.empty())
            return *this;
        const int l = std::min(x, o.x), t = std::min(y, o.y);
        return {l, t, std::max(x + w, o.x + o.w) - l, std::max(y + h, o.y + o.h) - t};
    }
    Rect clipped(int width, int height) const
    {
        const int r = std::min(x + w, width), b = std::min(y + h, height);
        return {x, y, r - x, b - y};
    }
    bool contains(const Rect &o) const { return o.x >= x && o.y >= y && o.x + o.w <= x + w && o.y + o.h <= y + h; }
};

const Rect kDistanceCells{80, 53, 280, 591};

double now()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "window_driver: %s\n", what);
    if (child > 0)
        kill(child, SIGKILL);
    std::exit(1);
}

xcb_atom_t atom(const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return result;
}

std::vector<uint32_t> cardinals(xcb_window_t window, xcb_atom_t property)
{
    std::vector<uint32_t> values;
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, XCB_ATOM_CARDINAL, 0, 64), nullptr);
    if (reply && reply->format == 32) {
        const auto *data = static_cast<const uint32_t *>(xcb_get_property_value(reply));
        values.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return values;
}

xcb_generic_event_t *nextEvent()
{
    xcb_generic_event_t *event = xcb_wait_for_event(connection);
    if (!event)
        fail("the X connection broke");
    return event;
}

void startProgram(char **argv)
{
    child = fork();
    if (child == 0) {
        // For the program only, not for the driver.
        if (const char *preload = std::getenv("WINDOW_DRIVER_PRELOAD"))
            setenv("LD_PRELOAD", preload, 1);
        execvp(argv[0], argv);
        _exit(127);
    }
    if (child < 0)
        fail("cannot start the program");
}

// From the start of the program to its first window drawn whole.
double waitForFirstPaint(double start)
{
    const xcb_atom_t pidAtom = atom("_NET_WM_PID");
    std::map<xcb_window_t, bool> isClient;
    Rect drawn;
    for (;;) {
        xcb_generic_event_t *event = nextEvent();
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_CREATE_NOTIFY) {
            const auto *create = reinterpret_cast<xcb_create_notify_event_t *>(event);
            if (create->parent == root && client == XCB_NONE) {
                xcb_damage_create(connection, xcb_generate_id(connection), create->window,
                                  XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
                xcb_flush(connection);
            }
        } else if (type == damageEvent) {
            const double at = now();
            const auto *damage = reinterpret_cast<xcb_damage_notify_event_t *>(event);
            auto known = isClient.find(damage->drawable);
            if (known == isClient.end()) {
                const std::vector<uint32_t> pid = cardinals(damage->drawable, pidAtom);
                known = isClient.emplace(damage->drawable, !pid.empty() && pid[0] == static_cast<uint32_t>(child)).first;
            }
            if (known->second) {
                client = damage->drawable;
                drawn = drawn.united({damage->area.x, damage->area.y, damage->area.width, damage->area.height});
                if (drawn.contains({0, 0, damage->geometry.width, damage->geometry.height})) {
                    std::free(event);
                    return at - start;
                }
            }
        }
        std::free(event);
    }
}

void stopProgram(long *peakKiB)
{
    kill(child, SIGKILL);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    *peakKiB = usage.ru_maxrss;
    child = -1;
}

struct Keys {
    xcb_keycode_t tab = 0, shift = 0, enter = 0, digits[10] = {};
};

Keys readKeys()
{
    const xcb_setup_t *setup = xcb_get_setup(connection);
    const int first = setup->min_keycode, count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t *mapping = xcb_get_keyboard_mapping_reply(
        connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, static_cast<uint8_t>(count)), nullptr);
    if (!mapping)
        fail("no keyboard mapping");
    const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(mapping);
    Keys keys;
    for (int i = count - 1; i >= 0; --i) {
        const xcb_keysym_t sym = syms[i * mapping->keysyms_per_keycode];
        const auto code = static_cast<xcb_keycode_t>(first + i);
        if (sym == 0xff09)
            keys.tab = code;
        else if (sym == 0xffe1)
            keys.shift = code;
        else if (sym == 0xff0d)
            keys.enter = code;
        else if (sym >= '0' && sym <= '9')
            keys.digits[sym - '0'] = code;
    }
    std::free(mapping);
    if (!keys.tab || !keys.shift || !keys.enter)
        fail("the keyboard lacks Tab, Shift or Return");
    return keys;
}

void key(xcb_keycode_t code, bool down)
{
    xcb_test_fake_input(connection, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
}

void tap(xcb_keycode_t code)
{
    key(code, true);
    key(code, false);
}

void sync()
{
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

void drain()
{
    sync();
    while (xcb_generic_event_t *event = xcb_poll_for_event(connection))
        std::free(event);
}

void settle()
{
    // Bench only: give the program and the window manager time to finish
    // what the last step started.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    drain();
}

// Whether the client's frame stands exactly on the work area.
bool onWorkArea(const std::vector<uint32_t> &workArea, xcb_atom_t extentsAtom)
{
    const std::vector<uint32_t> extents = cardinals(client, extentsAtom);
    xcb_translate_coordinates_reply_t *place = xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, client, root, 0, 0), nullptr);
    xcb_get_geometry_reply_t *geometry =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, client), nullptr);
    bool on = false;
    if (place && geometry && extents.size() == 4 && workArea.size() >= 4) {
        const int left = static_cast<int>(extents[0]), right = static_cast<int>(extents[1]);
        const int top = static_cast<int>(extents[2]), bottom = static_cast<int>(extents[3]);
        on = place->dst_x - left == static_cast<int>(workArea[0]) && place->dst_y - top == static_cast<int>(workArea[1]) &&
             geometry->width + left + right == static_cast<int>(workArea[2]) &&
             geometry->height + top + bottom == static_cast<int>(workArea[3]);
    }
    std::free(place);
    std::free(geometry);
    return on;
}

int calculate(int rounds)
{
    const Keys keys = readKeys();
    const xcb_atom_t extentsAtom = atom("_NET_FRAME_EXTENTS");
    const std::vector<uint32_t> workArea = cardinals(root, atom("_NET_WORKAREA"));
    // The frame's moves and the client's own resizes.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, client, XCB_CW_EVENT_MASK, &mask);
    // Activate the window as a pager would, so that the key goes to it.
    xcb_client_message_event_t activate{};
    activate.response_type = XCB_CLIENT_MESSAGE;
    activate.format = 32;
    activate.window = client;
    activate.type = atom("_NET_ACTIVE_WINDOW");
    activate.data.data32[0] = 2;
    xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&activate));
    settle();

    for (int round = 0; round < rounds; ++round) {
        if (round > 0) {
            tap(keys.tab);
            for (const char digit : std::string(round % 2 ? "700" : "648"))
                tap(keys.digits[digit - '0']);
            key(keys.shift, true);
            tap(keys.tab);
            key(keys.shift, false);
            xcb_flush(connection);
            settle();
        }
        const double pressed = now();
        key(keys.enter, true);
        xcb_flush(connection);
        key(keys.enter, false);
        xcb_flush(connection);
        double firstPaint = -1;
        int drawings = 0;
        bool placed = false;
        Rect drawn; // since the frame stood on the work area
        for (;;) {
            xcb_generic_event_t *event = nextEvent();
            const double at = now();
            const uint8_t type = event->response_type & 0x7f;
            bool done = false;
            if (type == damageEvent) {
                const auto *damage = reinterpret_cast<xcb_damage_notify_event_t *>(event);
                if (damage->drawable == client) {
                    ++drawings;
                    if (firstPaint < 0)
                        firstPaint = at - pressed;
                    placed = placed || onWorkArea(workArea, extentsAtom);
                    if (placed) {
                        drawn = drawn.united({damage->area.x, damage->area.y, damage->area.width, damage->area.height});
                        done = drawn.contains(kDistanceCells.clipped(damage->geometry.width, damage->geometry.height));
                    }
                }
            } else if (type == XCB_CONFIGURE_NOTIFY) {
                placed = placed || onWorkArea(workArea, extentsAtom);
            }
            std::free(event);
            if (done) {
                std::printf("calculate %.3f %.3f %d\n", at - pressed, firstPaint, drawings);
                std::fflush(stdout);
                break;
            }
        }
        settle();
    }
    long peak = 0;
    stopProgram(&peak);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const bool startup = argc >= 3 && std::strcmp(argv[1], "startup") == 0;
    const bool calc = argc >= 4 && std::strcmp(argv[1], "calculate") == 0;
    if (!startup && !calc) {
        std::fprintf(stderr, "usage: window_driver startup PROGRAM [ARGS] | calculate ROUNDS PROGRAM [ARGS]\n");
        return 2;
    }
    connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection))
        fail("cannot connect to the X display");
    root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const xcb_query_extension_reply_t *damage = xcb_get_extension_data(connection, &xcb_damage_id);
    if (!damage || !damage->present)
        fail("the X server has no DAMAGE extension");
    damageEvent = damage->first_event + XCB_DAMAGE_NOTIFY;
    std::free(xcb_damage_query_version_reply(connection, xcb_damage_query_version(connection, 1, 1), nullptr));
    const xcb_query_extension_reply_t *xtest = xcb_get_extension_data(connection, &xcb_test_id);
    if (!xtest || !xtest->present)
        fail("the X server has no XTEST extension");
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    drain();

    const double start = now();
    startProgram(argv + (startup ? 2 : 3));
    const double startupTime = waitForFirstPaint(start);
    if (startup) {
        long peak = 0;
        stopProgram(&peak);
        std::printf("startup %.3f rss %ld\n", startupTime, peak);
        return 0;
    }
    return calculate(std::atoi(argv[2]));
}
