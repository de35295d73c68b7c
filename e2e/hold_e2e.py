#!/usr/bin/env python3
"""The window's hold on the work area on real X servers with openbox, one case
a run:

  two_monitors  Xorg with the dummy driver, two 1024x768 monitors side by side
                and a dock: the primary on the right, then on the left, the
                dock along both, then along one monitor only. The frame is
                the primary monitor's own work area each time.
  states        every window state openbox can give (maximised in one
                direction or both, shaded, fullscreen, above, undecorated,
                minimised), before the first calculation and
                while held, as _NET_WM_STATE messages.
  scale_1.5, scale_1.75, scale_2, scale_3
                QT_SCALE_FACTOR 1.5, 1.75, 2 and 3: the frame is the work
                area to the device pixel, for an even and an odd work-area
                height.
  silent_wm     a window manager that announces _NET_REQUEST_FRAME_EXTENTS
                but never answers it: once carrying out configure requests,
                once refusing them; and one that answers it and carries out
                every configure request whatever the size hints say. The
                window is painted after Enter, follows a changed work area
                where it can be moved, and a resize or move another client
                makes of it snaps back.
  own_moves     a window manager that answers every configure request with a
                move of its own, each to another place: the program asks a
                bounded number of times, then lets the window stand, idle.
  strut_alone   a window manager that publishes the whole screen as the work
                area whatever the docks say: the window follows a dock's
                changed strut, before the work area does and without it.
  broken_work_area
                a dock's strut of 2^31, on which openbox's own arithmetic
                overflows, then none: the window ends on the whole screen.
  no_window_manager
                a bare X server: after Enter the window is the whole screen,
                then the screen less a dock's strut, and a resize or a move
                another client makes of it snaps back.
  no_window_manager_lies
                a bare X server and a dock, and another client's synthetic
                ConfigureNotify events with the window's size and false
                places (100,100; -30000,-30000): nobody manages the window,
                and the window still follows a resize, a move and a strut.
  manager_gone  openbox killed while the window is held, leaving its frame
                extents on the window; then another client writes the
                figures window managers leave behind (_NET_WORKAREA,
                _GTK_WORKAREAS_D0): the window has no frame and is the
                screen less the dock's strut, and follows the strut.
  first_look    from the window before the first calculation, normal or
                maximised, to the window on the work area, nothing is drawn
                into the window and the frame takes no place in between
                (the X server's own record: ConfigureNotify and DAMAGE).

Every check is printed with what was measured; the run fails at its end if
any check failed.
"""

import argparse
import os
import subprocess
import time

from desktop_e2e import save_trace, traced
from xsession import PAINTS, TITLE, Failure, Session, Watch, check, run_checks, use_watch, wait_until

DESIGNED = (192, 114, 669, 199)
PLACE_STATES = {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ", "_NET_WM_STATE_SHADED",
                "_NET_WM_STATE_FULLSCREEN"}


def start_program(session, args, env=None, name="fretboard.log"):
    program = session.start([args.program], name, env)
    window = session.main_window()
    wait_until(lambda: session.frame(window) == DESIGNED, 10, "the designed place and outer size")
    session.watch(window).settle("the window at its designed place")
    return program, window


def stop_program(session, program, window):
    session.key(window, "alt+F4")
    program.wait(10)


def settle_on(session, window, area, what, seconds=30):
    """Once the window manager and the program are quiet about the window,
    checks that the frame is on the area in the normal state."""
    session.watch(window).settle(what, seconds)
    check((session.frame(window), sorted(session.states(window) & PLACE_STATES)), (area, []), what)


def state_message(session, watch, window, action, *states):
    """Sends a _NET_WM_STATE message and waits for openbox to answer it (it
    rewrites the property for every message it handles)."""
    word = f"state{len(watch.lines)}"
    watch.mark(word)
    session.dock_command(f"state {int(window, 0)} {action} {' '.join(states)}")
    wait_until(lambda: ["property", "client", "_NET_WM_STATE"] in watch.since(word), 10,
               f"openbox to answer the state message {states}")


def calculate(session, window):
    session.key(window, "Return")


