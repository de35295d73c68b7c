// Times a window program from outside, as the X server sees it, so that the
// program and the Qt windows it is compared with are timed the same way and
// need nothing built in:
//
//   window_driver startup <program> [args...]
//       starts the program and prints, once its first top-level window has
//       been drawn whole (DAMAGE events covering the window), the
//       milliseconds since the start, its CPU time then (its main thread's
//       and all its threads') and, after killing it, its peak resident set
//       in KiB:  "startup <ms> rss <KiB> cpu <main ms> <all ms>"
//   window_driver calculate <rounds> <program> [args...]
//       starts the program, waits until it is painted and settled, then
//       presses Enter (XTEST) on the focused calculate button and prints for
//       each round one line
//
//         calculate <ms> <first ms> <drawings> frame <W>x<H>+<X>+<Y>
//                   client <W>x<H>+<X>+<Y> after <drawings> <configures> <properties>
//                   quiet <ms> cpu <main ms> <all ms>
//
//       <ms>: from the key press until the table's distance cells, as far as
//       the window shows them, have been drawn at a geometry whose frame is
//       the work area; <first ms>: until the first drawing of any kind into
//       the window (the X server's own copies when the frame moves count);
//       <drawings>: DAMAGE rectangles up to the table, the last included;
//       frame: the outer rectangle the last of them was drawn at (the
//       client's geometry in the DAMAGE event, client, plus
//       _NET_FRAME_EXTENTS);
//       after: the drawings that came after the table, up to 150 ms of
//       quiet (bench only: counted, not timed), and, from the press on, the
//       ConfigureNotify events of the window and its frames (synthetic ones
//       included) and the PropertyNotify events of the window; quiet: from
//       the press to the last of all those; cpu: the
//       program's CPU time over the round (to the end of the quiet), of its
//       main thread and of all its threads, as the scheduler counts it.
//       Before every round after the first it types 700 or 648 into the
//       scale length box (Tab, the digits, Shift+Tab back), so that every
//       distance in the table changes.
//
// A drawing is judged by the geometry it was drawn at: the client's place
// and size are followed through the ConfigureNotify events of the client
// and of every window between it and the root, in the order they come, so
// that a repaint at the old size that is read after the window has moved
// stops no clock. The figure is refused (exit status 1, the geometries on
// standard error) unless the X server's own geometry in the DAMAGE event
// that stopped the clock is the followed one and its frame the work area.
// That check was seen to fail against the logic it replaced, which took the
// window for placed once the X server had it on the work area when an event
// was read: under openbox with a 200 px dock, the bare window's repaint at
// its old size (client 669x199+1+20, frame 671x224+0+0) stopped the clock.
//
// With WINDOW_DRIVER_PRELOAD set, the program is started with that as its
// LD_PRELOAD. WINDOW_DRIVER_AT_FIRST_PAINT, WINDOW_DRIVER_BEFORE_ENTER and
// WINDOW_DRIVER_AFTER_ROUND are shell commands run once the window has been
// drawn whole (start-up), before each press and after each round, with the
// program's process id in WINDOW_DRIVER_PID: to profile the start-up or one
// calculation, e.g. with valgrind --tool=callgrind (--instr-atstart=no for a
// calculation) and callgrind_control -d (-i on before the press).
//
// The program's window is the first top-level one carrying _NET_WM_PID of
// the started process. The distance cells of frets 1 to 24 lie at client
// x 75..370, y 49..648 (the grid at 8, 22 with its 2-pixel border, a
// 25-pixel header and rows of 25, the first column 65 wide); the driver
// waits for their inner part, clipped to the client window: on a work area
// less than 652 pixels high the window shows its own scroll bar and the last
// rows lie below its bottom edge.

#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <dirent.h>
#include <poll.h>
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
    bool operator==(const Rect &) const = default;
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

// A bound on every wait for what is measured: a window that never draws
// whole, or never on the work area, ends the run with a word instead of
// hanging it. Far beyond any figure measured.
constexpr double kGiveUp = 30000;

