#!/usr/bin/env python3
"""The window's hold on the work area under the window managers of Debian's
desktops, one window manager a run, on a 1280x800 Xvfb with a 40 px dock:

  stacking window managers (kwin_x11, xfwm4, mutter, muffin, metacity, marco,
  fluxbox, icewm, jwm, fvwm3, openbox): the window maximised before the
  first calculation (a double click on the caption, tried again where the
  window manager did not take it for one, or the maximise request where the
  double click does something else); after Enter the outer frame
  is the work area, not maximised, and the whole table is painted; then a drag of the caption with
  the mouse, a move and a resize by _NET_WM_MOVERESIZE, a maximise and a
  quick double toggle of it, a roll-up (_NET_WM_STATE_SHADED, and on xfwm4 a
  turn of the mouse wheel over the caption), and a changed strut: after each, once the window manager and the
  program are quiet, the frame is back on the work area, unshaded and
  not maximised. The time from the window manager letting the window go to
  the window's last move is printed for each.
  On those Enter comes as soon as the window is on the screen, and how long
  after the start the frame reached the work area is printed (the figure is
  bench/window_timings.py --desktop's to judge; a test on a loaded machine
  cannot). fvwm 2.7 (fvwm2) runs the stacking cases as fvwm3 does, and on
  both a move with the keyboard from the window menu follows, and a roll-up
  from that menu with the mouse.
  tiling window managers (i3, awesome): after Enter the table is painted (on
  i3, in the tile the window had before, the first thing drawn is the whole
  table), the window takes the place it is given (i3's tile; on awesome, whose bar's strut
  is on a window outside _NET_CLIENT_LIST, the screen less every strut), and
  then stays quiet: no configure and no CPU time while nothing happens.
  awesome 4.3 takes no client's request to leave the maximised state, not
  even wmctrl's: after a maximise its MAXIMIZED flags stay, and what the user
  sees is checked instead: the frame back on the work area, the whole table
  painted, and no request loop.
  icewm_two_monitors: Xorg with the dummy driver, two monitors side by side,
  the dock along both, icewm's taskbar on the left one; the primary
  switched from the right to the left one and back: the frame is the primary
  monitor's own work area each time.
  kwin_two_monitors: the same with kwin_x11 on a 1280x800 and a 1024x768
  monitor and the dock along both, whose strut kwin leaves out of
  _NET_WORKAREA: the frame ends above the dock on each primary monitor.

  openbox_replaced, kwin_x11_replaced: the window manager replaced by
  another of its kind while the window is held, then fullscreen asked: the
  frame back on the work area each time, soon after the new one framed the
  window, with no wait for an answer the window manager before never gave.
  openbox_then_fluxbox: openbox quits while the window is held and fluxbox
  takes over: the same, then a move by another client and a changed strut,
  and no wait for an answer of fluxbox's runs out.

Every check is printed with what was measured; the run fails at its end if
any check failed.
"""

import argparse
import os
import subprocess
import time

from xsession import (ANSWERS, PAINTS, WINDOW_MANAGERS, Session, Watch, check, deadline_passed, numbers, run_checks,
                      scaled, wait_until)

SCREEN = (1280, 800)
DOCK = 40
ROWS = 25  # the header and the 24 frets of the default table
PLACE_STATES = {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ", "_NET_WM_STATE_SHADED",
                "_NET_WM_STATE_FULLSCREEN"}
MAXIMISED = ("_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ")
TILING = ("i3", "awesome")


def table_rows(path, rect):
    """How many whole rows of the table the screenshot shows inside rect: the
    most runs of 24 pixels of about one colour (a compositing window manager
    dithers, a style may shade), each closed by a one-pixel grid line, down any column."""
    x0, y0, width, height = rect
    env = dict({k: v for k, v in os.environ.items() if k != "LANGUAGE"}, LC_ALL="C.UTF-8")  # the figures in C
    size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, text=True,
                          env=env).stdout.split()
    image_width, image_height = int(size[0]), int(size[1])
    data = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, env=env).stdout

    def near(a, b):
        return abs(a[0] - b[0]) <= 12 and abs(a[1] - b[1]) <= 12 and abs(a[2] - b[2]) <= 12
    best = 0
    for x in range(max(x0, 0), min(x0 + width, image_width)):
        count, run, colour, line = 0, 0, None, False
        for y in range(max(y0, 0), min(y0 + height, image_height)):
            offset = (y * image_width + x) * 3
            pixel = data[offset:offset + 3]
            if colour is not None and near(pixel, colour):
                run += 1
                colour = pixel
                continue
            if run in (23, 24, 25):
                line = True
            elif run == 1 and line:
                count += 1
                line = False
            else:
                line = False
            run, colour = 1, pixel
        best = max(best, count)
    return best