def two_monitors(args):
    size = (1024, 768)
    with Session(args.dock, args.out, screen=(2048, 768), monitors=[size, size], dock_strut=200) as session:
        session.set_primary(1)
        program, window = start_program(session, args)
        calculate(session, window)
        # Qt alone reports the whole right monitor here.
        settle_on(session, window, (1024, 0, 1024, 568), "right monitor primary, dock along both: its work area")
        session.set_primary(0)
        settle_on(session, window, (0, 0, 1024, 568), "then the left one primary: its work area")
        session.dock_command("strut 200 1024 2047")
        settle_on(session, window, (0, 0, 1024, 768), "the dock along the right monitor only: the left one is whole")
        session.set_primary(1)
        settle_on(session, window, (1024, 0, 1024, 568), "the right one primary again: above the dock")
        session.dock_command("strut 150 0 1023")
        settle_on(session, window, (1024, 0, 1024, 768), "the dock along the left monitor only: the right one is whole")
        session.dock_command("strut 100")
        settle_on(session, window, (1024, 0, 1024, 668), "the dock along both again, lower")
        session.run("xdotool", "windowsize", window, "400", "300")
        settle_on(session, window, (1024, 0, 1024, 668), "a resize snaps back")
        stop_program(session, program, window)


def states(args):
    with Session(args.dock, args.out) as session:
        area = session.work_area()
        before = [
            ("maximised vertically", ["_NET_WM_STATE_MAXIMIZED_VERT"]),
            ("maximised horizontally", ["_NET_WM_STATE_MAXIMIZED_HORZ"]),
            ("maximised", ["_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"]),
            ("shaded", ["_NET_WM_STATE_SHADED"]),
            ("fullscreen", ["_NET_WM_STATE_FULLSCREEN"]),
            # Openbox has no sticky state (it puts such a window on every
            # desktop instead); above and skip-pager stand for the harmless ones.
            ("above and skipping the pager", ["_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_PAGER"]),
        ]
        for what, added in before:
            program, window = start_program(session, args, name=f"fretboard-{added[0]}.log")
            watch = Watch(session, args.watch, window)
            state_message(session, watch, window, 1, *added)
            wait_until(lambda: set(added) <= session.states(window), 10, f"openbox to make the window {what}")
            calculate(session, window)
            settle_on(session, window, area, f"{what} before the first calculation: normal, on the work area")
            if "_NET_WM_STATE_ABOVE" in added:
                check(sorted(session.states(window) & set(added)), sorted(added), f"{what}: left alone")
            stop_program(session, program, window)

        program, window = start_program(session, args)
        watch = Watch(session, args.watch, window)
        calculate(session, window)
        settle_on(session, window, area, "held after the first calculation")
        allowed = session.xprop("-id", window, "_NET_WM_ALLOWED_ACTIONS").split("=")[-1]
        print(f"note: while held openbox allows {sorted(a.strip() for a in allowed.split(','))}")
        for what, added in before[:5]:
            state_message(session, watch, window, 1, *added)
            settle_on(session, window, area, f"{what} while held: back at once")

        for action, what in ((1, "undecorated"), (0, "decorated again")):
            word = f"decorate{action}"
            watch.mark(word)
            state_message(session, watch, window, action, "_OB_WM_STATE_UNDECORATED")
            wait_until(lambda: ["property", "client", "_NET_FRAME_EXTENTS"] in watch.since(word), 10,
                       f"openbox to change the frame extents ({what})")
            settle_on(session, window, area, f"{what}: the new frame on the work area")

        word = "minimise"
        watch.mark(word)
        session.run("xdotool", "windowminimize", window)
        wait_until(lambda: "_NET_WM_STATE_HIDDEN" in session.states(window), 10, "the window to be minimised")
        # Every request the hold makes goes through openbox before this one.
        state_message(session, watch, window, 1, "_NET_WM_STATE_SKIP_PAGER")
        check("_NET_WM_STATE_HIDDEN" in session.states(window), True, "a minimised window is left alone")
        session.run("xdotool", "windowactivate", window)
        settle_on(session, window, area, "restored: on the work area")
        stop_program(session, program, window)


