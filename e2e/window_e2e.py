#!/usr/bin/env python3
"""The program on a real X server: Xvfb, the openbox window manager, and a dock
that reserves a strut, so that the work area is smaller than the screen.

Starts the built program, calculates, and checks that the outer frame lands on
_NET_WORKAREA and is held there (a move, a resize, a drag of the caption and a
maximise snap back; a changed strut is followed), that a bad text brings a
modal message box captioned with the application title while the window keeps
its place, and that Alt+F4 ends the program with exit code 0. Saves
screenshots in the output folder.
"""

import argparse
import os
import subprocess
import sys
import time

from xsession import Failure, Session, expect_equal, print_logs, wait_until

SCREEN = (1024, 768)


def fixed_column_in_place(session, window, shot, what, rows):
    """The grid line right of the fixed column lies at its designed place:
    client x 8 (the grid) + 2 (its border) + 64 (the column), in the header
    row and the rows shown; left of it, the button face of the fixed cells."""
    x0, y0, _, _ = session.client_rect(window)
    face = session.pixel(shot, x0 + 8 + 2 + 1, y0 + 22 + 2 + 22)
    for y in (22 + 2 + 25 * row + 22 for row in range(rows + 1)):
        left, line = session.pixel(shot, x0 + 73, y0 + y), session.pixel(shot, x0 + 74, y0 + y)
        if left != face or line == face:
            raise Failure(f"{what}: at client y {y}, x 73 is {left} and x 74 is {line}; the fixed cells are {face}")
    print(f"ok: {what}: the fixed column ends at client x 74")


def held(session, window, what, seconds=10):
    area = session.work_area()
    try:
        wait_until(lambda: session.frame(window) == area, seconds, f"{what}: the frame back on {area}")
    except Failure as failure:
        state = session.xprop("-id", window, "_NET_WM_STATE").strip()
        raise Failure(f"{failure}; it is at {session.frame(window)}, {state}") from None
    # And it stays there once the window manager has settled.
    time.sleep(0.3)
    expect_equal(session.frame(window), area, what)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--dock", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    try:
        run_checks(args)
    except Failure:
        print_logs(args.out)
        raise