// The next event, or null once `deadline` (of now()) has passed.
xcb_generic_event_t *nextEvent(double deadline)
{
    for (;;) {
        if (xcb_generic_event_t *event = xcb_poll_for_event(connection))
            return event;
        if (xcb_connection_has_error(connection))
            fail("the X connection broke");
        const double left = deadline - now();
        if (left <= 0)
            return nullptr;
        pollfd fd{xcb_get_file_descriptor(connection), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(left) + 1);
    }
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
        xcb_generic_event_t *event = nextEvent(start + kGiveUp);
        if (!event)
            fail("the program's window was not drawn whole within 30 s of its start");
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
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    drain();
}

// The program's CPU time so far in milliseconds, as the scheduler counts it
// (nanoseconds): its main thread's and all its threads' together.
struct CpuTime {
    double main = 0, all = 0;
};

CpuTime cpuTime()
{
    CpuTime time;
    const std::string tasks = "/proc/" + std::to_string(child) + "/task";
    DIR *folder = opendir(tasks.c_str());
    if (!folder)
        fail("cannot read the program's threads");
    while (const dirent *entry = readdir(folder)) {
        if (entry->d_name[0] == '.')
            continue;
        if (FILE *file = std::fopen((tasks + "/" + entry->d_name + "/schedstat").c_str(), "r")) {
            unsigned long long ns = 0;
            if (std::fscanf(file, "%llu", &ns) == 1) {
                time.all += static_cast<double>(ns) / 1e6;
                if (std::atoi(entry->d_name) == child)
                    time.main = static_cast<double>(ns) / 1e6;
            }
            std::fclose(file);
        }
    }
    closedir(folder);
    return time;
}

// Runs the shell command in that environment variable, if set, with the
// program's process id in WINDOW_DRIVER_PID: to start and stop a profiler
// around one calculation.
void hook(const char *variable)
{
    const char *command = std::getenv(variable);
    if (!command || !*command)
        return;
    setenv("WINDOW_DRIVER_PID", std::to_string(child).c_str(), 1);
    if (std::system(command) != 0)
        fail("a command around the calculation failed");
    drain();
}

// How long the window must stay quiet after the table before a round ends.
constexpr double kQuiet = 150;

// The client window's place as the X server had it when each event was
// sent: the ConfigureNotify events of the client and of every window between
// it and the root (the window manager's frames), in the order they come, so
// that a drawing is judged by the geometry it was drawn at, not by where the
// window stands when the driver reads it. The window manager's synthetic
// ConfigureNotify events are its own claims and are not taken.
class Placement {
public:
    // Starts from the tree and geometries as they are now; to be called
    // while nothing moves.
    void follow()
    {
        chain_.clear();
        for (xcb_window_t window = client; window != root && window != XCB_NONE;) {
            xcb_get_geometry_reply_t *geometry =
                xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
            xcb_query_tree_reply_t *tree =
                xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
            if (!geometry || !tree)
                fail("the window went away");
            chain_.push_back({window, geometry->x, geometry->y, geometry->width, geometry->height,
                              geometry->border_width});
            const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                                  (window == client ? XCB_EVENT_MASK_PROPERTY_CHANGE : XCB_EVENT_MASK_NO_EVENT);
            xcb_change_window_attributes(connection, window, XCB_CW_EVENT_MASK, &mask);
            window = tree->parent;
            std::free(geometry);
            std::free(tree);
        }
        readExtents();
    }

