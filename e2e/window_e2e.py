#!/usr/bin/env python3
"""The program on a real X server: Xvfb, the openbox window manager, and a dock
that reserves a strut, so that the work area is smaller than the screen.

Starts the built program, calculates, and checks that the outer frame lands on
_NET_WORKAREA and is held there (a move, a resize, a drag of the caption and a
maximise snap back; a changed strut is followed), that a bad text brings a
modal message box captioned with the application title while the window keeps
its place, and that Alt+F4 ends the program with exit code 0. Saves
screenshots in the output folder. It waits on the X server's events (the
xwatch helper reports them), never for a time: a deadline only bounds how long
a failure takes to show.
"""

import argparse
import os
import subprocess
import sys

sys.dont_write_bytecode = True
from xsession import PAINTS, Failure, Session, Watch, expect_equal, print_logs, wait_until  # noqa: E402

SCREEN = (1024, 768)
DEADLINE = 60  # seconds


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


def rects(events, kind):
    """The rectangles of the configure events of the client or its frame."""
    return [tuple(int(n) for n in line[2:]) for line in events if line[:2] == ["configure", kind]]


def held(session, watch, window, what):
    """Once openbox and the program are quiet about the window (nothing that
    openbox handles after the program's last request, nor for a settle
    period, moves it), the frame is on the work area, and the client, once
    it had reached its place there, left it for no other since the last
    such check."""
    since = getattr(watch, "held_from", 0)
    watch.settle(what)
    area = session.work_area()
    if session.frame(window) != area:
        state = session.xprop("-id", window, "_NET_WM_STATE").strip()
        raise Failure(f"{what}: the frame at rest at {session.frame(window)}, not on {area}; {state}")
    placed = session.client_rect(window)
    with watch.condition:
        watch.held_from = len(watch.lines)
        moves = rects(watch.lines[since:watch.held_from], "client")
    reached = moves.index(placed) if placed in moves else len(moves)
    elsewhere = [rect for rect in moves[reached:] if rect != placed]
    if elsewhere:
        raise Failure(f"{what}: the client left {placed} again for {elsewhere}")
    expect_equal(session.frame(window), area, what)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--dock", required=True)
    parser.add_argument("--watch", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    for old in os.listdir(args.out):
        if old.endswith(".record"):
            os.remove(os.path.join(args.out, old))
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
        watch = Watch(session, args.watch, window)
        wait_until(lambda: session.frame(window) == (192, 114, 669, 199), DEADLINE, "the designed place and outer size")
        watch.settle("the window at its designed place, drawn", kinds=PAINTS)
        expect_equal(session.frame(window), (192, 114, 669, 199), "outer frame at start")
        shot = session.screenshot("start.png")
        if session.colours(shot, (192, 114, 669, 199)) < 8:
            raise Failure("the window is not painted")

        fixed_column_in_place(session, window, shot, "at start", rows=0)

        session.key(window, "Return")
        held(session, watch, window, "frame on the work area after Enter")
        session.screenshot("table.png")

        session.run("xdotool", "windowmove", window, "100", "80")
        held(session, watch, window, "a move snaps back")
        session.run("xdotool", "windowsize", window, "400", "300")
        held(session, watch, window, "a resize snaps back")

        x, y, w, _ = session.frame(window)
        grab = (x + w // 2, y + 8)
        word = "drag"
        watch.mark(word)
        steps = [part for step in range(1, 6) for part in ("mousemove", str(grab[0] + 20 * step), str(grab[1] + 15 * step))]
        session.run("xdotool", "mousemove", *map(str, grab), "mousedown", "1", *steps)
        # Openbox honours the Motif hints without the move function: once it
        # has handled the motions, the frame has not followed the pointer at all.
        watch.settle("a drag of the caption, the button held")
        expect_equal(rects(watch.since(word), "frame"), [], "the frame's moves during a drag of the caption")
        expect_equal(session.frame(window), session.work_area(), "the frame during a drag of the caption")
        session.run("xdotool", "mouseup", "1")
        held(session, watch, window, "a drag of the caption snaps back")
        allowed = session.xprop("-id", window, "_NET_WM_ALLOWED_ACTIONS")
        if any(action in allowed for action in ("_MOVE", "_RESIZE", "_MAXIMIZE")):
            raise Failure(f"the held window can still be moved, resized or maximised: {allowed}")

        session.dock_command(f"maximize {int(window, 0)}")
        held(session, watch, window, "maximising keeps the work area")
        if "_NET_WM_STATE_MAXIMIZED" in session.xprop("-id", window, "_NET_WM_STATE"):
            raise Failure("the window stayed maximised")

        session.dock_command("strut 100")
        wait_until(lambda: session.work_area() == (0, 0, SCREEN[0], SCREEN[1] - 100), DEADLINE, "the new strut")
        held(session, watch, window, "the window follows a changed work area")

        # A text that is not a whole number: Tab to the scale length box (which
        # selects its text), type over it, back to the button, press it.
        session.key(window, "Tab")
        session.run("xdotool", "type", "--delay", "20", "abc")
        session.run("xdotool", "key", "shift+Tab", "Return")
        box = wait_until(lambda: next((w for w in session.windows() if w != window), None), DEADLINE, "the message box")
        expect_equal(session.name(box), "fretboard", "message box caption")
        if "_NET_WM_STATE_MODAL" not in session.xprop("-id", box, "_NET_WM_STATE"):
            raise Failure("the message box is not modal")
        transient_for = session.xprop("-id", box, "WM_TRANSIENT_FOR").split("#")[-1].strip()
        if not transient_for.startswith("0x") or int(transient_for, 16) != int(window, 0):
            raise Failure(f"the message box is transient for {transient_for}, not for the window")
        session.screenshot("error.png")
        held(session, watch, window, "the window keeps its place under the box")
        session.key(box, "Return")
        wait_until(lambda: box not in session.windows(), DEADLINE, "the message box to close")
        held(session, watch, window, "the window keeps its place after the box")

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
        watch.settle("a click in the distance column, drawn", kinds=PAINTS)
        shot = session.screenshot("many-frets.png")
        if session.colours(shot, (x0 + 200, fourth, 10, 1)) <= 1:
            raise Failure("the clicked cell shows no focus (no dotted line along its top edge)")
        fixed_column_in_place(session, window, shot, "after a click with 26 frets", rows=8)

        # A text far too long for the screen: the box fits the work area, its
        # OK button within it, and offers no maximising or resizing.
        session.key(window, "Tab", "Tab", "Tab")  # from the grid round to the scale length box
        session.run("xdotool", "type", "--delay", "0", "12 " * 2000)
        session.run("xdotool", "key", "shift+Tab", "Return")
        box = wait_until(lambda: next((w for w in session.windows() if w != window), None), DEADLINE,
                         "the long message box")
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
        wait_until(lambda: box not in session.windows(), DEADLINE, "the long message box to close")

        session.key(window, "alt+F4")
        try:
            code = program.wait(DEADLINE)
        except subprocess.TimeoutExpired:
            raise Failure("Alt+F4 did not end the program")
        expect_equal(code, 0, "exit code after Alt+F4")


if __name__ == "__main__":
    try:
        main()
    except Failure as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        sys.exit(1)
