#!/usr/bin/env python3
"""The window's start-up and calculations against a bare Qt window, every
figure a ratio measured interleaved in one X session for each window manager
(Xvfb 1024x768, openbox and xfwm4 unless --desktops names others of the
end-to-end tests, a dock that reserves a strut at the bottom):

    cmake --build build --target window_timings
    (or: bench/window_timings.py --program build/mainwindow/fretboard
         --bare build/bench/window_bench --driver build/bench/window_driver
         --round-trips build/bench/libround_trips.so --dock build/e2e/e2e_dock)

Every time is taken the same way, from outside, by window_driver on the X
server's events (see its header), for the program and for window_bench, a bare
Qt window with the same controls in the same scroll area that calculates with
plain Qt calls (the floor):

- start-up: from the fork of the process to its first top-level window drawn
  whole (DAMAGE rectangles covering it), and the CPU time the process has
  used then; the process is killed then, and its peak resident set is the
  kernel's (wait4's ru_maxrss);
- X round trips before the first paint: libround_trips.so, preloaded, counts
  the replies waited for up to the first image put (see its header); the
  replies are the same from run to run, how many of them found the reply
  not yet read depends on when Qt's event reader thread ran;
- the first calculation, on each work area (the dock's strut set in turn: the
  window shows its own scroll bar where the client area is less than 652
  pixels high): from the XTEST press of Enter on the focused calculate button
  to the table's distance cells drawn at a geometry whose frame is the work
  area (as far as the window shows them); the driver refuses any other,
  and gives up 30 s after Enter saying where the window stood;
- later calculations the same, after typing a new scale length;
- for each calculation also the program's CPU time (its main thread and all
  its threads, to the end of a quiet spell after the table), and what came
  after the table: drawings, ConfigureNotify and PropertyNotify events of the
  window (what the window still asks of the window manager);
- the instructions run up to the first paint and in the first calculation,
  counted once by valgrind's callgrind where it is installed: on a loaded
  machine the steadiest figure of the CPU's share.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
sys.dont_write_bytecode = True  # no __pycache__ in e2e/
from xsession import WINDOW_MANAGERS, Session, wait_until  # noqa: E402

# The grid reaches down to y 652 of the client area: a lower one scrolls.
GRID_BOTTOM = 652


class SessionBus:
    """A D-Bus session bus, as a desktop session has one: without it Qt
    would have dbus-launch start one at each start. A window manager that
    wants one has it already."""

    def __init__(self, session):
        self.session = session

    def __enter__(self):
        self.daemon = None
        if "DBUS_SESSION_BUS_ADDRESS" in self.session.env:
            return self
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
    return float(fields[1]), int(fields[3]), float(fields[6])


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
    """One dict for each round of one start of the program."""
    found = []
    for f in driver(session, args, "calculate", str(rounds), *program):
        found.append({"ms": float(f[1]), "first": float(f[2]), "drawings": int(f[3]), "frame": f[5],
                      "client height": int(f[7].split("+")[0].split("x")[1]),
                      "after": (int(f[9]), int(f[10]), int(f[11])), "quiet": float(f[13]),
                      "cpu": float(f[15]), "cpu all": float(f[16])})
    return found


def instructions(session, args, program, out, calculation=False):
    """Instructions the program runs (callgrind) up to its first paint, or in
    its first calculation: a figure that the machine's load leaves alone."""
    dump = os.path.join(out, "callgrind.out")
    for name in os.listdir(out):
        if name.startswith("callgrind.out"):
            os.remove(os.path.join(out, name))
    valgrind = ["valgrind", "--tool=callgrind", f"--callgrind-out-file={dump}"]
    if calculation:
        env = dict(session.env, WINDOW_DRIVER_BEFORE_ENTER="callgrind_control -i on $WINDOW_DRIVER_PID >/dev/null",
                   WINDOW_DRIVER_AFTER_ROUND="callgrind_control -d $WINDOW_DRIVER_PID >/dev/null")
        driver(session, args, "calculate", "1", *valgrind, "--instr-atstart=no", *program, env=env)
    else:
        env = dict(session.env, WINDOW_DRIVER_AT_FIRST_PAINT="callgrind_control -d $WINDOW_DRIVER_PID >/dev/null")
        driver(session, args, "startup", *valgrind, *program, env=env)
    with open(dump + ".1") as f:
        for line in f:
            if line.startswith(("summary:", "totals:")):
                return int(line.split()[1])
    raise RuntimeError(f"no instruction count in {dump}.1")