    // Takes one event; false when it changed the tree, so that follow()
    // must start again.
    bool take(const xcb_generic_event_t *event)
    {
        const uint8_t type = event->response_type & 0x7f;
        const bool synthetic = event->response_type & 0x80;
        if (type == XCB_CONFIGURE_NOTIFY && !synthetic) {
            const auto *configure = reinterpret_cast<const xcb_configure_notify_event_t *>(event);
            for (Link &link : chain_)
                if (link.window == configure->window)
                    link = {link.window, configure->x, configure->y, configure->width, configure->height,
                            configure->border_width};
        } else if (type == XCB_REPARENT_NOTIFY) {
            const auto *reparent = reinterpret_cast<const xcb_reparent_notify_event_t *>(event);
            for (const Link &link : chain_)
                if (link.window == reparent->window)
                    return false;
        } else if (type == XCB_PROPERTY_NOTIFY) {
            const auto *property = reinterpret_cast<const xcb_property_notify_event_t *>(event);
            if (property->window == client && property->atom == extentsAtom_)
                readExtents();
        }
        return true;
    }

    // The client's inside in root coordinates.
    Rect inside() const
    {
        Rect inside{0, 0, chain_.front().w, chain_.front().h};
        for (const Link &link : chain_) {
            inside.x += link.x + link.border;
            inside.y += link.y + link.border;
        }
        return inside;
    }

    // A client rectangle with the frame the window manager declares around it.
    Rect framed(const Rect &inside) const
    {
        return {inside.x - extents_[0], inside.y - extents_[2], inside.w + extents_[0] + extents_[1],
                inside.h + extents_[2] + extents_[3]};
    }

    bool extentsKnown() const { return extentsKnown_; }
    bool follows(xcb_window_t window) const
    {
        for (const Link &link : chain_)
            if (link.window == window)
                return true;
        return false;
    }

private:
    struct Link {
        xcb_window_t window;
        int x, y, w, h, border;
    };

    void readExtents()
    {
        // Read when its PropertyNotify comes, a round trip after it: the
        // frame extents change with the window's state, never in the middle
        // of a calculation.
        const std::vector<uint32_t> values = cardinals(client, extentsAtom_);
        extentsKnown_ = values.size() == 4;
        for (int i = 0; i < 4; ++i)
            extents_[i] = extentsKnown_ ? static_cast<int>(values[static_cast<std::size_t>(i)]) : 0;
    }

    xcb_atom_t extentsAtom_ = atom("_NET_FRAME_EXTENTS");
    std::vector<Link> chain_; // the client first, the root's child last
    int extents_[4] = {};     // left, right, top, bottom
    bool extentsKnown_ = false;
};

std::string text(const Rect &r)
{
    return std::to_string(r.w) + "x" + std::to_string(r.h) + "+" + std::to_string(r.x) + "+" + std::to_string(r.y);
}