def scale(args, factor):
    # A 1920x980 work area, then 979 rows for an odd height.
    with Session(args.dock, args.out, screen=(1920, 1080), dock_strut=100) as session:
        env = dict(session.env, QT_SCALE_FACTOR=factor)
        program = session.start([args.program], "fretboard.log", env)
        window = wait_until(lambda: next((w for w in session.run("xdotool", "search", "--onlyvisible", "--class",
                                                                  "fretboard").split() if session.name(w) == TITLE),
                                         None), 15, "the main window")
        calculate(session, window)
        settle_on(session, window, (0, 0, 1920, 980), f"scale {factor}: the frame on the work area")
        session.dock_command("strut 101")
        settle_on(session, window, (0, 0, 1920, 979), f"scale {factor}: an odd work-area height")
        session.run("xdotool", "windowsize", window, "700", "501")
        settle_on(session, window, (0, 0, 1920, 979), f"scale {factor}: a resize snaps back")
        stop_program(session, program, window)


def broken_work_area(args):
    with Session(args.dock, args.out) as session:
        program, window = start_program(session, args)
        calculate(session, window)
        settle_on(session, window, (0, 0, 1024, 568), "above the dock")
        # openbox's own arithmetic overflows on this strut: it publishes a
        # height of 2^31 + 768 and moves the window off the top of the screen.
        dock = session.run("xdotool", "search", "--name", "^e2e dock$").split()[0]

        def set_strut(bottom):
            for name, value in (("_NET_WM_STRUT_PARTIAL", f"0,0,0,{bottom},0,0,0,0,0,0,0,1023"),
                                ("_NET_WM_STRUT", f"0,0,0,{bottom}")):
                session.run("xprop", "-id", dock, "-f", name, "32c", "-set", name, value)
        set_strut(2147483648)
        wait_until(lambda: session.work_area() not in (None, (0, 0, 1024, 568)), 10, "openbox to publish a work area")
        print(f"with a strut of 2^31: openbox publishes {session.work_area()}, the frame is {session.frame(window)}")
        set_strut(0)
        wait_until(lambda: session.work_area() == (0, 0, 1024, 768), 10, "openbox to publish the whole screen")
        settle_on(session, window, (0, 0, 1024, 768), "the strut back to none: the whole screen, not left off it")
        stop_program(session, program, window)


def first_look(args):
    with Session(args.dock, args.out) as session:
        area = session.work_area()
        for start in ("normal", "maximised"):
            program, window = start_program(session, args, name=f"fretboard-{start}.log")
            watch = Watch(session, args.watch, window)
            if start == "maximised":
                state_message(session, watch, window, 1, "_NET_WM_STATE_MAXIMIZED_VERT",
                              "_NET_WM_STATE_MAXIMIZED_HORZ")
                wait_until(lambda: session.frame(window) == area, 10, "the window to be maximised")
                watch.settle("the window maximised")
            outer_before = session.frame(window)
            client = client_before = session.client_rect(window)
            watch.mark("enter")
            calculate(session, window)
            settle_on(session, window, area, f"{start} start: on the work area after Enter")
            final = session.client_rect(window)
            # The first paint at the final place ends the step.
            try:
                wait_until(lambda: first_paint_at(watch.since("enter", times=True), client, final) is not None, 10,
                           "the window painted on the work area")
            finally:
                events = watch.since("enter")
                print(f"note: {start} start, from {outer_before} to {area}: {len(events)} events after Enter:")
                timed = watch.since("enter", times=True)
                for time_us, line in timed:
                    print(f"    {(time_us - timed[0][0]) / 1000:7.2f} ms  " + " ".join(line))
            drawn_between, frames_between = [], []
            previous = None
            timed = watch.since("enter", times=True)
            for index, (time_us, line) in enumerate(timed):
                kind = line[:2]
                rect = tuple(int(n) for n in line[2:]) if line[0] in ("configure", "damage") else None
                if kind == ["configure", "client"]:
                    client = rect
                elif kind == ["damage", "client"] and client != final and previous != "configure":
                    # Damage right after a configure is the server carrying
                    # the window's contents along; anything else is drawing.
                    drawn_between.append(f"{rect} into the window at {client}")
                elif kind == ["configure", "frame"] and rect not in (outer_before, area):
                    following = next((t for t, l in timed[index + 1:] if l[:2] == ["configure", "frame"]), time_us)
                    frames_between.append((rect, following - time_us))
                previous = line[0]
            # What a user sees of the client: from where it was straight to
            # the work area, no size or place in between.
            clients_between = sorted({tuple(int(n) for n in line[2:]) for line in events
                                      if line[:2] == ["configure", "client"]} - {client_before, final})
            pressed = next(t for t, l in timed if l == ["key", "client"])
            placed_paint = first_paint_at(timed, client_before, final)
            print(f"note: {start} start: Enter to the paint on the work area: {(placed_paint - pressed) / 1000:.1f} ms")
            check(drawn_between, [], f"{start} start: nothing drawn into the window before it is on the work area")
            if start == "normal":
                check(clients_between, [], f"{start} start: the client goes to the work area in one step")
                check(frames_between, [], f"{start} start: the frame takes no other place in between")
            else:
                # Openbox puts a window it un-maximises back where it was
                # before, whatever comes next; here that place stands only
                # while openbox handles the hold's one batch of requests.
                print(f"note: {start} start: openbox's own steps in between, with the microseconds each stood: "
                      f"{frames_between}")
                check(any(rect == DESIGNED for rect, _ in frames_between), False,
                      f"{start} start: the window never drops to its designed place and size")
            stop_program(session, program, window)


