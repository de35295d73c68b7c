#!/usr/bin/env python3
"""The window's start-up and calculations against bare Qt windows, every figure
a ratio measured interleaved in one X session (Xvfb 1024x768, openbox unless
--desktop names another window manager of the end-to-end tests, a dock with a
200 px strut at the bottom):

    cmake --build build-dev --target window_timings
    (or: bench/window_timings.py --program build-dev/mainwindow/fretboard
         --bare build-dev/bench/window_bench --driver build-dev/bench/window_driver
         --round-trips build-dev/bench/libround_trips.so --dock build-dev/e2e/e2e_dock)

Every time is taken the same way, from outside, by window_driver on the X
server's events (see its header), for the program and for window_bench, a bare
Qt window with the same controls that calculates with plain Qt calls (the
floor):

- start-up: from the fork of the process to its first top-level window drawn
  whole (DAMAGE rectangles covering it); the process is killed then, and its
  peak resident set is the kernel's (wait4's ru_maxrss);
- X round trips before the first paint: libround_trips.so, preloaded, counts
  the replies waited for up to the first image put (see its header); the
  replies are the same from run to run, how many of them found the reply
  not yet read depends on when Qt's event reader thread ran;
- bare is also the floor of the calculations;
- the first calculation: from the XTEST press of Enter on the focused
  calculate button to the table's distance cells drawn with the frame on the
  work area (as far as the window shows them: the last rows lie below its
  edge); later calculations the same, after typing a new scale length.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
sys.dont_write_bytecode = True  # no __pycache__ in e2e/
from xsession import WINDOW_MANAGERS, Session  # noqa: E402


class SessionBus:
    """A D-Bus session bus, as a desktop session has one: without it Qt
    would have dbus-launch start one at each start."""

    def __init__(self, session):
        self.session = session

    def __enter__(self):
        self.daemon = None
        if not shutil.which("dbus-daemon"):
            print("(no dbus-daemon: the windows run without a session bus)")
            return self
        self.daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.session.env["DBUS_SESSION_BUS_ADDRESS"] = self.daemon.stdout.readline().strip()
        return self

    def __exit__(self, *exc):
        if self.daemon:
            self.daemon.terminate()
            self.daemon.wait(10)
        return False


def driver(session, args, *command, env=None):
    output = subprocess.run([args.driver, *command], env=env or session.env, capture_output=True, text=True,
                            timeout=120)
    if output.returncode != 0:
        raise RuntimeError(f"{command}: {output.stderr.strip()}")
    return [line.split() for line in output.stdout.splitlines()]


def startup(session, args, program):
    (fields,) = driver(session, args, "startup", *program)
    return float(fields[1]), int(fields[3])


def round_trips(session, args, program, out):
    path = os.path.join(out, "round-trips.txt")
    if os.path.exists(path):
        os.remove(path)
    driver(session, args, "startup", *program,
           env=dict(session.env, WINDOW_DRIVER_PRELOAD=args.round_trips, FRETBOARD_ROUND_TRIPS=path))
    with open(path) as f:
        words = f.read().split()
    return {words[i]: int(words[i + 1]) for i in range(0, len(words), 2)}


def calculations(session, args, program, rounds):
    lines = driver(session, args, "calculate", str(rounds), *program)
    return [(float(f[1]), float(f[2]), int(f[3])) for f in lines]


def spread(values, unit="ms"):
    return (f"median {statistics.median(values):7.2f} {unit}, min {min(values):7.2f}, max {max(values):7.2f} "
            f"({len(values)} runs)")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--other", help="another build of the program, measured beside it (before and after)")
    parser.add_argument("--bare", required=True)
    parser.add_argument("--driver", required=True)
    parser.add_argument("--round-trips", required=True)
    parser.add_argument("--dock", required=True)
    parser.add_argument("--desktop", default="openbox", choices=sorted(WINDOW_MANAGERS),
                        help="the window manager of the session")
    parser.add_argument("--runs", type=int, default=21, help="start-up runs of each window")
    parser.add_argument("--calculation-runs", type=int, default=10, help="program starts for the calculations")
    parser.add_argument("--later", type=int, default=10, help="later calculations in each run")
    args = parser.parse_args()

    programs = {"program": [args.program]}
    if args.other:
        programs["other"] = [args.other]
    programs["bare"] = [args.bare]
    measured = [name for name in programs if name != "bare"]
    out = tempfile.mkdtemp(prefix="fretboard-bench-")

    def ratios(values, floor="bare"):
        for name in measured:
            print(f"  ratio {name} / {floor}: {statistics.median(values[name]) / statistics.median(values['bare']):.3f}"
                  f" of the medians, {min(values[name]) / min(values['bare']):.3f} of the minima")

    def interleaved(run):
        # Turn about, so that none always follows another.
        order = list(programs)
        shift = run % len(order)
        return order[shift:] + order[:shift]

    with Session(args.dock, out, desktop=args.desktop) as session, SessionBus(session):
        for command in programs.values():  # warm the caches once
            startup(session, args, command)

        times = {name: [] for name in programs}
        rss = {name: [] for name in programs}
        for run in range(args.runs):
            for name in interleaved(run):
                ms, kib = startup(session, args, programs[name])
                times[name].append(ms)
                rss[name].append(kib)
        print("Start-up, fork to the first window drawn whole:")
        for name in programs:
            print(f"  {name:8} {spread(times[name])}")
        ratios(times)
        print("Peak resident set at the first paint:")
        for name in programs:
            print(f"  {name:8} median {statistics.median(rss[name]) / 1024:.2f} MiB")
        for name in measured:
            print(f"  {name} - bare: {(statistics.median(rss[name]) - statistics.median(rss['bare'])) / 1024:+.2f} MiB")

        print("X round trips before the first paint (replies waited for / of them blocking / connections), "
              "medians of 5 runs:")
        counts = {}
        for name, command in programs.items():
            runs = [round_trips(session, args, command, out) for _ in range(5)]
            counts[name] = {key: statistics.median(run[key] for run in runs) for key in runs[0]}
        for name, count in counts.items():
            print(f"  {name:8} {count['waits']:4g} / {count['blocking']:4g} / {count['connections']:g}")
        for name in measured:
            print(f"  {name} - bare: {counts[name]['waits'] - counts['bare']['waits']:+g} replies, "
                  f"{counts[name]['blocking'] - counts['bare']['blocking']:+g} blocking, "
                  f"{counts[name]['connections'] - counts['bare']['connections']:+g} connections")

        first = {name: [] for name in programs}
        first_paint = {name: [] for name in programs}
        drawings = {name: [] for name in programs}
        later = {name: [] for name in programs}
        for run in range(args.calculation_runs):
            for name in interleaved(run):
                rounds = calculations(session, args, programs[name], 1 + args.later)
                first[name].append(rounds[0][0])
                first_paint[name].append(rounds[0][1])
                drawings[name].append(rounds[0][2])
                later[name] += [r[0] for r in rounds[1:]]
        print("First calculation, Enter (XTEST) to the distance cells drawn with the frame on the work area:")
        for name in programs:
            print(f"  {name:8} {spread(first[name])}")
            print(f"  {'':8} first drawing after Enter: {spread(first_paint[name])}; "
                  f"drawings until the table: {sorted(set(drawings[name]))}")
        ratios(first, "floor")
        print("Later calculations, after typing a new scale length:")
        for name in programs:
            print(f"  {name:8} {spread(later[name])}")
        ratios(later, "floor")

if __name__ == "__main__":
    main()
