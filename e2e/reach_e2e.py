#!/usr/bin/python3
"""Every user reaches the whole window, on a real X server (Xvfb, openbox and,
for the accessibility interface, a session bus), one case a run:

  keyboard_1024x600, keyboard_1366x768_scale_2
                a screen lower than the grid (the second at QT_SCALE_FACTOR
                2). Read through the accessibility interface (AT-SPI), as a
                screen reader reads it. Before any calculation Tab into the
                grid, which shows no row, announces the table alone. After
                Enter with 100 frets the grid announces its new cells; Tab
                into the grid announces the table, then lands on its current
                cell as the table's active descendant (a screen reader reads
                the table's description first), the cell reading as its
                figure; Ctrl+End, Tab, Shift+Tab (also after the mouse wheel
                scrolled the rows away) and Ctrl+Home each land on a cell or
                control that lies within the part of the client area the
                window shows. A calculation of 24 frets then announces the
                cells that went, and no cell while the focus stays on the
                button.
  start_scale_2 the window before the first calculation at scale 2
                (QT_SCALE_FACTOR 2, and Xft.dpi 192) on screens of 1366 x
                768, 1280 x 1024 and 1920 x 1080, and at 2.5, 3, 4 and 5 on
                1366 x 768 and 1024 x 600: its frame within the screen to the
                device pixel, and at its designed place where it fits there.

Run by Debian's python3, which has the AT-SPI bindings (python3-gi,
gir1.2-atspi-2.0). Every check is printed with what was measured; the run
fails at its end if any check failed.
"""

import argparse
import math
import os
import shutil
import subprocess
import sys
import time

sys.dont_write_bytecode = True
from xsession import Failure, Session, check, run_checks, wait_until  # noqa: E402

TITLE = "Расчет грифа"
DEADLINE = 30  # seconds; only bounds how long a failure takes to show
DESIGNED = (192, 114, 669, 199)  # the outer frame at start, in logical pixels


def start_session_bus(session):
    """A session bus for the program and this test, behind which the
    accessibility bus starts on demand."""
    read, write = os.pipe()
    daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile", f"--print-address={write}"],
                              pass_fds=(write,), env=session.env, stdout=subprocess.DEVNULL,
                              stderr=open(os.path.join(session.out, "dbus.log"), "a"))
    session.processes.append(daemon)
    os.close(write)
    with os.fdopen(read) as pipe:
        address = pipe.readline().strip()
    if not address:
        raise Failure("the session bus did not start")
    session.env["DBUS_SESSION_BUS_ADDRESS"] = address
    # This process reads the accessibility bus of the same session.
    for name in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "HOME"):
        os.environ[name] = session.env[name]


