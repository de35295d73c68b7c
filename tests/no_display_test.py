#!/usr/bin/env python3
"""The program where there is no display to show its window on, or where Qt's
platform plugin cannot start: it says so in one line on standard error and
ends with exit status 1, instead of Qt's abort (SIGABRT) with "Reinstalling
the application may fix this problem". One line whatever the environment
holds (newlines and terminal escapes in DISPLAY are shown escaped) and
whatever the libraries below Qt would say (an X server that refuses the
connection). Under the offscreen platform, which needs no display, it still
starts."""

import argparse
import os
import re
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
import probe  # noqa: E402  (after the line above, which keeps the tree free of bytecode)

# What must never reach the terminal from the program's line: C0 controls
# but the line's end, DEL, C1 controls, and the marks that turn the
# direction of the text after them.
RAW_CONTROL = re.compile("[\x00-\x09\x0b-\x1f\x7f\x80-\x9f\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]")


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


class RefusingServer:
    """An Xvfb that takes only its own cookie, and a client authority file
    with another one for the same display."""

    def __enter__(self):
        folder = tempfile.mkdtemp(prefix="fretboard-auth-")
        server_auth = os.path.join(folder, "server")
        self.client_auth = os.path.join(folder, "client")
        subprocess.run(["xauth", "-f", server_auth, "add", ":0", ".", "11" * 16], check=True, capture_output=True)
        read_fd, write_fd = os.pipe()
        self.server = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-auth", server_auth, "-nolisten", "tcp"],
                                       pass_fds=(write_fd,), stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.display = f":{number}"
        subprocess.run(["xauth", "-f", self.client_auth, "add", self.display, ".", "22" * 16], check=True,
                       capture_output=True)
        return self

    def __exit__(self, *exc):
        self.server.terminate()
        self.server.wait(10)
        return False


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
    with RefusingServer() as refusing:
        # A newline, a clear-screen, a title change (OSC), a CSI as a C1
        # control and a right-to-left override.
        odd = ":1\nfretboard: \x1b[2J\x1b]0;title\x07\u009b31m\u202eend"
        cases += [
            ("a DISPLAY with a newline and terminal escapes", {"QT_QPA_PLATFORM": "xcb", "DISPLAY": odd},
             ['cannot connect to the X display ":1\\nfretboard: \\x1b[2J\\x1b]0;title\\x07\\u009b31m\\u202eend"']),
            ("a DISPLAY with quotes and a backslash", {"DISPLAY": ':1"x\\'}, ['X display ":1\\"x\\\\"']),
            ("an X server that refuses the cookie",
             {"QT_QPA_PLATFORM": "xcb", "DISPLAY": refusing.display, "XAUTHORITY": refusing.client_auth},
             [f'cannot connect to the X display "{refusing.display}": ', "MIT-MAGIC-COOKIE-1"]),
            ("a Wayland display with a newline",
             {"WAYLAND_DISPLAY": "w\n\x1b[31m", "XDG_SESSION_TYPE": "wayland", "XDG_RUNTIME_DIR": runtime_dir},
             ['cannot connect to the Wayland display "w\\n\\x1b[31m"']),
        ]
        for name, extra, words in cases:
            result = subprocess.run([args.program], env=dict(base, **extra), capture_output=True, timeout=60)
            stderr = result.stderr.decode("utf-8", "replace")
            lines = stderr.splitlines()
            check(result.returncode == 1, f"{name}: exit status 1", f"not {result.returncode}; stderr: {stderr!r}")
            check(stderr.endswith("\n") and len(lines) == 1
                  and lines[0].startswith("fretboard: there is no display to show the window on"),
                  f"{name}: one line says so", f"{stderr!r}")
            check(not RAW_CONTROL.search(lines[0]), f"{name}: nothing but text reaches the terminal", repr(lines[0]))
            check(all(word in lines[0] for word in words) and "set DISPLAY" in lines[0],
                  f"{name}: the line says what is missing and what to set", f"{words}: {lines[0]!r}")
            print(f"   {lines[0]}")

    # A display, but a platform plugin that cannot start on it: Qt's fatal
    # message becomes one line of the program's own.
    for name, extra, shown in (
            ("a platform plugin that is not installed", {"QT_QPA_PLATFORM": "nosuch"}, '"nosuch"'),
            ("the same with a display", {"QT_QPA_PLATFORM": "nosuch", "DISPLAY": display}, '"nosuch"'),
            ("a platform name with a newline and an escape", {"QT_QPA_PLATFORM": "no\nsuch\x1b[2J"},
             '"no\\nsuch\\x1b[2J"')):
        result = subprocess.run([args.program], env=dict(base, **extra), capture_output=True, timeout=60)
        stderr = result.stderr.decode("utf-8", "replace")
        lines = stderr.splitlines()
        check(result.returncode == 1, f"{name}: exit status 1", f"not {result.returncode}; stderr: {stderr!r}")
        check(len(lines) == 1 and lines[0].startswith(f"fretboard: Qt's platform plugin {shown} cannot start (")
              and "set QT_QPA_PLATFORM" in lines[0], f"{name}: one line says so", f"{lines}")
        check(not RAW_CONTROL.search(lines[0]), f"{name}: nothing but text reaches the terminal", repr(lines[0]))
        print(f"   {lines[0]}")

    # Offscreen needs no display: the window comes up, and the probe plugin
    # presses Enter and closes it.
    result, lines = probe.run(args.program, args.probe_plugins, base=base)
    check(result.returncode == 0 and "no display" not in result.stderr, "offscreen without a display: the program ran",
          f"exit status {result.returncode}: {result.stderr}")
    check("title=Расчет грифа" in lines, "offscreen without a display: the window was shown")


if __name__ == "__main__":
    main()
