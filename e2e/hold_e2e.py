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
  broken_work_area
                a dock's strut of 2^31, on which openbox's own arithmetic
                overflows, then none: the window ends on the whole screen.
  first_look    from the window before the first calculation, normal or
                maximised, to the window on the work area, nothing is drawn
                into the window and the frame takes no place in between
                (the X server's own record: ConfigureNotify and DAMAGE).

Every check is printed with what was measured; the run fails at its end if
any check failed.
"""

import argparse
import os

from xsession import PAINTS, Failure, Session, Watch, check, run_checks, use_watch, wait_until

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
        window = session.main_window()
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=["two_monitors", "states", "first_look", "silent_wm", "broken_work_area"] +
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