def first_paint_at(timed, client, final):
    """When something was first drawn into the client at its final place
    (microseconds), or None; client is where it was before the events."""
    for time_us, line in timed:
        if line[:2] == ["configure", "client"]:
            client = tuple(int(n) for n in line[2:])
        elif line[:2] == ["damage", "client"] and client == final:
            return time_us
    return None


def silent_wm(args):
    grid = (DESIGNED[0] + 8, DESIGNED[1] + 22 + 25, 365, DESIGNED[3] - 22 - 25)
    modes = {"configures": ["--configure"], "refuses": [], "answers": ["--answer"]}
    for mode, flags in modes.items():
        with Session(None, os.path.join(args.out, mode), dock_strut=None,
                     window_manager=[args.silent_wm] + flags) as session:
            program, window = start_program(session, args)
            before = session.colours(session.screenshot("before.png"), grid)
            calculate(session, window)
            if mode == "refuses":
                # Where the window stays, the rows of the table show in it.
                def shown():
                    return session.colours(session.screenshot("after.png"), grid)
                session.watch(window).settle(f"{mode}: the table painted", kinds=PAINTS)
                after = shown()
                check(after > before + 8, True,
                      f"{mode}: the table painted where the window stays ({before} colours before, {after} after)")
            else:
                settle_on(session, window, (0, 0, 1024, 768), f"{mode}: on the work area after Enter")
                session.wm_command("workarea 0 0 1024 600")
                settle_on(session, window, (0, 0, 1024, 600), f"{mode}: the window follows a changed work area")
            if mode == "answers":
                # This window manager carries out a resize whatever the size
                # hints say: only the program can bring the window back.
                watch = Watch(session, args.watch, window)
                watch.mark("resize")
                session.run("xdotool", "windowsize", window, "400", "300")
                wait_until(lambda: any(line[:2] == ["configure", "client"] and line[4:] == ["400", "300"]
                                       for line in watch.since("resize")), 10, "the resize carried out")
                settle_on(session, window, (0, 0, 1024, 600), f"{mode}: a resize carried out snaps back")
                watch.mark("move")
                session.run("xdotool", "windowmove", window, "100", "80")
                settle_on(session, window, (0, 0, 1024, 600), f"{mode}: a move carried out snaps back")
            # Alt+F4 is a window manager's key; Alt+C is the window's own.
            session.key(window, "alt+c")
            program.wait(10)