int calculate(int rounds)
{
    const Keys keys = readKeys();
    const std::vector<uint32_t> area = cardinals(root, atom("_NET_WORKAREA"));
    if (area.size() < 4)
        fail("the window manager publishes no _NET_WORKAREA");
    const Rect workArea{static_cast<int>(area[0]), static_cast<int>(area[1]), static_cast<int>(area[2]),
                        static_cast<int>(area[3])};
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

    Placement placement;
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
        placement.follow();
        drain();
        if (!placement.extentsKnown())
            fail("the window manager declares no _NET_FRAME_EXTENTS");
        hook("WINDOW_DRIVER_BEFORE_ENTER");
        const CpuTime cpuBefore = cpuTime();
        const double pressed = now();
        key(keys.enter, true);
        xcb_flush(connection);
        key(keys.enter, false);
        xcb_flush(connection);
        double firstPaint = -1, table = -1, last = 0;
        int drawings = 0, drawingsAfter = 0, configures = 0, properties = 0;
        Rect tableFrame, tableClient;
        Rect drawn;   // at the client geometry of the last drawing, on the work area
        Rect drawnAt; // that geometry
        // Up to the table, then on until the window has been quiet for a
        // while (bench only: what the program and the window manager still
        // do after the table is counted, not timed).
        for (;;) {
            xcb_generic_event_t *event = nullptr;
            if (table < 0) {
                event = nextEvent(pressed + kGiveUp);
                if (!event) {
                    const Rect inside = placement.inside();
                    std::fprintf(stderr,
                                 "window_driver: 30 s after Enter the distance cells were not drawn with the frame "
                                 "on the work area %s; the window stands at client %s, frame %s\n",
                                 text(workArea).c_str(), text(inside).c_str(), text(placement.framed(inside)).c_str());
                    fail("no figure for a window that never stood on the work area");
                }
            } else {
                event = xcb_poll_for_event(connection);
                if (!event) {
                    if (xcb_connection_has_error(connection))
                        fail("the X connection broke");
                    if (now() - pressed - last > kQuiet)
                        break;
                    pollfd fd{xcb_get_file_descriptor(connection), POLLIN, 0};
                    poll(&fd, 1, 5);
                    continue;
                }
            }
            const double at = now();
            const uint8_t type = event->response_type & 0x7f;
            if (!placement.take(event))
                fail("the window was reparented during a calculation");
            const auto *configure = reinterpret_cast<const xcb_configure_notify_event_t *>(event);
            // A frame's ConfigureNotify comes twice, for the root too.
            if (type == XCB_CONFIGURE_NOTIFY && configure->event == configure->window &&
                placement.follows(configure->window)) {
                ++configures;
                last = at - pressed;
            } else if (type == XCB_PROPERTY_NOTIFY &&
                       reinterpret_cast<const xcb_property_notify_event_t *>(event)->window == client) {
                ++properties;
                last = at - pressed;
            } else if (const auto *damage = reinterpret_cast<xcb_damage_notify_event_t *>(event);
                       type == damageEvent && damage->drawable == client) {
                last = at - pressed;
                if (table >= 0) {
                    ++drawingsAfter;
                } else {
                    ++drawings;
                    if (firstPaint < 0)
                        firstPaint = at - pressed;
                    // Only what is drawn at the work area's geometry counts,
                    // and only since the window last took that geometry.
                    const Rect inside = placement.inside();
                    bool done = false;
                    if (placement.framed(inside) != workArea) {
                        drawn = {};
                    } else {
                        if (inside != drawnAt)
                            drawn = {};
                        drawnAt = inside;
                        drawn = drawn.united({damage->area.x, damage->area.y, damage->area.width, damage->area.height});
                        done = drawn.contains(kDistanceCells.clipped(inside.w, inside.h));
                    }
                    if (done) {
                        // The server's own account of the geometry the
                        // drawing was made at, against the one followed
                        // from the events: a figure is given only for a
                        // frame that stood on the work area.
                        const Rect server{damage->geometry.x, damage->geometry.y, damage->geometry.width,
                                          damage->geometry.height};
                        tableFrame = placement.framed(server);
                        tableClient = server;
                        if (server != inside || tableFrame != workArea) {
                            std::fprintf(stderr,
                                         "window_driver: the drawing that ended the calculation was made at client "
                                         "%s (followed: %s), frame %s, not on the work area %s\n",
                                         text(server).c_str(), text(inside).c_str(), text(tableFrame).c_str(),
                                         text(workArea).c_str());
                            fail("no figure for a frame off the work area");
                        }
                        table = at - pressed;
                    }
                }
            }
            std::free(event);
        }
        const CpuTime cpuAfter = cpuTime();
        hook("WINDOW_DRIVER_AFTER_ROUND");
        std::printf("calculate %.3f %.3f %d frame %s client %s after %d %d %d quiet %.3f cpu %.3f %.3f\n", table,
                    firstPaint, drawings, text(tableFrame).c_str(), text(tableClient).c_str(), drawingsAfter,
                    configures, properties, last,
                    cpuAfter.main - cpuBefore.main, cpuAfter.all - cpuBefore.all);
        std::fflush(stdout);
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
        hook("WINDOW_DRIVER_AT_FIRST_PAINT");
        const CpuTime cpu = cpuTime();
        long peak = 0;
        stopProgram(&peak);
        std::printf("startup %.3f rss %ld cpu %.3f %.3f\n", startupTime, peak, cpu.main, cpu.all);
        return 0;
    }
    return calculate(std::atoi(argv[2]));
}
