#!/usr/bin/env python3
"""CPU and event latency with a long text in a focused box, on Xvfb with openbox.

    bench/long_text_timings.py --bench build/bench/long_text_bench --dock build/e2e/e2e_dock

For each length, the text is pasted into the scale length box, which keeps the
focus (its cursor blinking); then the window is left alone for --seconds. Printed
per length: the paste to its first paint, the process's CPU over the quiet
period (in % of one core), and how late a timer due every 100 ms fired at
worst and at the median, which is how long any event waited for the program;
then the keys pressed next, each to the box painted again: a digit typed at
the end, Backspace, Left, Shift+Home, Ctrl+Z and Ctrl+Left (a word move over
the whole text), and the slowest of them;
and the process's peak resident memory.
"""

import argparse
import os
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing left behind in e2e/
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from xsession import Session  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bench", required=True)
    parser.add_argument("--dock", required=True)
    parser.add_argument("--seconds", type=int, default=10)
    parser.add_argument("--lengths", default="100000,1000000,4000000,10000000")
    args = parser.parse_args()

    with Session(args.dock, tempfile.mkdtemp(prefix="fretboard-bench-")) as session:
        print(f"{'characters':>11} {'paste ms':>9} {'CPU %':>6} {'late max ms':>12} {'late median ms':>15} {'key ms':>7} {'peak MB':>8}"
              f" {'digit':>6} {'bksp':>6} {'left':>6} {'s-home':>6} {'undo':>6} {'c-left':>6}")
        for length in (int(n) for n in args.lengths.split(",")):
            result = subprocess.run([args.bench, str(length), str(args.seconds)], env=session.env,
                                    capture_output=True, text=True, timeout=args.seconds * 20 + 120)
            if result.returncode != 0 or not result.stdout.split():
                print(f"{length:>11} failed (exit {result.returncode}): {result.stderr.strip()}")
                continue
            paste, cpu, late_max, late_median, key, peak, *keys = (float(v) for v in result.stdout.split())
            print(f"{length:>11} {paste:>9.0f} {cpu:>6.1f} {late_max:>12.0f} {late_median:>15.0f} {key:>7.0f} {peak:>8.0f}"
                  + "".join(f" {ms:>6.1f}" for ms in keys), flush=True)
            if result.stderr.strip():
                print(result.stderr.strip(), file=sys.stderr)


if __name__ == "__main__":
    main()