def spread(values, unit="ms"):
    return (f"median {statistics.median(values):7.2f} {unit}, min {min(values):7.2f}, max {max(values):7.2f} "
            f"({len(values)} runs)")


def set_strut(session, strut):
    session.dock_command(f"strut {strut}")
    height = session.screen[1] - strut
    wait_until(lambda: (session.work_area() or (0, 0, 0, 0))[3] == height, 20, f"a work area {height} px high")
    return session.work_area()


def measure(args, desktop, programs, measured, out):
    def ratios(values):
        for name in measured:
            print(f"  ratio {name} / floor: "
                  f"{statistics.median(values[name]) / statistics.median(values['floor']):.3f} of the medians, "
                  f"{min(values[name]) / min(values['floor']):.3f} of the minima")

    def interleaved(run):
        # Turn about, so that none always follows another.
        order = list(programs)
        shift = run % len(order)
        return order[shift:] + order[:shift]

    struts = [int(s) for s in args.struts.split(",")]
    with Session(args.dock, out, desktop=desktop, dock_strut=struts[0]) as session, SessionBus(session):
        print(f"=== {desktop}")
        for command in programs.values():  # warm the caches once
            startup(session, args, command)

        times = {name: [] for name in programs}
        rss = {name: [] for name in programs}
        cpu = {name: [] for name in programs}
        for run in range(args.runs):
            for name in interleaved(run):
                ms, kib, cpu_ms = startup(session, args, programs[name])
                times[name].append(ms)
                rss[name].append(kib)
                cpu[name].append(cpu_ms)
        print("Start-up, fork to the first window drawn whole:")
        for name in programs:
            print(f"  {name:8} {spread(times[name])}")
        ratios(times)
        print("  CPU time then, all threads:")
        for name in programs:
            print(f"  {name:8} {spread(cpu[name])}")
        ratios(cpu)
        print(f"Peak resident set at the first paint, medians of {args.runs} runs:")
        for name in programs:
            print(f"  {name:8} median {statistics.median(rss[name]) / 1024:.2f} MiB, "
                  f"min {min(rss[name]) / 1024:.2f}")
        for name in measured:
            print(f"  {name} - floor: {(statistics.median(rss[name]) - statistics.median(rss['floor'])) / 1024:+.2f} MiB")

        print("X round trips before the first paint (replies waited for / of them blocking / connections), "
              "medians of 5 runs:")
        counts = {}
        for name, command in programs.items():
            runs = [round_trips(session, args, command, out) for _ in range(5)]
            counts[name] = {key: statistics.median(run[key] for run in runs) for key in runs[0]}
        for name, count in counts.items():
            print(f"  {name:8} {count['waits']:4g} / {count['blocking']:4g} / {count['connections']:g}")
        for name in measured:
            print(f"  {name} - floor: {counts[name]['waits'] - counts['floor']['waits']:+g} replies, "
                  f"{counts[name]['blocking'] - counts['floor']['blocking']:+g} blocking, "
                  f"{counts[name]['connections'] - counts['floor']['connections']:+g} connections")

        if args.instructions and not shutil.which("valgrind"):
            print("(no valgrind: no instruction counts)")
        elif args.instructions:
            print(f"Instructions (callgrind), up to the first paint and in the first calculation on a "
                  f"{struts[0]} px dock's work area:")
            counts = {name: (instructions(session, args, command, out),
                             instructions(session, args, command, out, calculation=True))
                      for name, command in programs.items()}
            for name, (start, first) in counts.items():
                print(f"  {name:8} {start / 1e6:7.2f} M, {first / 1e6:6.2f} M")
            for name in measured:
                print(f"  ratio {name} / floor: {counts[name][0] / counts['floor'][0]:.3f} up to the first paint, "
                      f"{counts[name][1] / counts['floor'][1]:.3f} in the first calculation")

        for strut in struts if args.calculation_runs else []:
            area = set_strut(session, strut)
            first = {name: [] for name in programs}
            later = {name: [] for name in programs}
            for run in range(args.calculation_runs):
                for name in interleaved(run):
                    rounds = calculations(session, args, programs[name], 1 + args.later)
                    first[name].append(rounds[0])
                    later[name] += rounds[1:]
            print(f"Work area {area[2]}x{area[3]}+{area[0]}+{area[1]} (a {strut} px dock):")
            shown = [("First calculation", first)] + ([("Later calculations", later)] if args.later else [])
            for title, found in shown:
                print(f"  {title}, Enter (XTEST) to the distance cells drawn with the frame on the work area:")
                for name in programs:
                    rounds = found[name]
                    frames = sorted({r["frame"] for r in rounds})
                    print(f"    {name:8} {spread([r['ms'] for r in rounds])}")
                    print(f"    {'':8} CPU main thread {spread([r['cpu'] for r in rounds])}")
                    print(f"    {'':8} CPU all threads {spread([r['cpu all'] for r in rounds])}")
                    heights = sorted({r["client height"] for r in rounds})
                    bar = ("with" if max(heights) < GRID_BOTTOM else
                           "without" if min(heights) >= GRID_BOTTOM else "with and without")
                    print(f"    {'':8} drawings up to the table {sorted({r['drawings'] for r in rounds})}, "
                          f"the clock stopped by a drawing at frame {' '.join(frames)} "
                          f"(client area {'/'.join(map(str, heights))} px high: {bar} its scroll bar)")
                    after = [r["after"] for r in rounds]
                    print(f"    {'':8} medians: {statistics.median(a[0] for a in after):g} drawings after the "
                          f"table; from Enter on {statistics.median(a[1] for a in after):g} ConfigureNotify, "
                          f"{statistics.median(a[2] for a in after):g} PropertyNotify of the window, the last "
                          f"event {spread([r['quiet'] for r in rounds])}")
                for key, what in (("ms", "time"), ("cpu", "CPU main thread"), ("cpu all", "CPU all threads")):
                    print(f"    {what}:")
                    for name in measured:
                        a = [r[key] for r in found[name]]
                        b = [r[key] for r in found["floor"]]
                        print(f"      ratio {name} / floor: {statistics.median(a) / statistics.median(b):.3f} of the "
                              f"medians, {min(a) / min(b):.3f} of the minima")
        set_strut(session, struts[0])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--other", help="another build of the program, measured beside it (before and after)")
    parser.add_argument("--bare", required=True)
    parser.add_argument("--driver", required=True)
    parser.add_argument("--round-trips", required=True)
    parser.add_argument("--dock", required=True)
    parser.add_argument("--desktops", "--desktop", default="openbox,xfwm4",
                        help=f"the window managers, one session each, from {', '.join(sorted(WINDOW_MANAGERS))}")
    parser.add_argument("--struts", default="200,100,0",
                        help="the dock's struts at the bottom of the 768 px screen, one work area each")
    parser.add_argument("--runs", type=int, default=21, help="start-up runs of each window")
    parser.add_argument("--calculation-runs", type=int, default=10,
                        help="program starts for the calculations on each work area")
    parser.add_argument("--later", type=int, default=5, help="later calculations in each run")
    parser.add_argument("--instructions", action=argparse.BooleanOptionalAction, default=True,
                        help="count the instructions of the start-up and of the first calculation under "
                             "valgrind's callgrind, once each")
    args = parser.parse_args()
    for desktop in args.desktops.split(","):
        if desktop not in WINDOW_MANAGERS:
            parser.error(f"unknown window manager {desktop}")

    programs = {"program": [args.program]}
    if args.other:
        programs["other"] = [args.other]
    programs["floor"] = [args.bare]
    measured = [name for name in programs if name != "floor"]
    started = time.monotonic()
    for desktop in args.desktops.split(","):
        out = tempfile.mkdtemp(prefix="fretboard-bench-")
        try:
            measure(args, desktop, programs, measured, out)
        except BaseException:
            print(f"(the logs of {desktop}'s session are kept in {out})", file=sys.stderr)
            raise
        shutil.rmtree(out, ignore_errors=True)
    print(f"({time.monotonic() - started:.0f} s)")


if __name__ == "__main__":
    main()
