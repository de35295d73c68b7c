#!/usr/bin/env python3
"""Start-up and calculation times of the window, on Xvfb with openbox and a dock.

    bench/window_timings.py --bench build/bench/window_bench --dock build/e2e/e2e_dock

Start-up: process start to the first painted window, for the program's window
and for a bare Qt Widgets window with the same controls, alternated, 30 runs
each. Calculation: Enter on the calculate button to the first paint, and to
the table painted with the frame on the work area (the same paint when
nothing is painted in between).
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
sys.dont_write_bytecode = True  # no __pycache__ in e2e/
from xsession import Session  # noqa: E402


def run(session, command):
    env = dict(session.env, FRETBOARD_BENCH_T0=str(time.time_ns()))
    output = subprocess.run(command, env=env, capture_output=True, text=True, timeout=60).stdout
    return [float(line) for line in output.split()]


def summary(values):
    return (f"median {statistics.median(values):.1f} ms, min {min(values):.1f}, "
            f"max {max(values):.1f} ({len(values)} runs)")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bench", required=True)
    parser.add_argument("--dock", required=True)
    parser.add_argument("--runs", type=int, default=30)
    args = parser.parse_args()

    with Session(args.dock, tempfile.mkdtemp(prefix="fretboard-bench-")) as session:
        run(session, [args.bench, "startup", "bare"])  # warm the caches once
        startup = {"fretboard": [], "bare": []}
        for _ in range(args.runs):
            for kind in startup:
                startup[kind] += run(session, [args.bench, "startup", kind])
        for kind, values in startup.items():
            print(f"start-up to first paint, {kind}: {summary(values)}")
        ratio = statistics.median(startup["fretboard"]) / statistics.median(startup["bare"])
        print(f"start-up ratio fretboard / bare: {ratio:.2f}")

        first_paint, first_placed, later = [], [], []
        for _ in range(10):
            times = run(session, [args.bench, "calculate", "10"])
            first_paint.append(times[0])
            first_placed.append(times[1])
            later += times[3::2]
        print(f"Enter to first paint, first calculation (window moves to the work area): {summary(first_paint)}")
        print(f"Enter to the table painted on the work area, first calculation: {summary(first_placed)}")
        print(f"Enter to painted table, later calculations: {summary(later)}")


if __name__ == "__main__":
    main()