def run_checks(args):
    with Session(args.dock, args.out) as session:

        program = subprocess.Popen([args.program], env=session.env, stdout=subprocess.DEVNULL,
                                   stderr=open(os.path.join(args.out, "fretboard.log"), "w"))
        session.processes.append(program)
        window = session.main_window()
        wait_until(lambda: session.frame(window) == (192, 114, 669, 199), 10, "the designed place and outer size")
        expect_equal(session.frame(window), (192, 114, 669, 199), "outer frame at start")
        shot = session.screenshot("start.png")
        if session.colours(shot, (192, 114, 669, 199)) < 8:
            raise Failure("the window is not painted")

        fixed_column_in_place(session, window, shot, "at start", rows=0)

        session.key(window, "Return")
        held(session, window, "frame on the work area after Enter")
        session.screenshot("table.png")

        session.run("xdotool", "windowmove", window, "100", "80")
        held(session, window, "a move snaps back")
        session.run("xdotool", "windowsize", window, "400", "300")
        held(session, window, "a resize snaps back")

        x, y, w, _ = session.frame(window)
        grab = (x + w // 2, y + 8)
        session.run("xdotool", "mousemove", *map(str, grab), "mousedown", "1")
        for step in range(1, 6):
            session.run("xdotool", "mousemove", str(grab[0] + 20 * step), str(grab[1] + 15 * step))
            time.sleep(0.05)
        # Openbox honours the Motif hints without the move function: the
        # frame does not follow the pointer at all.
        expect_equal(session.frame(window), session.work_area(), "the frame during a drag of the caption")
        session.run("xdotool", "mouseup", "1")
        held(session, window, "a drag of the caption snaps back")
        allowed = session.xprop("-id", window, "_NET_WM_ALLOWED_ACTIONS")
        if any(action in allowed for action in ("_MOVE", "_RESIZE", "_MAXIMIZE")):
            raise Failure(f"the held window can still be moved, resized or maximised: {allowed}")

        session.dock_command(f"maximize {int(window, 0)}")
        held(session, window, "maximising keeps the work area")
        if "_NET_WM_STATE_MAXIMIZED" in session.xprop("-id", window, "_NET_WM_STATE"):
            raise Failure("the window stayed maximised")

        session.dock_command("strut 100")
        wait_until(lambda: session.work_area() == (0, 0, SCREEN[0], SCREEN[1] - 100), 20, "the new strut")
        held(session, window, "the window follows a changed work area")

        # A text that is not a whole number: Tab to the scale length box (which
        # selects its text), type over it, back to the button, press it.
        session.key(window, "Tab")
        session.run("xdotool", "type", "--delay", "20", "abc")
        session.run("xdotool", "key", "shift+Tab", "Return")
        box = wait_until(lambda: next((w for w in session.windows() if w != window), None), 10, "the message box")
        expect_equal(session.name(box), "fretboard", "message box caption")
        if "_NET_WM_STATE_MODAL" not in session.xprop("-id", box, "_NET_WM_STATE"):
            raise Failure("the message box is not modal")
        transient_for = session.xprop("-id", box, "WM_TRANSIENT_FOR").split("#")[-1].strip()
        if not transient_for.startswith("0x") or int(transient_for, 16) != int(window, 0):
            raise Failure(f"the message box is transient for {transient_for}, not for the window")
        session.screenshot("error.png")
        expect_equal(session.frame(window), session.work_area(), "the window keeps its place under the box")
        session.key(box, "Return")
        wait_until(lambda: box not in session.windows(), 5, "the message box to close")
        expect_equal(session.frame(window), session.work_area(), "the window keeps its place after the box")

        # Many frets, and a click in the distance column: nothing scrolls sideways.
        session.key(window, "Tab")
        session.run("xdotool", "type", "--delay", "20", "648")
        session.run("xdotool", "key", "Tab")
        session.run("xdotool", "type", "--delay", "20", "26")
        session.run("xdotool", "key", "shift+Tab", "shift+Tab", "Return")
        x0, y0, _, _ = session.client_rect(window)
        fourth = y0 + 22 + 2 + 25 * 4  # the top edge of fret 5's cells
        session.run("xdotool", "mousemove", str(x0 + 300), str(fourth + 12), "click", "1")
        # The clicked cell becomes the current one and shows it: a dotted
        # line along its top edge.
        shot = wait_until(lambda: (lambda path: path if session.colours(path, (x0 + 200, fourth, 10, 1)) > 1
                                   else None)(session.screenshot("many-frets.png")), 10,
                          "the clicked cell to show the focus")
        fixed_column_in_place(session, window, shot, "after a click with 26 frets", rows=8)

        # A text far too long for the screen: the box fits the work area, its
        # OK button within it, and offers no maximising or resizing.
        session.key(window, "Tab", "Tab", "Tab")  # from the grid round to the scale length box
        session.run("xdotool", "type", "--delay", "0", "12 " * 2000)
        session.run("xdotool", "key", "shift+Tab", "Return")
        box = wait_until(lambda: next((w for w in session.windows() if w != window), None), 20, "the long message box")
        left, top, width, height = session.frame(box)
        area = session.work_area()
        if not (left >= area[0] and top >= area[1] and left + width <= area[0] + area[2]
                and top + height <= area[1] + area[3]):
            raise Failure(f"the long message box {session.frame(box)} does not fit the work area {area}")
        print(f"ok: the long message box {session.frame(box)} fits the work area {area}")
        allowed = session.xprop("-id", box, "_NET_WM_ALLOWED_ACTIONS")
        if "MAXIMIZE" in allowed or "RESIZE" in allowed:
            raise Failure(f"the message box can be maximised or resized: {allowed}")
        session.screenshot("long-error.png")
        session.key(box, "Return")
        wait_until(lambda: box not in session.windows(), 5, "the long message box to close")

        session.key(window, "alt+F4")
        try:
            code = program.wait(10)
        except subprocess.TimeoutExpired:
            raise Failure("Alt+F4 did not end the program")
        expect_equal(code, 0, "exit code after Alt+F4")


if __name__ == "__main__":
    try:
        main()
    except Failure as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        sys.exit(1)