class Reader:
    """The accessibility interface as a screen reader meets it: the events it
    is sent, in order, and the tree it can walk."""

    def __init__(self):
        try:
            import gi
            gi.require_version("Atspi", "2.0")
            from gi.repository import Atspi, GLib
        except (ImportError, ValueError) as error:
            raise Failure(f"the AT-SPI bindings are missing ({error}): the test needs python3-gi and "
                          "gir1.2-atspi-2.0 (debian/control names them, tools/deps installs them)") from None
        self.atspi, self.context = Atspi, GLib.MainContext.default()
        self.events = []
        self.listener = Atspi.EventListener.new(self.heard)
        # Qt 6.4's bridge sends a child's removal only to a listener of state
        # changes as well: a screen reader is one.
        for kind in ("focus:", "object:active-descendant-changed", "object:children-changed:add",
                     "object:children-changed:remove", "object:state-changed:focused"):
            self.listener.register(kind)

    def heard(self, event):
        try:
            # A screen reader moves to an active descendant as to the focus:
            # the descendant is what it reads.
            landing = event.type.startswith("object:active-descendant-changed")
            target = event.any_data if landing else event.source
            self.events.append((event.type, target.get_role_name(), target.get_name(), target))
        except Exception as error:  # an object gone by the time it is asked
            self.events.append((event.type, None, str(error), None))

    def pump(self):
        while self.context.pending():
            self.context.iteration(False)

    def wait(self, predicate, what):
        """Handles events until the predicate holds; its value, or None once
        the deadline has passed."""
        deadline = time.monotonic() + DEADLINE
        while True:
            self.pump()
            value = predicate()
            if value or time.monotonic() > deadline:
                if not value:
                    print(f"note: timed out waiting for {what}")
                return value
            time.sleep(0.02)

    def landings(self, since=0):
        """The focus events and active descendants from the index `since` on,
        each with its index: where a screen reader moves to, in order."""
        return [(i, e) for i, e in enumerate(self.events[since:], since)
                if e[0].startswith("focus") or e[0].startswith("object:active-descendant-changed")]

    def last_focus(self, since=0):
        """Where a screen reader is, from the index `since` on, or None."""
        landings = self.landings(since)
        return landings[-1][1] if landings else None

    def extents(self, node):
        rect = self.atspi.Component.get_extents(node, self.atspi.CoordType.SCREEN)
        return rect.x, rect.y, rect.width, rect.height

    def descendants(self, node):
        for index in range(node.get_child_count()):
            child = node.get_child_at_index(index)
            if child is not None:
                yield child
                yield from self.descendants(child)

    def window(self):
        desktop = self.atspi.get_desktop(0)
        for index in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(index)
            if app is not None and app.get_name() == "fretboard":
                for window in (app.get_child_at_index(i) for i in range(app.get_child_count())):
                    if window is not None and window.get_name() == TITLE:
                        return window
        return None


def inside(rect, area):
    x, y, w, h = rect
    ax, ay, aw, ah = area
    return w > 0 and h > 0 and ax <= x and ay <= y and x + w <= ax + aw and y + h <= ay + ah