class Desktop:
    """The program's window in one session, with the X server's record of
    what happens to it."""

    def __init__(self, session, args):
        self.session = session
        # States the window manager keeps whatever a client asks (awesome's
        # maximised flags): not counted against the hold.
        self.kept = set()
        # The program's start, to say how soon after it Enter came.
        self.launched = now_us()
        self.program = session.start([args.program], "fretboard.log", traced(session.env))
        self.window = session.main_window()
        self.watch = Watch(session, args.watch, self.window)

    def area(self):
        return self.session.expected_area

    def placed(self):
        s, w = self.session, self.window
        return s.frame(w) == self.area() and not (s.states(w) & PLACE_STATES - self.kept) and s.viewable(w)

    def describe(self):
        s, w = self.session, self.window
        return (s.frame(w), sorted(s.states(w) & PLACE_STATES - self.kept), "viewable" if s.viewable(w) else "unmapped")

    def wait_events(self, predicate, seconds, every=None):
        """Evaluates the predicate at once and after each change the X server
        reports on the window (and every so many seconds, for what the
        events do not show, as a compositor's animation), until it holds or
        the deadline (seconds on an idle machine) passes; the microseconds of
        the last event before it held, or None. For a state on the way, not
        a result: a result is checked once the window is quiet (settle)."""
        started, extended = time.monotonic(), [False]
        seen = -1
        while True:
            count, last = self.synced()
            if count != seen or every:
                seen = count
                if predicate():
                    return last
            if deadline_passed(started, seconds, extended):
                return None
            with self.watch.condition:
                self.watch.condition.wait_for(lambda: self.event_count() != count, every or 0.5)

    def event_count(self):
        return sum(1 for line in self.watch.lines if line[0] not in ANSWERS)

    def synced(self):
        """How many events the X server has sent about the window up to now,
        and the microseconds of the last one."""
        self.marks = getattr(self, "marks", 0) + 1
        self.watch.mark(f"sync{self.marks}")
        with self.watch.condition:
            stamps = [t for t, line in zip(self.watch.times, self.watch.lines) if line[0] not in ANSWERS]
        return len(stamps), stamps[-1] if stamps else 0

    def settle(self, what):
        """Waits until the window manager and the program are quiet about
        the window (Watch.settle); the microseconds of the last move."""
        return self.watch.settle(what)

    def back(self, what, released_us):
        """Once the window manager and the program are quiet, checks that the
        frame is back on the work area and prints how long after the release
        the window came to rest."""
        done = self.settle(what)
        if done is None or done < released_us:
            print(f"note: {what}: the window never left the work area")
        else:
            print(f"note: {what}: at rest {(done - released_us) / 1000:.1f} ms after the release (its last move)")
        check(self.describe(), (self.area(), [], "viewable"), f"{what}: the frame back on the work area")
        return done

    def reset(self):
        """A case that left the window elsewhere: a calculation takes it back
        for the next one."""
        if not self.placed():
            for states in (MAXIMISED, ["_NET_WM_STATE_SHADED"]):
                self.session.dock_command(f"state {int(self.window, 0)} 0 {' '.join(states)}")
            self.session.key(self.window, "Return")
            self.settle("the reset before the next case")

    def cpu_ticks(self):
        with open(f"/proc/{self.program.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])


# The hold's facts and requests (mainwindow/hold/hold_trace.h), written into
# the program's log; save_trace() puts them beside it as hold.trace, the
# form in which tests/hold_traces/ replays them.
TRACE_PREFIX = "fretboard.hold: "


def traced(env):
    return dict(env, QT_LOGGING_RULES="fretboard.hold=true")


def untimed(line):
    """A line of the trace less the milliseconds before a fact."""
    time, _, rest = line.strip().partition(" ")
    return rest if time.isdigit() else line.strip()


def save_trace(out, what, log="fretboard.log"):
    """The trace of the program's last run (the log grows run after run)."""
    with open(os.path.join(out, log), errors="replace") as f:
        lines = [line[len(TRACE_PREFIX):] for line in f if line.startswith(TRACE_PREFIX)]
    starts = [i for i, line in enumerate(lines) if untimed(line).startswith("started ")]
    lines = lines[starts[-1]:] if starts else lines
    with open(os.path.join(out, "hold.trace"), "w") as f:
        f.write(f"# {what}\n")
        f.writelines(lines)


def now_us():
    return time.clock_gettime_ns(time.CLOCK_MONOTONIC) // 1000


def extents(session, window):
    values = numbers(session.xprop("-id", window, "_NET_FRAME_EXTENTS").split("=", 1)[-1])
    return values if len(values) == 4 else [0, 0, 0, 0]


def caption_point(session, window):
    x, y, width, _ = session.frame(window)
    return x + width // 3, y + max(extents(session, window)[2] // 2, 1)


def enter(desk, wm):
    s, w = desk.session, desk.window
    desk.watch.mark("enter")
    pressed = now_us()
    s.key(w, "Return")
    # The frame may stand in place while the window manager is not done:
    # mutter takes the maximised flags away first and moves the frame to
    # where it stood before the maximise afterwards.
    done = desk.settle("after Enter")
    if wm == "i3":
        # The tile i3 gives; the table has room in it.
        check(s.top_level(w), s.expected_area, "after Enter: the window keeps its tile")
    else:
        check(desk.describe(), (desk.area(), [], "viewable"), "after Enter: the frame on the work area")
    if done is not None:
        print(f"note: Enter to the window at rest: {max(done - pressed, 0) / 1000:.1f} ms")
    frames = [(t, tuple(int(n) for n in line[2:])) for t, line in desk.watch.since("enter", times=True)
              if line[:2] == ["configure", "frame"]]
    stood = [(rect, (frames[i + 1][0] if i + 1 < len(frames) else t) - t) for i, (t, rect) in enumerate(frames)][:-1]
    print(f"note: after Enter the frame's places on the way, with the microseconds each stood: {stood}")
    check_painted(desk, "after Enter")
    if wm == "i3":
        check_first_drawing(desk)
    if wm not in TILING:
        report_first_placement(desk, done)


# The grid in the client window, once a calculation has enlarged it.
GRID = (8, 22, 365, 630)


def check_first_drawing(desk):
    """i3 keeps the window in its tile, which it had before Enter: the first
    thing drawn into the window after the key press (the rectangles the X
    server reports together, before any other event) is the table at the
    tile's size, the whole grid, never rows laid out in the smaller window Qt
    asked for at the start nor anything else in between."""
    timed = [(t, line) for t, line in desk.watch.since("enter", times=True) if line[0] != "mark"]
    key = next((i for i, (_, line) in enumerate(timed) if line[0] == "key"), len(timed))
    first, drawn = [], None
    for t, line in timed[key + 1:]:
        if line[:2] != ["damage", "client"]:
            if first:
                break
            continue
        first.append(tuple(int(n) for n in line[2:]))
        drawn = drawn or t
    left = min((x for x, _, _, _ in first), default=0)
    top = min((y for _, y, _, _ in first), default=0)
    right = max((x + w for x, _, w, _ in first), default=0)
    bottom = max((y + h for _, y, _, h in first), default=0)
    x, y, width, height = GRID
    covered = left <= x and top <= y and right >= x + width and bottom >= y + height
    if drawn is not None:
        print(f"note: the key press to the first drawing: {(drawn - timed[key][0]) / 1000:.1f} ms")
    print(f"note: the first drawing after Enter: {first[:8]}")
    check(covered, True, f"after Enter: the first drawing holds the whole grid {GRID}")


def check_painted(desk, what):
    """Once the program has drawn the window and is quiet, the whole table is
    on the screen. A compositor (mutter, muffin) shows the window's drawing
    some time later, after an animation of its own that no event tells of:
    the screen is read until it shows what the window itself holds, which
    is final by then (its own pixels, as the X server keeps them)."""
    s, w = desk.session, desk.window
    desk.watch.settle(what, kinds=PAINTS)
    own = table_rows(s.window_image(w, "window.png"), (0, 0) + s.client_rect(w)[2:])
    client = s.client_rect(w)
    started, extended = time.monotonic(), [False]
    while True:
        shown = table_rows(s.screenshot("table.png"), client)
        if shown == own or deadline_passed(started, 10, extended):
            break
        time.sleep(0.2)
    print(f"note: {what}: the window's own pixels hold {own} whole rows, the screen shows {shown}")
    check(shown, ROWS, f"{what}: whole rows of the table on the screen (with the header)")


def report_first_placement(desk, placed):
    """The first calculation comes as soon as the window is on the screen,
    while the program may still be waiting for the window manager's first
    answer: a window manager that never gives it (fluxbox lists
    _NET_REQUEST_FRAME_EXTENTS and ignores it) must not hold the window back
    until that wait runs out. placed: when the frame reached the work area."""
    pressed = next((t for t, line in desk.watch.since("enter", True) if line[0] == "key"), None)
    if placed is not None and pressed is not None:
        print(f"note: the key press to the frame in place: {max(placed - pressed, 0) / 1000:.1f} ms, "
              f"the key pressed {(pressed - desk.launched) / 1000:.0f} ms after the program was started")


def caption_drag(desk, wm):
    s, w = desk.session, desk.window
    x, y = caption_point(s, w)
    s.run("xdotool", "mousemove", str(x), str(y), "mousedown", "1")
    for step in range(1, 6):
        s.run("xdotool", "mousemove", str(x + 30 * step), str(y + 20 * step))
    released = now_us()
    s.run("xdotool", "mouseup", "1")
    # The window manager may still be at the motions (fvwm3 was, four of
    # five along, when the frame was first looked at): a window it manages
    # after them says it has seen the release.
    s.dock_command("probe")
    desk.back("a drag of the caption with the mouse", released)


def move_resize(desk, direction, what, own=False):
    """_NET_WM_MOVERESIZE as a client sends it when its own caption or edge
    is dragged: the button held over the dock, which takes no button, or
    (own) over the program's own empty client area, which the program's
    implicit grab then holds when the window manager takes over."""
    s, w = desk.session, desk.window
    x, y = (900, 441) if own else (SCREEN[0] // 2, SCREEN[1] - DOCK // 2)
    s.run("xdotool", "mousemove", str(x), str(y), "mousedown", "1")
    s.dock_command(f"moveresize {int(w, 0)} {x} {y} {direction} 1")
    for step in range(1, 6):
        s.run("xdotool", "mousemove", str(x - 30 * step), str(y - 40 * step))
    released = now_us()
    s.run("xdotool", "mouseup", "1")
    if own:
        s.dock_command("probe")
    desk.back(what, released)


# How a user maximises the window with each window manager's stock
# configuration: a double click on the caption, or where that does something
# else, the window manager's maximise button (whose request is the one sent
# here).
MAXIMISE_GESTURES = {
    # fluxbox's double click on the title bar rolls the window up.
    "fluxbox": "request",
    # mutter 43 drops a double click on the caption for a few hundred
    # milliseconds after it has mapped the window, and shows nothing a test
    # could wait for until it takes one.
    "mutter": "request",
}


# fvwm 2.7 maximises the window to the work area, on a double click or a
# request, without ever setting the MAXIMIZED states.
FLAGLESS_MAXIMISE = {"fvwm2"}


# How often a double click not taken for one is tried again: on a busy
# machine xdotool's two clicks can reach the X server further apart than the
# window manager's double-click time (openbox's is 200 ms), which makes them
# two single clicks.
DOUBLE_CLICK_TRIES = 4


def maximised_first(desk, wm):
    """The window maximised before the first calculation, as a user does on
    every stacking desktop: Enter then takes it to the work area in the
    normal state, the maximised flags gone (kwin keeps them for good when
    asked to end them for a window it can no longer resize)."""
    s, w = desk.session, desk.window
    # mutter publishes the frame's extents after it maps the window: the
    # caption is where they say.
    desk.wait_events(lambda: extents(s, w)[2] > 0, 10)
    desk.settle("the window mapped, before the maximise")
    designed = s.frame(w)
    gesture = MAXIMISE_GESTURES.get(wm, "double click")
    if wm in FLAGLESS_MAXIMISE:
        what = f"before Enter: the window maximised ({wm} sets no flags)"

        def maximised():
            return s.frame(w)[2] > designed[2] and s.frame(w)[3] > designed[3]
    else:
        what = "before Enter: the window maximised"

        def maximised():
            return set(MAXIMISED) <= s.states(w) and s.viewable(w)
    for attempt in range(1, DOUBLE_CLICK_TRIES + 1):
        word = f"maximise{attempt}"
        desk.watch.mark(word)
        if gesture == "double click":
            x, y = caption_point(s, w)
            s.run("xdotool", "mousemove", str(x), str(y), "click", "--repeat", "2", "--delay", "80", "1")
        else:
            s.dock_command(f"state {int(w, 0)} 1 {' '.join(MAXIMISED)}")
        desk.settle(what)
        if maximised() or gesture != "double click":
            break
        # The X server's times of the presses, which the window manager
        # measures the double click by: far apart, the clicks were two.
        presses = [int(line[2]) for line in desk.watch.since(word) if line[0] == "button"]
        gaps = [later - earlier for earlier, later in zip(presses, presses[1:])]
        print(f"note: {what}: double click {attempt} of {DOUBLE_CLICK_TRIES} not taken, its presses {gaps} ms "
              f"apart at the X server; the frame at {s.frame(w)}, the states {sorted(s.states(w))}")
        if attempt < DOUBLE_CLICK_TRIES:
            # The user's pause, longer than any window manager's double-click
            # time, so that the next click makes no pair with the last one.
            time.sleep(1)
    if wm in FLAGLESS_MAXIMISE:
        check(maximised(), True, what)
    else:
        check(sorted(s.states(w) & set(MAXIMISED)), sorted(MAXIMISED), what)
    print(f"note: maximised before Enter: the frame at {s.frame(w)}")


def state(desk, action, states, what):
    s, w = desk.session, desk.window
    released = now_us()
    s.dock_command(f"state {int(w, 0)} {action} {' '.join(states)}")
    desk.back(what, released)


def maximise(desk, wm):
    state(desk, 1, MAXIMISED, "maximised")


def kept_maximised(desk, wm):
    """awesome 4.3 keeps its MAXIMIZED flags against every client's
    request to remove them (wmctrl's too); its own maximised geometry
    covers the bar. The frame goes back to the work area, the table is
    painted, and the hold then leaves the window alone."""
    s, w = desk.session, desk.window
    desk.kept = set(MAXIMISED)
    maximise(desk, wm)
    print(f"note: {wm} keeps its maximised flags: {sorted(s.states(w) & set(MAXIMISED))}")
    check_painted(desk, "maximised")
    quiet(desk, wm)


def quick_toggles(desk, wm):
    """Maximise toggled twice and three times in a row, faster than a
    window manager carries each out."""
    s, w = desk.session, desk.window
    for times in (2, 3):
        desk.reset()
        released = now_us()
        for _ in range(times):
            s.dock_command(f"state {int(w, 0)} 2 {' '.join(MAXIMISED)}")
        desk.back(f"maximise toggled {times} times in a row", released)


def roll_up(desk, wm):
    state(desk, 1, ["_NET_WM_STATE_SHADED"], "rolled up (_NET_WM_STATE_SHADED)")


def wheel_roll_up(desk, wm):
    s, w = desk.session, desk.window
    x, y = caption_point(s, w)
    released = now_us()
    s.run("xdotool", "mousemove", str(x), str(y), "click", "4")
    desk.back("a turn of the mouse wheel over the caption", released)


def keyboard_move(desk, wm):
    """fvwm's window menu as a user drives it from the keyboard once it is
    open: a right click on the caption opens it, Return picks its first
    entry and Return again takes it ("Move"), five steps to the right with
    the arrow key move the window, Return ends the move. fvwm answers no
    _NET_WM_MOVERESIZE_MOVE_KEYBOARD."""
    s, w = desk.session, desk.window
    x, y = caption_point(s, w)
    s.run("xdotool", "mousemove", str(x), str(y), "click", "3")
    s.run("xdotool", "key", "Return", "Return", *["Right"] * 5)
    # Until the last Return, the window is fvwm's: it stands where fvwm
    # moved it.
    desk.settle("a keyboard move, the keys pressed")
    check(s.frame(w) != desk.area(), True, f"a keyboard move: {wm} moves the window while the keys are pressed")
    released = now_us()
    s.run("xdotool", "key", "Return")
    desk.back("a keyboard move from the window menu, ended by Return", released)


def pointer_window(session):
    return session.run("xdotool", "getmouselocation", "--shell").partition("WINDOW=")[2].split()[0]


def menu_roll_up(desk, wm):
    """fvwm's window menu as a user drives it with the mouse: a click on the
    caption's left button opens it, a click on its fifth entry, "Shade",
    rolls the window up (fvwm 2.7 does so while its menu still holds the
    keyboard, having moved the focus to the frame)."""
    s, w = desk.session, desk.window
    x, y, _, _ = s.frame(w)
    button = (x + 12, caption_point(s, w)[1])
    entry = (x + 30, y + 97)
    s.run("xdotool", "mousemove", *map(str, entry))
    under = pointer_window(s)
    s.run("xdotool", "mousemove", *map(str, button), "click", "1", "mousemove", *map(str, entry))
    # The menu is open once another window is under its entry.
    wait_until(lambda: pointer_window(s) != under, 10, f"{wm}'s window menu")
    desk.watch.mark("menu")
    released = now_us()
    s.run("xdotool", "click", "1")
    desk.settle("the window menu's Shade")
    rolled = any(line[:2] == ["configure", "frame"] and int(line[5]) < 100 for line in desk.watch.since("menu"))
    check(rolled, True, f"the window menu's Shade: {wm} rolls the window up")
    desk.back("rolled up from the window menu", released)


def keyboard_move_asked(desk, wm, pause=False):
    """_NET_WM_MOVERESIZE_MOVE_KEYBOARD sent by another client (a taskbar's
    or a pager's "Move"), then arrow keys, then Return. kwin takes the keys
    without grabbing the keyboard and ignores every request until the move
    ends. With pause, the user stops for longer than the program ever waits
    for an answer before pressing Return, and holds Return down: kwin ends
    its move on the press, so the frame must be back before the release.
    That order holds only if the program reacts to the window manager
    letting go; after a wait run out it would stand displaced for good."""
    s, w = desk.session, desk.window
    s.dock_command(f"moveresize {int(w, 0)} 0 0 10 0")
    # The keys only once the window manager has taken the request: it
    # handles the probe's window after it.
    s.dock_command("probe")
    s.run("xdotool", "key", *["Right"] * 4)
    desk.settle("a keyboard move asked for by another client, the keys pressed")
    check(s.frame(w) != desk.area(), True, f"a keyboard move asked for by another client: {wm} moves the window")
    if pause:
        # The user's pause, not a wait for anything: the result must not
        # depend on its length, only be longer than the program's one
        # wait for an answer (a second).
        time.sleep(2.5)
        released = now_us()
        s.run("xdotool", "keydown", "Return")
        desk.back("a keyboard move asked for by another client, a pause, Return held down", released)
        s.run("xdotool", "keyup", "Return")
    else:
        released = now_us()
        s.run("xdotool", "key", "Return")
        desk.back("a keyboard move asked for by another client, ended by Return", released)


def trace_lines(desk):
    with open(os.path.join(desk.session.out, "fretboard.log"), errors="replace") as f:
        return [untimed(line[len(TRACE_PREFIX):]) for line in f if line.startswith(TRACE_PREFIX)]


def keyboard_move_asked_grabbing(desk, wm):
    """_NET_WM_MOVERESIZE_MOVE_KEYBOARD sent by another client, as for kwin,
    to a window manager that takes the keyboard and the pointer for it and
    manages no other window meanwhile (fvwm): the keys once it holds them
    (the hold's trace records the grab the X server tells the window of),
    arrows, Return; then a move by another client is undone as well."""
    s, w = desk.session, desk.window
    seen = len(trace_lines(desk))
    s.dock_command(f"moveresize {int(w, 0)} 0 0 10 0")
    wait_until(lambda: "focus in=0 mode=grab" in trace_lines(desk)[seen:], 10, f"{wm} to grab the keyboard")
    s.run("xdotool", "key", *["Right", "Down"] * 4)
    moved = desk.wait_events(lambda: s.frame(w) != desk.area(), 10)
    check(moved is not None, True, f"a keyboard move asked for by another client: {wm} moves the window")
    released = now_us()
    s.run("xdotool", "key", "Return")
    desk.back("a keyboard move asked for by another client, ended by Return", released)
    released = now_us()
    s.run("xdotool", "windowmove", w, "100", "80")
    desk.back("then a move by another client", released)


def strut_change(desk, wm):
    s = desk.session
    for strut in (DOCK + 30, DOCK):
        before = s.expected_area
        released = now_us()
        s.dock_command(f"strut {strut}")
        wait_until(lambda: s.update_expected_area() != before, 10, "the window manager to take the new strut")
        desk.back(f"the dock's strut {strut} px: the frame follows the work area {s.expected_area}", released)


def quiet(desk, wm):
    """Nothing happens: the window asks for nothing, the program spends no
    time. Two seconds without a configure of the window or its frame."""
    desk.quiets = getattr(desk, "quiets", 0) + 1
    mark = f"quiet{desk.quiets}"  # a case may run more than once
    desk.watch.mark(mark)
    ticks = desk.cpu_ticks()
    # Two seconds of the wall clock, whatever the load: CPU time is the
    # program's own.
    with desk.watch.condition:
        desk.watch.condition.wait_for(lambda: any(line[0] == "configure" for line in desk.watch.since(mark)), 2)
    configures = [line for line in desk.watch.since(mark) if line[0] == "configure"]
    spent = desk.cpu_ticks() - ticks
    print(f"note: left alone: {len(configures)} configure events, {spent} CPU ticks in two seconds")
    check(configures[:5], [], "left alone: no configure of the window")
    check(spent <= 5, True, "left alone: the program idles (at most 5 CPU ticks in two seconds)")


STACKING_CASES = [caption_drag, lambda d, wm: move_resize(d, 8, "a _NET_WM_MOVERESIZE move"),
                  lambda d, wm: move_resize(d, 4, "a _NET_WM_MOVERESIZE resize"), maximise, quick_toggles,
                  roll_up, strut_change, quiet]
EXTRA_CASES = {"xfwm4": [wheel_roll_up], "fvwm3": [keyboard_move, menu_roll_up, keyboard_move_asked_grabbing],
               "fvwm2": [keyboard_move, menu_roll_up, keyboard_move_asked_grabbing],
               "kwin_x11": [lambda d, wm: move_resize(d, 8, "a _NET_WM_MOVERESIZE move pressed on the window", True)]}
# kwin moves the window with the keys after another client asked for a
# keyboard move. openbox, xfwm4, mutter, metacity, marco, fluxbox and jwm
# leave a held window where it is; icewm moves it a pixel a key and takes it
# back at once; fvwm takes no other window meanwhile, so no probe can tell
# when it has taken the request: its grab does.
EXTRA_CASES["kwin_x11"] = EXTRA_CASES["kwin_x11"] + [keyboard_move_asked,
                                                     lambda d, wm: keyboard_move_asked(d, wm, pause=True)]


def desktop(args, wm):
    with Session(args.dock, args.out, screen=SCREEN, dock_strut=DOCK, desktop=wm) as session:
        session.update_expected_area()
        desk = Desktop(session, args)
        if wm not in TILING:
            maximised_first(desk, wm)
        enter(desk, wm)
        if wm == "i3":
            cases = [quiet]
        elif wm == "awesome":
            cases = [kept_maximised, strut_change, quiet]
        else:
            cases = STACKING_CASES + EXTRA_CASES.get(wm, [])
        for case in cases:
            # i3's tile is not the work area: there is nothing to take back.
            if wm != "i3":
                desk.reset()
            case(desk, wm)
        session.key(desk.window, "alt+c")
        desk.program.wait(10)
        save_trace(args.out, f"{wm}: the desktop cases of desktop_e2e.py")


def icewm_two_monitors(args):
    size = (1024, 768)
    with Session(args.dock, args.out, screen=(2048, 768), monitors=[size, size], dock_strut=DOCK,
                 desktop="icewm") as session:
        session.set_primary(1)
        session.update_expected_area()
        desk = Desktop(session, args)
        # The dock along both monitors, icewm's taskbar on the left one. A
        # dock narrowed to one monitor while icewm 3.3.1 runs leaves icewm
        # with a state that moves no window between the monitors any more,
        # a plain one of another client's neither (after "icewm --replace"
        # it does again): that case is not one the hold can mend.
        pressed = now_us()
        session.key(desk.window, "Return")
        desk.back("the right monitor primary: its work area", pressed)
        for index, what in ((0, "the left monitor primary"), (1, "the right one primary again"),
                            (0, "the left one again")):
            switched = now_us()
            session.set_primary(index)
            wait_until(lambda: session.update_expected_area()[0] == 1024 * index, 10, "the primary monitor's area")
            desk.back(f"{what}: its work area {session.expected_area}", switched)
        session.key(desk.window, "alt+c")
        desk.program.wait(10)
        save_trace(args.out, "icewm on two monitors: the primary switched from the right to the left one and back")


def kwin_two_monitors(args):
    """kwin 5.27 on a 1280x800 and a 1024x768 monitor side by side, the dock
    along the whole bottom edge: kwin leaves the dock's strut out of
    _NET_WORKAREA (on the shorter monitor it lies on no outer edge), and the
    frame must still end above the dock on each monitor made primary."""
    with Session(args.dock, args.out, screen=(2304, 800), monitors=[(1280, 800), (1024, 768)], dock_strut=DOCK,
                 desktop="kwin_x11", strut_published=False) as session:
        session.update_expected_area()
        print(f"note: kwin's _NET_WORKAREA {session.work_area()}, the primary monitor less the dock "
              f"{session.expected_area}")
        desk = Desktop(session, args)
        s, w = session, desk.window
        # kwin's own maximise, for comparison: where a window maximised
        # before the first calculation stands.
        s.dock_command(f"state {int(w, 0)} 1 {' '.join(MAXIMISED)}")
        desk.settle("kwin's maximise")
        print(f"note: kwin's maximise on the left monitor: the frame at {s.frame(w)}, {sorted(s.states(w))}")
        pressed = now_us()
        session.key(w, "Return")
        desk.back(f"the left monitor primary: its area above the dock {session.expected_area}", pressed)
        for index, what in ((1, "the right monitor primary"), (0, "the left one again")):
            switched = now_us()
            session.set_primary(index)
            wait_until(lambda: session.update_expected_area()[0] == 1280 * index, 10, "the primary monitor's area")
            desk.back(f"{what}: its area above the dock {session.expected_area}", switched)
        session.key(w, "alt+c")
        desk.program.wait(10)
        save_trace(args.out, "kwin_x11 on two monitors of unequal height, each made primary")


# How soon after the window manager that took over has framed the window the
# frame is on the work area: some milliseconds where the program follows its
# events, a second where it waits for an answer the new one does not give.
# A deadline that only bounds that failure, on an idle machine.
FRAMED_TO_PLACED = 0.5


def framed_to_placed(desk, mark, what):
    """Once the window is back on the work area: from the last WM_STATE
    written on the window since the mark (a window manager writes it as it
    takes the window over) to the window's last move after it, in the X
    server's record, is within FRAMED_TO_PLACED."""
    timed = [(t, line) for t, line in desk.watch.since(mark, times=True)]
    framed = [t for t, line in timed if line == ["property", "client", "WM_STATE"]]
    if not framed:
        check(framed, ["a WM_STATE"], f"{what}: the window manager that took over says it manages the window")
        return
    moves = [t for t, line in timed if line[0] == "configure" and t >= framed[-1]]
    took = max((moves[-1] if moves else framed[-1]) - framed[-1], 0) / 1000
    print(f"note: {what}: the window framed, then in place {took:.1f} ms later (its last move)")
    check(took <= scaled(FRAMED_TO_PLACED) * 1000, True,
          f"{what}: in place within {scaled(FRAMED_TO_PLACED) * 1000:.0f} ms of the framing ({took:.1f} ms)")


def replaced(args, wm):
    """The window manager replaced by another of its kind (openbox --replace,
    kwin_x11 --replace) while the window is held: the new one frames the
    window anew and the frame goes back on the work area; then fullscreen
    is asked, and the frame is back at once: a question the window manager
    before never answered is not waited for, and nothing waits for the
    program's one-second bound (the hold's trace shows no bound run out
    after the replacement)."""
    with Session(args.dock, args.out, screen=SCREEN, dock_strut=DOCK, desktop=wm) as session:
        session.update_expected_area()
        desk = Desktop(session, args)
        s, w = session, desk.window
        pressed = now_us()
        s.key(w, "Return")
        desk.back("after Enter", pressed)
        before = s.supporting_wm_check()
        command = [word.format(home=s.home) for word in WINDOW_MANAGERS[wm][0]]
        if "--replace" not in command:
            command.insert(1, "--replace")
        desk.watch.mark("replacing")
        replacing = now_us()
        s.start(command, "wm-replacing.log", dict(s.env, KWIN_COMPOSE="N") if wm == "kwin_x11" else s.env)
        wait_until(lambda: s.supporting_wm_check() not in (None, before), 30, f"the new {wm} to announce itself")
        print(f"note: the new {wm} announced itself {(now_us() - replacing) / 1000:.1f} ms after it was started")
        # The new window manager manages windows once the dock's probe is.
        s.dock_command("probe")
        print(f"note: the new {wm} manages windows {(now_us() - replacing) / 1000:.1f} ms after it was started")
        desk.back(f"{wm} replaced: the window framed anew", replacing)
        framed_to_placed(desk, "replacing", f"{wm} replaced")
        log = os.path.join(args.out, "fretboard.log")
        with open(log, errors="replace") as f:
            managing = len(f.readlines())
        state(desk, 1, ["_NET_WM_STATE_FULLSCREEN"], "fullscreen after the replacement")
        with open(log, errors="replace") as f:
            after = [line for line in f.readlines()[managing:] if line.startswith(TRACE_PREFIX)]
        check([line.strip() for line in after if untimed(line[len(TRACE_PREFIX):]) == "bound-expired"], [],
              "fullscreen after the replacement: no bound run out waiting for an answer")
        quiet(desk, wm)
        session.key(w, "alt+c")
        desk.program.wait(10)
        save_trace(args.out, f"{wm} replaced by another {wm} while the window is held, then fullscreen asked")


def bounds_run_out(out, since):
    """The trace's bounds run out after the line `since` of the log."""
    with open(os.path.join(out, "fretboard.log"), errors="replace") as f:
        lines = f.readlines()[since:]
    return [line.strip() for line in lines
            if line.startswith(TRACE_PREFIX) and untimed(line[len(TRACE_PREFIX):]) == "bound-expired"]


def log_length(out):
    with open(os.path.join(out, "fretboard.log"), errors="replace") as f:
        return len(f.readlines())


def followed_by(args, first, second):
    """One window manager quits while the window is held and another, of
    another kind, takes over (openbox, then fluxbox, which answers none of
    the stand-in's questions): the window goes back on the work area soon
    after the new one frames it, then fullscreen asked of the new one is
    undone, a move by another client and a changed strut are followed, and
    no bound runs out from the start of the new one: it is judged by what
    it does, whatever the one before answered."""
    with Session(args.dock, args.out, screen=SCREEN, dock_strut=DOCK, desktop=first) as session:
        session.update_expected_area()
        desk = Desktop(session, args)
        s, w = session, desk.window
        pressed = now_us()
        s.key(w, "Return")
        desk.back("after Enter", pressed)
        s.wm.terminate()
        s.wm.wait(10)
        wait_until(lambda: not s.supporting_wm_check(), 10, f"{first} gone")
        desk.watch.mark("taking-over")
        since = log_length(args.out)
        taking_over = now_us()
        command, bus = WINDOW_MANAGERS[second]
        s.wm = s.start([word.format(home=s.home) for word in command], "wm-second.log")
        wait_until(lambda: s.supporting_wm_check(), 30, f"{second} to announce itself")
        s.dock_command("probe")
        s.update_expected_area()
        desk.back(f"{second} after {first}: the window framed anew", taking_over)
        framed_to_placed(desk, "taking-over", f"{second} after {first}")
        state(desk, 1, ["_NET_WM_STATE_FULLSCREEN"], f"fullscreen asked of {second}")
        released = now_us()
        s.run("xdotool", "windowmove", w, "100", "80")
        desk.back("then a move by another client", released)
        strut_change(desk, second)
        check(bounds_run_out(args.out, since), [], f"{second} after {first}: no bound run out waiting for it")
        quiet(desk, second)
        session.key(w, "alt+c")
        desk.program.wait(10)
        save_trace(args.out, f"{first} quit while the window is held, {second} took over; fullscreen asked, a move "
                   "by another client, a changed strut")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=list(WINDOW_MANAGERS) + ["icewm_two_monitors", "kwin_two_monitors"] +
                        [f"{wm}_replaced" for wm in ("openbox", "kwin_x11")] + ["openbox_then_fluxbox"])
    parser.add_argument("--program", required=True)
    parser.add_argument("--dock", required=True)
    parser.add_argument("--watch", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    if args.case == "icewm_two_monitors":
        run_checks(args.case, args.out, lambda: icewm_two_monitors(args))
    elif args.case == "kwin_two_monitors":
        run_checks(args.case, args.out, lambda: kwin_two_monitors(args))
    elif args.case == "openbox_then_fluxbox":
        run_checks(args.case, args.out, lambda: followed_by(args, "openbox", "fluxbox"))
    elif args.case.endswith("_replaced"):
        run_checks(args.case, args.out, lambda: replaced(args, args.case[:-len("_replaced")]))
    else:
        run_checks(args.case, args.out, lambda: desktop(args, args.case))


if __name__ == "__main__":
    main()
