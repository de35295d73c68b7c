"""A real X session for the end-to-end tests and the window timings: an X
server (Xvfb, or Xorg with the dummy video driver for several monitors), a
window manager (openbox unless another from WINDOW_MANAGERS is named, with a
session bus of its own for those that want one) and, if asked, a dock that
reserves a strut at the bottom of the screen. Everything is started for the
length of a with-block and stopped at its end.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

TITLE = "Расчет грифа"

XORG_CONF = """\
Section "ServerFlags"
    Option "AutoAddDevices" "false"
    Option "AutoEnableDevices" "false"
    Option "DontVTSwitch" "true"
EndSection
Section "Device"
    Identifier "dummy"
    Driver "dummy"
    VideoRam 64000
EndSection
Section "Monitor"
    Identifier "monitor"
    HorizSync 5.0-1000.0
    VertRefresh 5.0-200.0
EndSection
Section "Screen"
    Identifier "screen"
    Device "dummy"
    Monitor "monitor"
    DefaultDepth 24
    SubSection "Display"
        Depth 24
        Virtual {width} {height}
    EndSubSection
EndSection
"""


# A minimal i3 configuration: no bar, so that the tile is the screen less
# the docks' struts.
I3_CONFIG = """\
# i3 config file (v4)
font pango:DejaVu Sans 8
focus_follows_mouse no
"""

# The window managers of Debian's desktops, as a user's session starts them:
# the command (the words {home} and {display} replaced), the tool that must
# be installed, and whether it wants a session bus. Each must announce itself
# by _NET_SUPPORTING_WM_CHECK and set WM_STATE on the windows it manages.
WINDOW_MANAGERS = {
    # Openbox runs its start-up command once it has taken over the screen,
    # before it enters its event loop; a window mapped earlier can be missed
    # (left unmapped, never managed).
    "openbox": (["openbox", "--sm-disable", "--startup", "touch {home}/wm.ready"], False),
    "kwin_x11": (["kwin_x11", "--replace"], True),
    "xfwm4": (["xfwm4", "--replace", "--compositor=off", "--sm-client-disable"], True),
    "mutter": (["mutter", "--x11", "--replace", "--sm-disable"], True),
    "muffin": (["muffin", "--x11", "--replace", "--sm-disable"], True),
    "metacity": (["metacity", "--replace", "--sm-disable", "--no-composite"], True),
    "marco": (["marco", "--replace", "--sm-disable", "--no-composite"], True),
    "fluxbox": (["fluxbox"], False),
    "icewm": (["icewm"], False),
    "i3": (["i3", "-c", "{home}/i3.config"], False),
    "awesome": (["awesome"], False),
    "jwm": (["jwm"], False),
    "fvwm3": (["fvwm3"], False),
    "fvwm2": (["fvwm2"], False),
}


class Failure(Exception):
    pass


def wait_until(predicate, seconds, what):
    """Polls a condition until it holds, with a generous deadline."""
    deadline = time.monotonic() + seconds
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"timed out waiting for {what}")
        time.sleep(0.02)


def expect_equal(actual, expected, what):
    if actual != expected:
        raise Failure(f"{what}: {actual} instead of {expected}")
    print(f"ok: {what}: {actual}")


# The checks of one run: each is printed with what was measured, and the run
# fails at its end if any failed.
failures = []


def check(actual, expected, what):
    if actual == expected:
        print(f"ok: {what}: {actual}")
    else:
        print(f"FAILED: {what}: {actual} instead of {expected}")
        failures.append(what)


def run_checks(name, out, body):
    """Runs one case's checks, a failure that stops it among them, and ends
    with exit status 1 and the session's logs if any check failed."""
    os.makedirs(out, exist_ok=True)
    started = time.monotonic()
    try:
        body()
    except Failure as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        failures.append(str(failure))
    print(f"note: {name}: {time.monotonic() - started:.1f} s")
    if failures:
        print_logs(out)
        print(f"{len(failures)} check(s) failed: {'; '.join(failures)}", file=sys.stderr)
        sys.exit(1)


def print_logs(out):
    for name in sorted(os.listdir(out)):
        if name.endswith(".log"):
            with open(os.path.join(out, name), errors="replace") as log:
                text = log.read().strip()
            print(f"--- {name}:\n{text}" if text else f"--- {name}: empty", file=sys.stderr)


