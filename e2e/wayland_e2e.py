#!/usr/bin/env python3
"""The window under weston, the Wayland compositor, whose x11 backend shows
its 1280x800 output as a window on an Xvfb of the test's own:

  xwayland  the program on weston's Xwayland, which publishes neither
            _NET_WORKAREA nor _NET_FRAME_EXTENTS
  native    the program as a Wayland client (QT_QPA_PLATFORM=wayland)

and under sway, the tiling compositor, on its headless backend:

  sway_native
            the program as a Wayland client of sway, which refuses the
            maximised state: after Enter the table is on the output and the
            program quiet, asking nothing more

After Enter the whole table is on the output: every row of it, read from the
output's pixels; on Xwayland the whole window is inside the output as well.

The run fails at its end if any check failed.
"""

import argparse
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from desktop_e2e import ROWS, table_rows
from xsession import (DISPLAYS_VARIABLE, PAINTS, SETTLE, Failure, Session, Skipped, Watch, check, deadline_passed,
                      display_range, run_checks, scaled, stop_all, wait_until)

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


SWAY_CONFIG = """\
output HEADLESS-1 resolution {width}x{height}
xwayland disable
"""


def sway_native(args):
    """The program as a Wayland client of sway 1.7, a tiling compositor, on
    its headless backend: sway answers xdg_toplevel.set_maximized of its
    tiled window with a configure that is not maximised. After Enter the
    whole table is on the output, the program asks set_maximized at most a
    few times, and then it is quiet: no request and no CPU time while
    nothing happens. sway refuses to run as root: as root the compositor and
    the program run as the user nobody (setpriv)."""
    for tool in ("sway", "swaymsg", "wtype", "grim"):
        if not shutil.which(tool):
            raise Failure(f"{tool} is missing: the sway test needs it (debian/control names it)")
    as_user = []
    uid = gid = None
    if os.geteuid() == 0:
        if not shutil.which("setpriv"):
            raise Failure("setpriv is missing: as root, the sway test needs it to run sway as another user")
        uid, gid = 65534, 65534
        as_user = ["setpriv", f"--reuid={uid}", f"--regid={gid}", "--clear-groups"]
        if not os.access(args.program, os.X_OK) or any(
                not os.stat(d).st_mode & 0o001 for d in parents(os.path.dirname(os.path.abspath(args.program)))):
            raise Skipped(f"the user nobody cannot run {args.program}")
    os.makedirs(args.out, exist_ok=True)
    runtime = tempfile.mkdtemp(prefix="fretboard-sway-")
    processes = []
    try:
        if uid is not None:
            os.chown(runtime, uid, gid)
        os.chmod(runtime, 0o700)
        config = os.path.join(runtime, "config")
        with open(config, "w") as f:
            f.write(SWAY_CONFIG.format(width=OUTPUT[0], height=OUTPUT[1]))
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": runtime, "XDG_RUNTIME_DIR": runtime,
               "WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1", "WLR_RENDERER": "pixman",
               "LC_ALL": "C.UTF-8"}

        def start(command, log, extra=None):
            process = subprocess.Popen(as_user + command, env=dict(env, **(extra or {})), stdout=subprocess.DEVNULL,
                                       stderr=open(os.path.join(runtime, log), "w"))
            processes.append(process)
            return process

        sway = start(["sway", "-c", config], "sway.log")
        sockets = wait_until(lambda: sway.poll() is not None or
                             (glob.glob(os.path.join(runtime, "wayland-*[0-9]")) and
                              glob.glob(os.path.join(runtime, "sway-ipc.*.sock"))), 20, "sway's sockets")
        if sway.poll() is not None:
            raise Failure("sway did not start")
        env["WAYLAND_DISPLAY"] = os.path.basename(glob.glob(os.path.join(runtime, "wayland-*[0-9]"))[0])
        env["SWAYSOCK"] = glob.glob(os.path.join(runtime, "sway-ipc.*.sock"))[0]

        def run(*command):
            return subprocess.run(as_user + list(command), env=env, capture_output=True, text=True,
                                  timeout=20).stdout

        def window():
            found = []

            def walk(node):
                if node.get("name") == "Расчет грифа":
                    found.append(node)
                for child in node.get("nodes", []) + node.get("floating_nodes", []):
                    walk(child)
            try:
                walk(json.loads(run("swaymsg", "-t", "get_tree")))
            except ValueError:
                return None
            return found[0] if found else None

        program = start([os.path.abspath(args.program)], "fretboard.log",
                        {"QT_QPA_PLATFORM": "wayland", "WAYLAND_DEBUG": "1"})
        wait_until(window, 20, "the window in sway's tree")
        log = os.path.join(runtime, "fretboard.log")

        def asked():
            with open(log, errors="replace") as f:
                return sum(line.count("xdg_toplevel@") and line.count(".set_maximized(") for line in f)

        def rows():
            # Inside the window's own rectangle: sway's title bar above it
            # is a band of one colour too.
            node = window() or {}
            rect = node.get("rect", {})
            path = os.path.join(runtime, "output.png")
            run("grim", path)
            return table_rows(path, tuple(rect.get(k, 0) for k in ("x", "y", "width", "height")))

        def calculated():
            # sway gives a new window the keyboard once it has mapped it,
            # which nothing outside tells: Enter again until it is taken
            # (a second calculation is the same table).
            run("wtype", "-s", "300", "-P", "Return", "-s", "100", "-p", "Return")
            return rows() >= ROWS
        try:
            wait_until(calculated, 20, "the table on the output")
        except Failure:
            pass
        check(rows(), ROWS, "sway: whole rows of the table on the output (with the header)")
        node = window()
        print(f"note: sway keeps the window at {node and node.get('rect')}, "
              f"set_maximized asked {asked()} times by now")
        # Quiet: two seconds with no request and no CPU time.
        before, ticks = asked(), cpu_ticks(program.pid)
        time.sleep(2)
        check(asked() - before, 0, "sway, left alone: no set_maximized in two seconds")
        spent = cpu_ticks(program.pid) - ticks
        check(spent <= 5, True, f"sway, left alone: the program idles ({spent} CPU ticks in two seconds)")
        check(asked() <= 3, True, f"sway: set_maximized asked at most three times in all ({asked()})")
    finally:
        stop_all(processes)
        for name in ("sway.log", "fretboard.log", "output.png"):
            if os.path.exists(os.path.join(runtime, name)):
                shutil.copy(os.path.join(runtime, name), os.path.join(args.out, name))
        shutil.rmtree(runtime, ignore_errors=True)


def parents(folder):
    while True:
        yield folder
        parent = os.path.dirname(folder)
        if parent == folder:
            return
        folder = parent


def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=["xwayland", "native", "sway_native"])
    parser.add_argument("--program", required=True)
    parser.add_argument("--watch", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    if args.case == "sway_native":
        run_checks(args.case, args.out, lambda: sway_native(args))
    else:
        run_checks(args.case, args.out, lambda: weston_case(args, args.case))


if __name__ == "__main__":
    main()
