#!/usr/bin/env python3
"""The program where there is no display to show its window on, or where Qt's
platform plugin cannot start: it says so in one line on standard error and
ends with exit status 1, instead of Qt's abort (SIGABRT) with "Reinstalling
the application may fix this problem". Under the offscreen platform, which
needs no display, it still starts."""

import argparse
import os
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
import probe  # noqa: E402  (after the line above, which keeps the tree free of bytecode)


def check(condition, message, detail=""):
    if not condition:
        print(f"FAILED: {message} {detail}", file=sys.stderr)
        sys.exit(1)
    print(f"ok: {message}")


def unused_x_display():
    """An X display number that no server on this machine serves."""
    for number in range(4711, 4811):
        if not any(os.path.exists(path) for path in (f"/tmp/.X11-unix/X{number}", f"/tmp/.X{number}-lock")):
            return f":{number}"
    raise RuntimeError("no free X display number")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--probe-plugins", required=True)
    args = parser.parse_args()

    runtime_dir = tempfile.mkdtemp(prefix="fretboard-runtime-")
    display = unused_x_display()
    # Each case: its name, the environment on top of one without any display,
    # and the words the line must hold.
    cases = [
        ("no DISPLAY and no WAYLAND_DISPLAY", {}, ["DISPLAY is not set"]),
        ("xcb with a display that no X server serves", {"QT_QPA_PLATFORM": "xcb", "DISPLAY": display},
         [f'cannot connect to the X display "{display}"']),
        ("a Wayland session without its compositor",
         {"WAYLAND_DISPLAY": "fretboard-none", "XDG_SESSION_TYPE": "wayland", "XDG_RUNTIME_DIR": runtime_dir},
         ['cannot connect to the Wayland display "fretboard-none"', "DISPLAY is not set"]),
        ("wayland then xcb, neither there",
         {"QT_QPA_PLATFORM": "wayland;xcb", "DISPLAY": display, "XDG_RUNTIME_DIR": runtime_dir},
         ['cannot connect to the Wayland display "wayland-0"', f'cannot connect to the X display "{display}"']),
    ]
    base = {k: v for k, v in os.environ.items()
            if k not in ("DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE")}
    for name, extra, words in cases:
        result = subprocess.run([args.program], env=dict(base, **extra), capture_output=True, text=True, timeout=60)
        lines = result.stderr.splitlines()
        check(result.returncode == 1, f"{name}: exit status 1", f"not {result.returncode}; stderr: {result.stderr}")
        check(len(lines) == 1 and lines[0].startswith("fretboard: there is no display to show the window on"),
              f"{name}: one line says so", f"{lines}")
        check(all(word in lines[0] for word in words) and "set DISPLAY" in lines[0],
              f"{name}: the line says what is missing and what to set", f"{words}: {lines[0]}")
    print(f"the line: {lines[0]}")

    # A display, but a platform plugin that cannot start on it: Qt's fatal
    # message becomes one line of the program's own.
    for name, extra in (("a platform plugin that is not installed", {"QT_QPA_PLATFORM": "nosuch"}),
                        ("the same with a display", {"QT_QPA_PLATFORM": "nosuch", "DISPLAY": display})):
        result = subprocess.run([args.program], env=dict(base, **extra), capture_output=True, text=True, timeout=60)
        lines = result.stderr.splitlines()
        check(result.returncode == 1, f"{name}: exit status 1", f"not {result.returncode}; stderr: {result.stderr}")
        check(len(lines) == 1 and lines[0].startswith('fretboard: Qt\'s platform plugin "nosuch" cannot start (')
              and "set QT_QPA_PLATFORM" in lines[0], f"{name}: one line says so", f"{lines}")
    print(f"the line: {lines[0]}")

    # Offscreen needs no display: the window comes up, and the probe plugin
    # presses Enter and closes it.
    result, lines = probe.run(args.program, args.probe_plugins, base=base)
    check(result.returncode == 0 and "no display" not in result.stderr, "offscreen without a display: the program ran",
          f"exit status {result.returncode}: {result.stderr}")
    check("title=Расчет грифа" in lines, "offscreen without a display: the window was shown")


if __name__ == "__main__":
    main()