def keyboard(args, screen, scale):
    if not shutil.which("dbus-daemon"):
        raise Failure("dbus-daemon is missing: the test needs a session bus (debian/control names it)")
    with Session(args.dock, args.out, screen=screen, dock_strut=None) as session:
        start_session_bus(session)
        reader = Reader()
        env = dict(session.env, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", LC_ALL="C.UTF-8", LANGUAGE="")
        if scale:
            env["QT_SCALE_FACTOR"] = scale
        program = session.start([args.program], "fretboard.log", env)
        xid = session.main_window()
        window = reader.wait(reader.window, "the window on the accessibility bus")
        if window is None:
            raise Failure("the window is not on the accessibility bus")
        table = next(n for n in reader.descendants(window) if n.get_role_name() == "table")
        # The client area holds the seven controls; its parent, the scroll
        # area's viewport, is the part of it that the window shows.
        client = next(n for n in reader.descendants(window) if n.get_child_count() == 7)
        viewport = client.get_parent()

        def shown():
            """The part of the client area in view, in screen pixels."""
            return reader.extents(viewport)

        rows = reader.atspi.Table.get_n_rows

        def lands_on(keys, role, name, what):
            marker = len(reader.events)
            session.key(xid, *keys)

            def landed():
                # Found by its figure; how it reads is checked on its own.
                last = reader.last_focus(marker)
                return last if last and last[1] == role and last[2].strip() == name else None
            focus = reader.wait(landed, what)
            last = reader.last_focus(marker)
            check(last[1:3] if last else None, (role, name), f"{what}: the focus lands on the {role} {name!r}")
            if focus:
                at = reader.extents(focus[3])
                check(inside(at, shown()), True, f"{what}: the {role} at {at} lies within the client area in view "
                                                 f"{shown()}")
            return marker

        def cells_landed(first, last):
            """The cells a screen reader was moved to between two indices."""
            return [e[1:3] for i, e in reader.landings(first) if i < last and e[1] == "table cell"]

        def type_text(text):
            session.run("xdotool", "type", "--delay", "20", text)

        # Before any calculation the grid shows no row: Tab into it
        # announces the table and no cell; Shift+Tab to the fret count box
        # marks the end of what came of it.
        entered = lands_on(["Tab", "Tab", "Tab"], "table", "Таблица ладов", "Tab into the grid before a calculation")
        left = lands_on(["shift+Tab"], "text", "количество ладов", "Shift+Tab to the fret count box")
        check(cells_landed(entered, left), [], "before a calculation the grid announces no cell, which it does not show")

        type_text("100")
        lands_on(["shift+Tab", "shift+Tab"], "push button", "Рассчитать", "Shift+Tab twice to the calculate button")
        session.key(xid, "Return")

        def announced(count):
            def done():
                added = [e for e in reader.events if e[0].startswith("object:children-changed:add") and e[1] == "table"]
                return added if rows(table) == count else None
            return done
        added = reader.wait(announced(100), "the new cells announced")
        check(bool(added), True, "after Enter the grid announces its new cells (children-changed)")
        check(rows(table), 100, "the grid has 100 rows")

        # The table first, then its current cell as its active descendant:
        # a focus of the cell's own, coming at once, makes Orca 43 drop the
        # table's focus (a more recent focus event of another object) and
        # read the cell with the table's name and size but no description.
        entered = lands_on(["Tab", "Tab", "Tab"], "table cell", "36.4", "Tab three times into the grid")
        order = [e[:2] for _, e in reader.landings(entered)][-2:]
        check(order, [("focus:", "table"), ("object:active-descendant-changed", "table cell")],
              "Tab into the grid: the table has the focus, then its current cell is its active descendant")
        lands_on(["ctrl+End"], "table cell", "646", "Ctrl+End")
        lands_on(["Tab"], "push button", "Close", "Tab to the close button")

        # The mouse wheel over the grid scrolls its rows away from the cell;
        # entered again, the grid brings the cell back into view.
        gx, gy, gw, gh = reader.extents(table)
        session.run("xdotool", "mousemove", str(gx + gw // 2), str(gy + gh // 2))
        session.run("xdotool", "click", "--repeat", "40", "--delay", "10", "4")
        lands_on(["shift+Tab"], "table cell", "646", "the mouse wheel up 40 times over the grid, Shift+Tab into it")

        # A calculation of fewer frets from the calculate button: the cells
        # that went are announced, and no cell takes the focus, which stays
        # on the button; Tab to the scale length box marks the end.
        lands_on(["shift+Tab"], "text", "количество ладов", "Shift+Tab to the fret count box")
        type_text("24")
        lands_on(["shift+Tab", "shift+Tab"], "push button", "Рассчитать", "Shift+Tab twice to the calculate button")
        marker = len(reader.events)
        session.key(xid, "Return")

        def removed():
            gone = [e for e in reader.events[marker:]
                    if e[0].startswith("object:children-changed:remove") and e[1] == "table"]
            return gone if rows(table) == 24 and len(gone) >= 2 * (100 - 24) else None
        gone = reader.wait(removed, "the cells that went announced")
        check(rows(table), 24, "the grid has 24 rows")
        left = lands_on(["Tab"], "text", "Длина мензуры", "Tab to the scale length box")
        gone = [e for e in reader.events[marker:left]
                if e[0].startswith("object:children-changed:remove") and e[1] == "table"]
        check(len(gone), 2 * (100 - 24), "24 frets after 100: the grid announces the cells that went "
                                         "(children-changed:remove)")
        check(cells_landed(marker, left), [], "a calculation moves no screen reader to a cell while the focus is on "
                                              "the calculate button")
        lands_on(["shift+Tab"], "push button", "Рассчитать", "Shift+Tab to the calculate button")

        # The rows that went took the current cell back to the last row.
        lands_on(["Tab", "Tab", "Tab"], "table cell", "486", "Tab three times into the grid")
        lands_on(["ctrl+Home"], "table cell", "36.4", "Ctrl+Home")
        lands_on(["ctrl+End"], "table cell", "486", "Ctrl+End")
        lands_on(["Tab"], "push button", "Close", "Tab to the close button")
        lands_on(["shift+Tab"], "table cell", "486", "Shift+Tab back into the grid")

        session.key(xid, "alt+c")
        try:
            check(program.wait(DEADLINE), 0, "Alt+C ends the program")
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end after Alt+C") from None


def start_scale_2(args):
    # The screen, how its scale is set, the frame expected at start in device
    # pixels, and the scale: at 2 the room for the frame is the work area
    # less a device pixel where the logical figure leaves it open; above 2,
    # a logical pixel in from each edge, where Qt's rounding of the frame's
    # margins to logical pixels would put the frame past it.
    cases = [
        ((1366, 768), "QT_SCALE_FACTOR=2", {"QT_SCALE_FACTOR": "2"}, False, (26, 228, 1338, 398), 2),
        ((1366, 768), "Xft.dpi 192", {}, True, (26, 228, 1338, 398), 2),
        ((1280, 1024), "QT_SCALE_FACTOR=2", {"QT_SCALE_FACTOR": "2"}, False, (0, 228, 1278, 398), 2),
        ((1920, 1080), "QT_SCALE_FACTOR=2", {"QT_SCALE_FACTOR": "2"}, False, tuple(2 * n for n in DESIGNED), 2),
        ((1366, 768), "Xft.dpi 192 and QT_SCALE_FACTOR=2", {"QT_SCALE_FACTOR": "2"}, True, (4, 4, 1360, 760), 4),
        ((1024, 600), "QT_SCALE_FACTOR=3", {"QT_SCALE_FACTOR": "3"}, False, (3, 3, 1017, 594), 3),
        ((1024, 600), "QT_SCALE_FACTOR=5", {"QT_SCALE_FACTOR": "5"}, False, (5, 5, 1015, 590), 5),
        ((1024, 600), "QT_SCALE_FACTOR=2.5", {"QT_SCALE_FACTOR": "2.5"}, False, (2, 98, 1018, 498), 2.5),
    ]
    for screen, how, variables, xft_dpi, expected, scale in cases:
        what = f"{screen[0]}x{screen[1]} at {how}"
        out = os.path.join(args.out, what.replace(" ", "_").replace("=", "_"))
        with Session(args.dock, out, screen=screen, dock_strut=None) as session:
            if xft_dpi:
                if not shutil.which("xrdb"):
                    raise Failure("xrdb is missing: the test needs it (x11-xserver-utils, which debian/control names)")
                resources = os.path.join(out, "resources")
                with open(resources, "w") as f:
                    f.write("Xft.dpi: 192\n")
                session.run("xrdb", "-merge", resources)
            program = session.start([args.program], "fretboard.log", dict(session.env, **variables))
            window = session.main_window()
            # Qt turns the frame's outer size into a client size in logical
            # pixels, and openbox's frame is an odd number of device pixels:
            # the frame can come out up to a logical pixel in from each edge.
            slack = max(2, math.ceil(scale))

            def near():
                frame = session.frame(window)
                return frame and all(abs(a - b) <= slack for a, b in zip(frame, expected))
            try:
                wait_until(near, 10, f"{what}: the frame at {expected}")
            except Failure:
                pass
            frame = session.frame(window)
            check(frame is not None and inside(frame, (0, 0) + screen), True,
                  f"{what}: the frame at start {frame} lies within the screen")
            check(bool(near()), True, f"{what}: the frame at start {frame} is {expected} to {slack} device pixels")
            session.key(window, "alt+c")
            program.wait(DEADLINE)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=["keyboard_1024x600", "keyboard_1366x768_scale_2", "start_scale_2"])
    parser.add_argument("--program", required=True)
    parser.add_argument("--dock", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    cases = {
        "keyboard_1024x600": lambda: keyboard(args, (1024, 600), None),
        "keyboard_1366x768_scale_2": lambda: keyboard(args, (1366, 768), "2"),
        "start_scale_2": lambda: start_scale_2(args),
    }
    run_checks(args.case, args.out, cases[args.case])


if __name__ == "__main__":
    main()