def numbers(text):
    return [int(n) for n in re.findall(r"-?\d+", text)]


class Session:
    """An X server with a window manager and, given a dock program, a dock.

    screen: the root window's size. monitors: for Xorg, a list of (width,
    height) side by side, left to right, the first one primary at start.
    dock_strut: the dock's strut at the bottom, in pixels (None: no dock).
    desktop: the window manager, a name from WINDOW_MANAGERS, or None for
    none (a compositor with a backend on this X server brings its own).
    strut_published: whether to wait for the dock's strut in _NET_WORKAREA.
    window_manager: in place of those, a command that manages the screen,
    prints "ready" once it does, and takes a line at a time on its input,
    answering "ok" to each.
    """

    def __init__(self, dock, out, screen=(1024, 768), monitors=None, dock_strut=200, window_manager=None,
                 desktop="openbox", strut_published=True):
        self.window_manager = window_manager
        self.desktop = None if window_manager else desktop
        self.dock_program = dock
        self.out = out
        self.screen = screen
        self.monitors = monitors
        self.dock_strut = dock_strut
        # False where the window manager leaves the dock's strut out of
        # _NET_WORKAREA (kwin, on monitors of unequal height).
        self.strut_published = strut_published
        self.processes = []
        self.env = None
        self.dock = None
        self.wm = None

    def __enter__(self):
        try:
            return self.start_session()
        except BaseException:
            codes = {p.args[0]: p.poll() for p in self.processes}
            print(f"session at start-up failure: DISPLAY={self.env and self.env.get('DISPLAY')}, exit codes {codes}",
                  file=sys.stderr)
            self.__exit__()
            raise

    def start_session(self):
        tools = ["xdotool", "xprop", "xwininfo", "import"]
        if self.desktop:
            command, bus = WINDOW_MANAGERS[self.desktop]
            tools += [command[0]] + (["dbus-daemon"] if bus else [])
        tools += ["Xorg", "xrandr"] if self.monitors else ["Xvfb"]
        for tool in tools:
            if not shutil.which(tool):
                raise Failure(f"{tool} is missing: the end-to-end tests need it "
                              "(debian/control names it, tools/deps installs it)")
        os.makedirs(self.out, exist_ok=True)
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QT_SCALE_FACTOR", "DBUS_SESSION_BUS_ADDRESS",
                                 "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_CURRENT_DESKTOP",
                                 "DESKTOP_SESSION", "SESSION_MANAGER")}
        # Window managers write their settings and caches below the home
        # folder: one of its own for each session, so that sessions side by
        # side and the developer's own desktop never meet.
        self.home = tempfile.mkdtemp(prefix="fretboard-e2e-home-")
        self.env.update(XDG_SESSION_TYPE="x11", QT_QPA_PLATFORM="xcb", HOME=self.home,
                        XDG_RUNTIME_DIR=tempfile.mkdtemp(prefix="fretboard-e2e-"))
        # Servers started side by side (tests run in parallel) can both pick
        # the same free display; the one that loses exits. Start again then.
        for attempt in range(3):
            server, display = self.start_server()
            self.env["DISPLAY"] = f":{display}"
            if wait_until(lambda: server.poll() is not None or self.run("xprop", "-root", "-len", "0"), 20,
                          "the X server to answer") and server.poll() is None:
                break
        else:
            raise Failure("the X server kept exiting at start")
        if self.monitors:
            self.arrange_monitors()

        if self.window_manager:
            self.wm = subprocess.Popen(self.window_manager, env=self.env, stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE, stderr=open(os.path.join(self.out, "wm.log"), "w"),
                                       text=True)
            self.processes.append(self.wm)
            if self.wm.stdout.readline().strip() != "ready":
                raise Failure("the window manager did not start")
            return self

        if self.desktop:
            self.start_window_manager()
        if self.dock_program and self.dock_strut is not None:
            self.dock = subprocess.Popen([self.dock_program, "--wait-for-wm", str(self.dock_strut)], env=self.env,
                                         stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
            self.processes.append(self.dock)
            if self.dock.stdout.readline().strip() != "ready":
                raise Failure(f"the dock did not start: {self.desktop} manages no window")
            wait_until(lambda: self.run("xdotool", "search", "--onlyvisible", "--name", "^e2e dock$"), 20,
                       f"{self.desktop} to map the dock")
            # i3 and awesome publish no _NET_WORKAREA; kwin_x11 does once a
            # window is managed. A window manager's own panel takes its part
            # of the work area as well.
            if self.dock_strut and self.strut_published and self.desktop not in ("i3", "awesome"):
                wait_until(lambda: (self.work_area() or (0, 0) + self.screen)[3] <= self.screen[1] - self.dock_strut, 20,
                           "the dock's strut in _NET_WORKAREA")
        return self

    def start_window_manager(self):
        command, bus = WINDOW_MANAGERS[self.desktop]
        if self.desktop == "i3":
            with open(os.path.join(self.home, "i3.config"), "w") as f:
                f.write(I3_CONFIG)
        if bus:
            read_fd, write_fd = os.pipe()
            daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                       f"--print-address={write_fd}"], pass_fds=(write_fd,), env=self.env,
                                      stdout=subprocess.DEVNULL, stderr=open(os.path.join(self.out, "dbus.log"), "a"))
            self.processes.append(daemon)
            os.close(write_fd)
            with os.fdopen(read_fd) as pipe:
                address = pipe.readline().strip()
            if not address:
                raise Failure("the session bus did not start")
            self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        command = [word.format(home=self.home) for word in command]
        # kwin_x11 would composite with OpenGL, which Xvfb has not.
        env = dict(self.env, KWIN_COMPOSE="N") if self.desktop == "kwin_x11" else self.env
        self.wm = self.start(command, "wm.log", env)
        ready = os.path.join(self.home, "wm.ready")
        wait_until(lambda: self.wm.poll() is not None or
                   self.supporting_wm_check() and ("{home}/wm.ready" not in " ".join(WINDOW_MANAGERS[self.desktop][0])
                                                   or os.path.exists(ready)),
                   30, f"{self.desktop} to announce itself")
        if self.wm.poll() is not None:
            raise Failure(f"{self.desktop} did not start")

    def supporting_wm_check(self):
        """The window manager's own window, once it has announced itself."""
        def read(*window):
            return re.findall(r"window id # (0x[0-9a-f]+)", self.xprop(*window, "_NET_SUPPORTING_WM_CHECK"))
        found = read("-root")
        return found[0] if found and read("-id", found[0]) == found else None

    def start_server(self):
        read_fd, write_fd = os.pipe()
        if self.monitors:
            config = os.path.join(self.out, "xorg.conf")
            with open(config, "w") as f:
                f.write(XORG_CONF.format(width=self.screen[0], height=self.screen[1]))
            command = ["Xorg", "-displayfd", str(write_fd), "-config", config, "-noreset", "-nolisten", "tcp",
                       "-logfile", os.path.join(self.out, "xorg.log"), "-novtswitch", "-sharevts"]
        else:
            command = ["Xvfb", "-displayfd", str(write_fd), "-screen", "0",
                       f"{self.screen[0]}x{self.screen[1]}x24", "-nolisten", "tcp", "-noreset"]
        server = subprocess.Popen(command, pass_fds=(write_fd,), stdout=subprocess.DEVNULL,
                                  stderr=open(os.path.join(self.out, "server.log"), "a"))
        self.processes.append(server)
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            display = pipe.readline().strip()
        if not display:
            raise Failure(f"{command[0]} did not start")
        return server, display

    def arrange_monitors(self):
        """One dummy output per monitor, side by side, the first primary."""
        x = 0
        for index, (width, height) in enumerate(self.monitors):
            output = f"DUMMY{index}"
            mode = f"{width}x{height}"
            if index > 0:
                self.run("xrandr", "--addmode", output, mode)
            self.run("xrandr", "--output", output, "--mode", mode, "--pos", f"{x}x0")
            x += width
        self.run("xrandr", "--fb", f"{self.screen[0]}x{self.screen[1]}")
        self.set_primary(0)

    def set_primary(self, index):
        self.run("xrandr", "--output", f"DUMMY{index}", "--primary")
        wait_until(lambda: re.search(rf"^\s*\d+: \+\*DUMMY{index} ", self.run("xrandr", "--listmonitors"), re.M),
                   10, f"DUMMY{index} to be the primary monitor")

    def __exit__(self, *exc):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        for folder in (getattr(self, "home", None), self.env and self.env.get("XDG_RUNTIME_DIR")):
            if folder:
                shutil.rmtree(folder, ignore_errors=True)
        return False

    def start(self, command, log, env=None):
        process = subprocess.Popen(command, env=env or self.env, stdout=subprocess.DEVNULL,
                                   stderr=open(os.path.join(self.out, log), "a"))
        self.processes.append(process)
        return process

    def run(self, *command):
        # The tools read and print names in one locale, whatever the
        # program's (xprop shows a Cyrillic title as escapes where the
        # session's locale is missing).
        return subprocess.run(command, env=dict(self.env, LC_ALL="C.UTF-8"), capture_output=True, text=True,
                              timeout=20).stdout

    def xprop(self, *args):
        return self.run("xprop", *args)

    def wm_command(self, line):
        self.wm.stdin.write(line + "\n")
        self.wm.stdin.flush()
        if self.wm.stdout.readline().strip() != "ok":
            raise Failure(f"the window manager did not take '{line}'")

    def dock_command(self, line):
        self.dock.stdin.write(line + "\n")
        self.dock.stdin.flush()
        if self.dock.stdout.readline().strip() != "ok":
            raise Failure(f"the dock did not take '{line}'")

    def work_area(self):
        values = numbers(self.xprop("-root", "_NET_WORKAREA").split("=", 1)[-1])
        return tuple(values[:4]) if len(values) >= 4 else None

    def frame(self, window):
        """The window's outer rectangle: its client rectangle plus the frame extents."""
        info = self.run("xwininfo", "-id", window)
        fields = {key: int(value) for key, value in re.findall(r"(Absolute upper-left [XY]|Width|Height):\s+(-?\d+)", info)}
        extents = numbers(self.xprop("-id", window, "_NET_FRAME_EXTENTS").split("=", 1)[-1])
        if not extents and (self.window_manager or self.desktop == "i3"):
            extents = [0, 0, 0, 0]  # a window manager that declares no frame
        if len(fields) < 4 or len(extents) != 4:
            return None
        left, right, top, bottom = extents
        return (fields["Absolute upper-left X"] - left, fields["Absolute upper-left Y"] - top,
                fields["Width"] + left + right, fields["Height"] + top + bottom)

    def client_rect(self, window):
        """The client window's rectangle in root coordinates."""
        info = self.run("xwininfo", "-id", window)
        fields = dict(re.findall(r"(Absolute upper-left [XY]|Width|Height):\s+(-?\d+)", info))
        return tuple(int(fields[k]) for k in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"))

    def viewable(self, window):
        return "IsViewable" in self.run("xwininfo", "-id", window)

    def top_level(self, window):
        """The rectangle of the window manager's window that holds the
        client (its frame, or the client itself)."""
        while True:
            tree = self.run("xwininfo", "-tree", "-id", window)
            parent = re.search(r"Parent window id: (0x[0-9a-f]+)( \(the root window\))?", tree)
            if not parent or parent.group(2):
                break
            window = parent.group(1)
        return self.client_rect(window)

    def struts(self):
        """The _NET_WM_STRUT_PARTIAL (or _NET_WM_STRUT) of every mapped window
        that declares one, whether or not the window manager lists it as a
        client."""
        tree = self.run("xwininfo", "-root", "-tree")
        found = []
        # At any depth: icewm puts a dock two levels below its frame.
        for window in re.findall(r"^\s+(0x[0-9a-f]+)", tree, re.M):
            values = numbers(self.xprop("-id", window, "_NET_WM_STRUT_PARTIAL").split("=", 1)[-1])
            if len(values) != 12:
                # The older property: the whole length of each edge.
                edges = numbers(self.xprop("-id", window, "_NET_WM_STRUT").split("=", 1)[-1])[:4]
                values = edges + [0, self.screen[1] - 1] * 2 + [0, self.screen[0] - 1] * 2 if len(edges) == 4 else []
            if len(values) == 12 and any(values[:4]) and self.viewable(window):
                found.append(values)
        return found

    def primary_monitor(self):
        listed = re.search(r"^\s*\d+: \+\*\S+ (\d+)/\d+x(\d+)/\d+\+(\d+)\+(\d+)",
                           self.run("xrandr", "--listmonitors"), re.M)
        if not listed:
            return (0, 0) + self.screen
        width, height, x, y = (int(n) for n in listed.groups())
        return x, y, width, height

    def area_less_struts(self, rect):
        """rect less the docks' struts that lie along it."""
        x, y, width, height = rect
        left, top, right, bottom = x, y, x + width, y + height
        for strut in self.struts():
            l, r, t, b, ly0, ly1, ry0, ry1, tx0, tx1, bx0, bx1 = strut
            if t and tx0 < right and tx1 >= left:
                top = max(top, t)
            if b and bx0 < right and bx1 >= left:
                bottom = min(bottom, self.screen[1] - b)
            if l and ly0 < bottom and ly1 >= top:
                left = max(left, l)
            if r and ry0 < bottom and ry1 >= top:
                right = min(right, self.screen[0] - r)
        return left, top, right - left, bottom - top

    def update_expected_area(self):
        """Where the held window belongs: the primary monitor's work area."""
        if self.monitors or self.desktop in ("i3", "awesome"):
            self.expected_area = self.area_less_struts(self.primary_monitor())
        else:
            self.expected_area = self.work_area()
        return self.expected_area

    def states(self, window):
        value = self.xprop("-id", window, "_NET_WM_STATE").split("=", 1)[-1]
        return set(re.findall(r"_NET_WM_STATE_\w+|_OB_WM_STATE_\w+", value))

    def windows(self):
        """The program's mapped top-level windows."""
        found = self.run("xdotool", "search", "--onlyvisible", "--class", "fretboard").split()
        return [w for w in found if self.frame(w)]

    def name(self, window):
        value = self.xprop("-id", window, "_NET_WM_NAME").split("=", 1)[-1].strip()
        return value[1:-1] if value.startswith('"') else ""

    def main_window(self, seconds=15):
        return wait_until(lambda: next((w for w in self.windows() if self.name(w) == TITLE), None), seconds,
                          "the main window")

    def key(self, window, *keys):
        # Activating asks the window manager; one that answers nothing only
        # lets the window have the focus.
        self.run("xdotool", "windowfocus" if self.window_manager else "windowactivate", "--sync", window)
        self.run("xdotool", "key", "--clearmodifiers", *keys)

    def screenshot(self, name):
        path = os.path.join(self.out, name)
        self.run("import", "-window", "root", path)
        return path

    def pixel(self, path, x, y):
        return self.run("convert", path, "-format", f"%[pixel:p{{{x},{y}}}]", "info:").strip()

    def colours(self, path, rect):
        x, y, w, h = rect
        return int(self.run("convert", path, "-crop", f"{w}x{h}+{x}+{y}", "-format", "%k", "info:") or 0)


class Watch:
    """The xwatch helper on one window: the events it reports, in order."""

    def __init__(self, session, program, window):
        self.process = subprocess.Popen([program, window], env=session.env, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True)
        session.processes.append(self.process)
        if self.process.stdout.readline().strip() != "ready":
            raise Failure("xwatch did not start")
        self.lines = []
        self.times = []  # microseconds, one per line
        self.condition = threading.Condition()
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        for line in self.process.stdout:
            stamp, *fields = line.split()
            with self.condition:
                self.lines.append(fields)
                self.times.append(int(stamp))
                self.condition.notify_all()

    def mark(self, word):
        """Every event before this point comes before the mark in the log."""
        self.process.stdin.write(f"mark {word}\n")
        self.process.stdin.flush()
        with self.condition:
            if not self.condition.wait_for(lambda: ["mark", word] in self.lines, 10):
                raise Failure("xwatch did not answer")

    def since(self, word, times=False):
        with self.condition:
            start = self.lines.index(["mark", word]) + 1
            if times:
                return list(zip(self.times[start:], self.lines[start:]))
            return list(self.lines[start:])
