#!/usr/bin/env python3
"""The window under weston, the Wayland compositor, whose x11 backend shows
its 1280x800 output as a window on an Xvfb of the test's own:

  xwayland  the program on weston's Xwayland, which publishes neither
            _NET_WORKAREA nor _NET_FRAME_EXTENTS
  native    the program as a Wayland client (QT_QPA_PLATFORM=wayland)

After Enter the whole table is on the output: every row of it, read from the
output's pixels; on Xwayland the whole window is inside the output as well.

The run fails at its end if any check failed.
"""

import argparse
import os
import re
import subprocess
import time

from desktop_e2e import ROWS, table_rows
from xsession import (DISPLAYS_VARIABLE, PAINTS, SETTLE, Failure, Session, Watch, check, deadline_passed,
                      display_range, run_checks, scaled, wait_until)

OUTPUT = (1280, 800)


def weston_case(args, mode):
    with Session(None, args.out, screen=OUTPUT, dock_strut=None, desktop=None) as session:
        for tool in ("weston", "Xwayland"):
            if not subprocess.run(["which", tool], capture_output=True).stdout:
                raise Failure(f"{tool} is missing: the Wayland tests need it (debian/control names it)")
        log = os.path.join(args.out, "weston.log")
        socket = "fretboard-weston"
        command = ["weston", "--backend=x11-backend.so", f"--width={OUTPUT[0]}", f"--height={OUTPUT[1]}",
                   "--use-pixman", f"--socket={socket}", f"--log={log}"] + (["--xwayland"] if mode == "xwayland" else [])
        if os.path.exists(log):
            os.remove(log)
        if mode == "xwayland":
            # Weston's Xwayland takes the first free display from 0 up.
            command = session.confined(command)
        weston = session.start(command, "weston.stderr.log")
        runtime = session.env["XDG_RUNTIME_DIR"]
        found = wait_until(lambda: weston.poll() is not None or
                           re.search(r'^\s+(0x[0-9a-f]+) "Weston Compositor', session.run("xwininfo", "-root", "-children"),
                                     re.M), 20, "weston's output window")
        if weston.poll() is not None:
            raise Failure("weston did not start")
        output = found.group(1)
        wait_until(lambda: os.path.exists(os.path.join(runtime, socket)), 20, "weston's socket")
        env = {k: v for k, v in session.env.items() if k not in ("DISPLAY", "QT_QPA_PLATFORM")}
        if mode == "xwayland":
            display = wait_until(lambda: os.path.exists(log) and
                                 re.search(r"xserver listening on display (:\d+)", open(log).read()), 20,
                                 "weston's Xwayland")
            numbers = display_range()
            if numbers is not None and int(display.group(1)[1:]) not in numbers:
                raise Failure(f"weston's Xwayland is on display {display.group(1)}, outside "
                              f"{DISPLAYS_VARIABLE}={os.environ[DISPLAYS_VARIABLE]}")
            print(f"note: weston's Xwayland on display {display.group(1)}")
            env.update(DISPLAY=display.group(1), QT_QPA_PLATFORM="xcb")
        else:
            env.update(WAYLAND_DISPLAY=socket, QT_QPA_PLATFORM="wayland")
        rect = session.client_rect(output)
        # Weston's own look first (its background and panel), once it is
        # done drawing them: the record of its output window on this X server.
        output_watch = Watch(session, args.watch, output, pings=False)
        wait_until(lambda: session.colours(session.screenshot("empty.png"), rect) > 16, 20, "weston's background")
        output_watch.settle("weston's background and panel", kinds=PAINTS)
        empty = session.colours(session.screenshot("empty.png"), rect)
        # Weston has the keyboard before the program starts, as in a session:
        # it gives it to the new window once it has shown it.
        session.run("xdotool", "windowfocus", "--sync", output)
        program = session.start([args.program], "fretboard.log", env)

        def rows():
            return table_rows(session.screenshot("output.png"), rect)

        # The program's first look: its window drawn on the output.
        wait_until(lambda: abs(session.colours(session.screenshot("start.png"), rect) - empty) > 16, 20,
                   "the window on the output")
        output_watch.settle("the window drawn on the output", kinds=PAINTS)
        if mode == "xwayland":
            # The X server's record of the window on Xwayland from now on:
            # whether the keys reach it, when it is drawn.
            x_session = Session(None, args.out)
            x_session.env = env
            window = wait_until(lambda: x_session.run("xdotool", "search", "--onlyvisible", "--class",
                                                      "fretboard").split(), 10, "the window on Xwayland")[0]
            watch = Watch(x_session, args.watch, window)

        def calculated():
            # Weston gives a new window the keyboard once it has shown it,
            # which nothing outside tells: Enter again until it is taken
            # (a second calculation is the same table).
            session.run("xdotool", "key", "--clearmodifiers", "Return")
            return rows() >= ROWS
        try:
            wait_until(calculated, 10, "the table on the output")
        except Failure:
            pass
        if mode == "xwayland":
            # Once weston and the program are quiet about the window, the
            # output is read until it shows what the window itself holds.
            watch.settle(f"{mode}: the window after Enter", kinds=PAINTS)
            keys = sum(1 for line in watch.lines if line[0] == "key")
            own = table_rows(x_session.window_image(window, "window.png"), (0, 0) + x_session.client_rect(window)[2:])
            started, extended = time.monotonic(), [False]
            while True:
                shown = rows()
                if shown == own or deadline_passed(started, 10, extended):
                    break
                time.sleep(0.2)
            print(f"note: {mode}: {keys} key presses reached the window; its own pixels hold {own} whole rows, "
                  f"the output shows {shown}")
        else:
            # What the output shows once it no longer changes: two readings
            # a settle period apart that agree (a Wayland client's drawing
            # is in no X server's record).
            shown, started, extended = rows(), time.monotonic(), [False]
            while True:
                time.sleep(scaled(SETTLE))
                again = rows()
                if again == shown or deadline_passed(started, 10, extended):
                    break
                shown = again
            shown = again
        check(shown, ROWS, f"{mode}: whole rows of the table on weston's output (with the header)")
        if mode == "xwayland":
            x, y, width, height = x_session.client_rect(window)
            check((x >= 0 and y >= 0 and x + width <= OUTPUT[0] and y + height <= OUTPUT[1]), True,
                  f"{mode}: the window ({width}x{height} at {x},{y}) inside the output")
        program.terminate()
        program.wait(10)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=["xwayland", "native"])
    parser.add_argument("--program", required=True)
    parser.add_argument("--watch", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    run_checks(args.case, args.out, lambda: weston_case(args, args.case))


if __name__ == "__main__":
    main()