def wm_requests(session):
    """How many configure requests of mapped windows the window manager has had."""
    session.wm.stdin.write("requests\n")
    session.wm.stdin.flush()
    words = session.wm.stdout.readline().split()
    if len(words) != 2 or words[0] != "requests":
        raise Failure(f"the window manager did not tell its requests: {words}")
    return int(words[1])


def cpu_ticks(process):
    """The user and system time a process has used, in clock ticks."""
    with open(f"/proc/{process.pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def requests_settled(session, what, quiet=2.0, seconds=30):
    """Waits until no configure request has come for `quiet` seconds, longer
    than the program waits for an answer; the count then."""
    count, since = wm_requests(session), time.monotonic()
    deadline = since + seconds
    while time.monotonic() - since < quiet:
        if time.monotonic() > deadline:
            raise Failure(f"{what}: requests still coming after {seconds} s ({count} so far)")
        time.sleep(0.1)
        now = wm_requests(session)
        if now != count:
            count, since = now, time.monotonic()
    return count


def own_moves(args):
    # Each answer puts the window somewhere else than asked and than the
    # answer before: a program that asked again whenever the window is not
    # where it belongs would ask for ever.
    with Session(None, args.out, dock_strut=None, window_manager=[args.silent_wm, "--moves"]) as session:
        program = session.start([args.program], "fretboard.log")
        window = wait_until(lambda: next((w for w in session.run("xdotool", "search", "--onlyvisible", "--class",
                                                                  "fretboard").split() if session.name(w) == TITLE),
                                         None), 15, "the main window")
        before = requests_settled(session, "before Enter")
        calculate(session, window)
        after = requests_settled(session, "after Enter")
        print(f"note: {after - before} configure requests after Enter, the frame at {session.frame(window)}")
        check(0 < after - before <= 64, True, f"the program asked a bounded number of times ({after - before})")
        ticks = cpu_ticks(program)
        time.sleep(3)
        used, later = cpu_ticks(program) - ticks, wm_requests(session)
        check((later - after, used <= 1), (0, True),
              f"then idle: no request and {used} clock ticks of CPU in 3 s")
        session.key(window, "alt+c")
        program.wait(10)


def configures_quiet(watch, word, quiet=1.0, seconds=10):
    """Waits until the window has had no ConfigureNotify since the mark for
    `quiet` seconds."""
    count, since = 0, time.monotonic()
    deadline = since + seconds
    while time.monotonic() - since < quiet:
        if time.monotonic() > deadline:
            raise Failure(f"the window still configured after {seconds} s ({count} times)")
        time.sleep(0.05)
        now = sum(line[0] == "configure" for line in watch.since(word))
        if now != count:
            count, since = now, time.monotonic()


def start_dock(session, args, strut):
    """The dock, on a window manager that announces nothing to wait for."""
    session.dock = subprocess.Popen([args.dock, str(strut)], env=session.env, stdin=subprocess.PIPE,
                                    stdout=subprocess.PIPE, text=True)
    session.processes.append(session.dock)
    if session.dock.stdout.readline().strip() != "ready":
        raise Failure("the dock did not start")
    try:
        wait_until(lambda: session.run("xdotool", "search", "--onlyvisible", "--name", "^e2e dock$"), 20,
                   "the dock mapped")
    except Failure:
        tree = session.run("xwininfo", "-root", "-tree")
        print(f"the dock's exit status {session.dock.poll()}, the window manager's {session.wm.poll()}; "
              f"the root's windows:\n{tree}")
        raise


def strut_alone(args):
    # The whole screen stays in _NET_WORKAREA: only the dock's own strut,
    # followed by its PropertyNotify, tells where the window belongs.
    with Session(None, args.out, dock_strut=None, window_manager=[args.silent_wm, "--answer"]) as session:
        start_dock(session, args, 200)
        program, window = start_program(session, args)
        calculate(session, window)
        settle_on(session, window, (0, 0, 1024, 568), "a strut of 200, the work area the whole screen: above the dock")
        session.dock_command("strut 100")
        settle_on(session, window, (0, 0, 1024, 668), "the strut 100 and the work area as it was: above the dock")
        session.dock_command("strut 300")
        settle_on(session, window, (0, 0, 1024, 468), "the strut 300: above the dock before the work area follows")
        # Already in place: the check waits for the window to be left alone.
        watch = Watch(session, args.watch, window)
        watch.mark("late")
        session.wm_command("workarea 0 0 1024 468")
        configures_quiet(watch, "late")
        settle_on(session, window, (0, 0, 1024, 468), "the work area following late: the window stays")
        session.key(window, "alt+c")
        program.wait(10)


def no_window_manager(args):
    """A bare X server, as a kiosk, a VNC session or xinit with only the
    program has: no window manager, no _NET_WORKAREA, no frame. The window
    is placed by its own configure requests on the screen, less the struts
    of a dock mapped later, and a resize or a move another client makes of
    it snaps back."""
    screen = (1024, 768)
    with Session(None, args.out, screen=screen, dock_strut=None, desktop=None) as session:
        program = session.start([args.program], "fretboard.log",
                                dict(session.env, QT_LOGGING_RULES="fretboard.hold=true"))
        # By _NET_WM_NAME: where the user's locale is not installed, Qt
        # writes WM_NAME's UTF-8 as Latin-1 (a bare Qt window too).
        window = wait_until(lambda: next((w for w in session.run("xdotool", "search", "--onlyvisible", "--class",
                                                                  "fretboard").split() if session.name(w) == TITLE),
                                         None), 15, "the main window")
        wait_until(lambda: session.client_rect(window) == DESIGNED, 10, "the designed place and size")
        check(session.client_rect(window), DESIGNED, "no window manager: the window where it was designed")

        def placed_on(area, what):
            try:
                wait_until(lambda: session.client_rect(window) == area, 10, what)
            except Failure:
                pass
            check(session.client_rect(window), area, what)
            states = session.xprop("-id", window, "_NET_WM_STATE").split("=", 1)[-1]
            check("MAXIMIZED" in states, False, f"{what}: no maximised state asked for that nobody carries out")

        session.run("xdotool", "windowfocus", "--sync", window)
        session.run("xdotool", "key", "--clearmodifiers", "Return")
        placed_on((0, 0) + screen, "no window manager, no dock: after Enter the whole screen")
        session.run("xdotool", "windowsize", window, "400", "300")
        placed_on((0, 0) + screen, "a resize by another client snaps back")
        session.run("xdotool", "windowmove", window, "100", "80")
        placed_on((0, 0) + screen, "a move by another client snaps back")
        dock = subprocess.Popen([args.dock, "100"], env=session.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                text=True)
        session.processes.append(dock)
        check(dock.stdout.readline().strip(), "ready", "a dock mapped")
        placed_on((0, 0, 1024, 668), "a dock's strut of 100 px: the screen less the strut")
        session.dock = dock
        session.dock_command("strut 150")
        placed_on((0, 0, 1024, 618), "the strut of 150 px")
        session.run("xdotool", "windowfocus", "--sync", window)
        session.run("xdotool", "key", "--clearmodifiers", "alt+c")
        program.wait(10)
        save_trace(args.out, "no window manager: Enter, a resize and a move by another client, a dock mapped, its strut")


def client_on(session, window, area, what):
    """Waits for the client rectangle on the area; checks it."""
    try:
        wait_until(lambda: session.client_rect(window) == area, 10, what)
    except Failure:
        pass
    check(session.client_rect(window), area, what)


def no_window_manager_lies(args):
    screen = (1024, 768)
    with Session(None, args.out, screen=screen, dock_strut=None, desktop=None) as session:
        session.window_manager = True  # frame(): no extents, no frame
        program = session.start([args.program], "fretboard.log", traced(session.env))
        window = wait_until(lambda: next((w for w in session.run("xdotool", "search", "--onlyvisible", "--class",
                                                                  "fretboard").split() if session.name(w) == TITLE),
                                         None), 15, "the main window")
        start_dock(session, args, 100)
        session.run("xdotool", "windowfocus", "--sync", window)
        session.run("xdotool", "key", "--clearmodifiers", "Return")
        area = (0, 0, 1024, 668)
        client_on(session, window, area, "after Enter: the screen less the dock's strut")
        wid = int(window, 0)
        for x, y in ((100, 100), (-30000, -30000)):
            session.dock_command(f"notify {wid} {x} {y} {area[2]} {area[3]}")
        # The lies are all read before the next requests reach the window.
        session.run("xdotool", "windowsize", window, "400", "300")
        client_on(session, window, area, "after synthetic ConfigureNotify events: a resize snaps back")
        session.run("xdotool", "windowmove", window, "100", "80")
        client_on(session, window, area, "a move snaps back")
        session.dock_command("strut 150")
        client_on(session, window, (0, 0, 1024, 618), "the dock's strut of 150 px is followed")
        session.run("xdotool", "windowfocus", "--sync", window)
        session.run("xdotool", "key", "--clearmodifiers", "alt+c")
        program.wait(10)
        # The X server carries out every request at once: a bound that ran
        # out waited for what a lie made the program expect.
        with open(os.path.join(args.out, "fretboard.log"), errors="replace") as log:
            lines = log.readlines()
        run = [i for i, line in enumerate(lines) if " started " in line][-1:]  # the log grows run after run
        expired = [line.strip() for line in lines[run[0] if run else 0:] if line.rstrip().endswith(" bound-expired")]
        check(expired, [], "no wait for an answer ran out")
        save_trace(args.out, "no window manager: Enter, synthetic ConfigureNotify events of another client's, a "
                   "resize, a move, a strut")


def manager_gone(args):
    with Session(args.dock, args.out) as session:
        program, window = start_program(session, args, traced(session.env))
        calculate(session, window)
        settle_on(session, window, (0, 0, 1024, 568), "openbox: on the work area")
        extents = session.xprop("-id", window, "_NET_FRAME_EXTENTS").split("=", 1)[-1].strip()
        session.wm.kill()
        session.wm.wait(10)
        wait_until(lambda: not session.supporting_wm_check(), 10, "openbox gone")
        print(f"note: openbox killed; it left _NET_FRAME_EXTENTS {extents} on the window")
        session.window_manager = True  # frame(): no frame
        client_on(session, window, (0, 0, 1024, 568), "openbox killed: no frame, the screen less the dock's strut")
        # What other window managers leave on the root when they quit:
        # fvwm3 a _NET_WORKAREA of its own margins, marco _GTK_WORKAREAS_D0.
        session.run("xprop", "-root", "-f", "_NET_WORKAREA", "32c", "-set", "_NET_WORKAREA", "0,0,904,568")
        session.run("xprop", "-root", "-f", "_GTK_WORKAREAS_D0", "32c", "-set", "_GTK_WORKAREAS_D0", "0,0,1024,668")
        session.dock_command("strut 300")
        client_on(session, window, (0, 0, 1024, 468),
                  "figures left on the root by a window manager gone count for nothing: the strut does")
        session.run("xdotool", "windowmove", window, "100", "80")
        client_on(session, window, (0, 0, 1024, 468), "a move snaps back")
        session.run("xdotool", "windowfocus", "--sync", window)
        session.run("xdotool", "key", "--clearmodifiers", "alt+c")
        program.wait(10)
        save_trace(args.out, "openbox killed while the window is held, a window manager's figures left on the root, "
                   "a strut changed")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=["two_monitors", "states", "first_look", "silent_wm", "broken_work_area",
                                         "own_moves", "strut_alone", "no_window_manager", "no_window_manager_lies",
                                         "manager_gone"] +
                        [f"scale_{f}" for f in ("1.5", "1.75", "2", "3")])
    parser.add_argument("--program", required=True)
    parser.add_argument("--dock", required=True)
    parser.add_argument("--watch", required=True)
    parser.add_argument("--silent-wm", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    use_watch(args.watch)
    if args.case.startswith("scale_"):
        run_checks(args.case, args.out, lambda: scale(args, args.case.split("_")[1]))
    else:
        run_checks(args.case, args.out, lambda: globals()[args.case](args))


if __name__ == "__main__":
    main()
