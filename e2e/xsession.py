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
import socket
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


# The exit status that ctest counts as a skip (SKIP_RETURN_CODE).
SKIPPED = 77


class Skipped(Exception):
    """The case cannot run here, for the reason given: it ends with SKIPPED
    and says why on a line that tools/test's summary repeats."""


# The xwatch program (e2e_xwatch) that Session.watch starts.
WATCH_PROGRAM = None


def use_watch(program):
    global WATCH_PROGRAM
    WATCH_PROGRAM = program


class Load:
    """How busy the machine is, as the factor by which deadlines and settle
    periods grow: how much longer on the wall clock than in CPU time a short
    busy loop of the test's own takes, that is one over the share of a core
    the test gets (1 on an idle machine, 3 where three processes want each
    core). Measured when a session starts and again before a wait gives up,
    so that a machine that got busier meanwhile gets the longer deadline."""

    factor = 1.0
    # Beyond this a deadline would outlast ctest's timeout.
    most = 8.0

    @classmethod
    def measure(cls):
        samples = []
        for _ in range(3):
            wall, cpu = time.perf_counter(), time.thread_time()
            while time.thread_time() - cpu < 0.01:
                pass
            samples.append((time.perf_counter() - wall) / max(time.thread_time() - cpu, 1e-6))
        cls.factor = min(max(1.0, sorted(samples)[1]), cls.most)
        return cls.factor


def scaled(seconds):
    """A deadline or a settle period on this machine as busy as it is."""
    return seconds * Load.factor


def deadline_passed(started, seconds, extended):
    """Whether a wait begun at started, of seconds on an idle machine, is
    over; extended[0] says whether the load was measured again for it."""
    if time.monotonic() <= started + scaled(seconds):
        return False
    if not extended[0]:
        extended[0] = True
        Load.measure()
        return time.monotonic() > started + scaled(seconds)
    return True


def wait_until(predicate, seconds, what):
    """Polls a condition until it holds: for something to begin (a server,
    a window, a property the window manager publishes), not for a result to
    check, which Watch.settle waits for. The deadline, seconds on an idle
    machine, only bounds a failure and grows with the load."""
    started, extended = time.monotonic(), [False]
    while True:
        value = predicate()
        if value:
            return value
        if deadline_passed(started, seconds, extended):
            raise Failure(f"timed out after {time.monotonic() - started:.1f} s (load factor {Load.factor:.1f}) "
                          f"waiting for {what}")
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
    # The logs of this run only (several are opened to append).
    for old in os.listdir(out):
        if old.endswith((".log", ".record")):
            os.remove(os.path.join(out, old))
    started = time.monotonic()
    try:
        body()
    except Failure as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        failures.append(str(failure))
    except Skipped as skipped:
        print(f"{name}: skipped: {skipped}", file=sys.stderr)
        sys.exit(SKIPPED)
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
    # The X server's record of each watched window, to tell whose the fault
    # is: its end, and the whole in the output folder.
    for name in sorted(os.listdir(out)):
        if name.endswith(".record"):
            with open(os.path.join(out, name), errors="replace") as record:
                lines = record.read().splitlines()
            print(f"--- {name}, the last {min(len(lines), RECORD_TAIL)} of {len(lines)} lines "
                  f"(microseconds, what):", file=sys.stderr)
            print("\n".join(lines[-RECORD_TAIL:]), file=sys.stderr)


RECORD_TAIL = 150


def numbers(text):
    return [int(n) for n in re.findall(r"-?\d+", text)]


# FRETBOARD_TEST_DISPLAYS=200-299 confines the tests' X servers to those
# display numbers, so that two suites side by side, or a developer's own
# desktop, never meet one of them. Without it each server takes the first
# free number itself.
DISPLAYS_VARIABLE = "FRETBOARD_TEST_DISPLAYS"


def display_range():
    """The display numbers the tests may use, or None for any."""
    text = os.environ.get(DISPLAYS_VARIABLE, "").strip()
    if not text:
        return None
    found = re.fullmatch(r"(\d+)(?:\s*-\s*(\d+))?", text)
    first, last = (int(found.group(1)), int(found.group(2) or found.group(1))) if found else (0, -1)
    if not found or first > last or last > 32767:
        raise Failure(f"{DISPLAYS_VARIABLE}={text!r}: give a range of X display numbers, such as 200-299")
    return range(first, last + 1)


def display_taken(number):
    """Whether a server, or a compositor about to start one, holds the
    display: its lock file names a live process, or its abstract socket
    (which every X server here binds, and weston for its Xwayland) answers."""
    try:
        with open(f"/tmp/.X{number}-lock") as lock:
            pid = int(lock.read().strip() or 0)
        if pid > 0:
            os.kill(pid, 0)
            return True
    except (OSError, ValueError):
        pass
    probe = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        probe.connect(f"\0/tmp/.X11-unix/X{number}")
        return True
    except OSError:
        return False
    finally:
        probe.close()


# Run in a mount namespace of its own, a command that takes the first free
# display number from 0 up (weston's Xwayland) sees a /tmp of its own in
# which every number below the range is locked (by process 1, which always
# lives); what it binds in the range is seen outside through the abstract
# socket, which clients try first. The runtime and output folders are
# carried over.
CONFINE_SCRIPT = """\
set -e
first=$1 scratch=$2 kept=$3
shift 3
mount -t tmpfs -o mode=1777 fretboard-e2e "$scratch"
mkdir -m 1777 "$scratch/.X11-unix"
i=0
while [ "$i" -lt "$first" ]; do printf '%10d\\n' 1 > "$scratch/.X$i-lock"; i=$((i + 1)); done
# The folders under /tmp that the command uses (the runtime folder, the
# output folder), one a line, are seen through the new /tmp as before.
printf '%s\\n' "$kept" | while IFS= read -r folder; do
    case $folder in
    /tmp/*) mkdir -p "$scratch/${folder#/tmp/}"; mount --bind "$folder" "$scratch/${folder#/tmp/}" ;;
    esac
done
mount --rbind "$scratch" /tmp
exec "$@"
"""


def stop_all(processes):
    """Ends the processes, the last started first: asked, then killed where
    one does not end within five seconds."""
    for process in reversed(processes):
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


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
        self.watches = {}
        self.scratch_folders = []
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
        print(f"note: load factor {Load.measure():.1f} (deadlines and settle periods grow by it)")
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
        numbers = display_range()
        if numbers is not None and int(display) not in numbers:
            raise Failure(f"the X server is on display :{display}, outside {DISPLAYS_VARIABLE}="
                          f"{os.environ[DISPLAYS_VARIABLE]}")
        print(f"note: the X server on display {self.env['DISPLAY']}")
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

    def confined(self, command):
        """command, run so that an X display it chooses itself lies in
        FRETBOARD_TEST_DISPLAYS (as it is without the variable): in a mount
        namespace (unshare; as root, or with a user namespace of its own)
        whose /tmp holds the lock files of every number below the range."""
        numbers = display_range()
        if numbers is None:
            return command
        if not shutil.which("unshare"):
            raise Failure(f"unshare (util-linux) is missing: {DISPLAYS_VARIABLE} needs it for {command[0]}")
        user = [] if os.geteuid() == 0 else ["--user", "--map-root-user"]
        unshare = ["unshare", "--mount", "--propagation", "private", *user, "--"]
        # Where / is not a mount point (a plain chroot) no mount can be made
        # private, and a /tmp mounted over without that would show outside.
        tried = subprocess.run(unshare + ["true"], capture_output=True, text=True)
        if tried.returncode != 0:
            raise Skipped(f"{DISPLAYS_VARIABLE} keeps {command[0]}'s own X display in its range through a mount "
                          f"namespace, which cannot be made here ({tried.stderr.strip()}); in a chroot, bind-mount "
                          "its root on itself, or leave the variable unset")
        scratch = tempfile.mkdtemp(prefix="fretboard-e2e-tmp-", dir="/tmp")
        self.scratch_folders.append(scratch)
        kept = [self.env["XDG_RUNTIME_DIR"], os.path.realpath(self.out)]
        return unshare + ["sh", "-c", CONFINE_SCRIPT, "confine", str(numbers.start), scratch, "\n".join(kept)] + command

    def watch(self, window):
        """The Watch on window, started on first use (xwatch as named by
        use_watch)."""
        if window not in self.watches:
            if not WATCH_PROGRAM:
                raise Failure("no xwatch program named (use_watch)")
            self.watches[window] = Watch(self, WATCH_PROGRAM, window)
        return self.watches[window]

    def supporting_wm_check(self):
        """The window manager's own window, once it has announced itself."""
        def read(*window):
            return re.findall(r"window id # (0x[0-9a-f]+)", self.xprop(*window, "_NET_SUPPORTING_WM_CHECK"))
        found = read("-root")
        return found[0] if found and read("-id", found[0]) == found else None

    def start_server(self):
        numbers = display_range()
        if numbers is None:
            return self.start_server_on(None)
        # From a place of this process's own in the range, so that servers
        # started side by side seldom try the same number; one that finds it
        # taken exits, and the next is tried.
        offset = os.getpid() % len(numbers)
        for number in list(numbers[offset:]) + list(numbers[:offset]):
            if not display_taken(number):
                try:
                    return self.start_server_on(number)
                except Failure:
                    continue
        raise Failure(f"no free X display in {DISPLAYS_VARIABLE}={os.environ[DISPLAYS_VARIABLE]}")

    def start_server_on(self, number):
        """An X server on the display number, or (None) on the first free one."""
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
        if number is not None:
            # Given the number, the server still says on the descriptor when
            # it listens; it exits if another has the display.
            command.insert(1, f":{number}")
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
        stop_all(self.processes)
        for folder in (getattr(self, "home", None), self.env and self.env.get("XDG_RUNTIME_DIR"),
                       *self.scratch_folders):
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

    def window_image(self, window, name):
        """The window's own pixels, as the X server keeps them (for a window
        a compositor redirects, what it draws from)."""
        path = os.path.join(self.out, name)
        self.run("import", "-window", window, path)
        return path

    def pixel(self, path, x, y):
        return self.run("convert", path, "-format", f"%[pixel:p{{{x},{y}}}]", "info:").strip()

    def colours(self, path, rect):
        x, y, w, h = rect
        return int(self.run("convert", path, "-crop", f"{w}x{h}+{x}+{y}", "-format", "%k", "info:") or 0)


# What xwatch prints in answer to a command rather than about the window.
ANSWERS = ("mark", "ping", "wmsync")
# The events of a window that moves, changes size, is mapped or unmapped.
MOVES = ("configure", "map", "unmap")
# The same and drawing into the window: a text cursor's blink (a rectangle
# some ten pixels wide, twice a second) is no drawing of its content.
PAINTS = MOVES + ("damage",)
BLINK_AREA = 32 * 32


def counts(line, kinds):
    """Whether a line of the record is an event of kinds."""
    if line[0] not in kinds:
        return False
    return line[0] != "damage" or int(line[4]) * int(line[5]) >= BLINK_AREA


# How long nothing may happen to the window before the window manager and
# the program count as quiet, on an idle machine (see Watch.settle).
SETTLE = 0.3
# The same where the window manager cannot be asked whether it has handled
# everything: longer than the program's own wait for an answer (a second).
SETTLE_UNASKED = 1.5


class Watch:
    """The xwatch helper on one window: the events it reports, in order, also
    written to xwatch-<window>.record in the output folder. pings: whether
    the window's client answers _NET_WM_PING (Qt does)."""

    def __init__(self, session, program, window, pings=True):
        self.process = subprocess.Popen([program, window], env=session.env, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True)
        session.processes.append(self.process)
        if self.process.stdout.readline().strip() != "ready":
            raise Failure("xwatch did not start")
        self.window = window
        self.pings = pings
        self.unanswered = None  # the word of a wmsync not answered yet
        self.words = 0
        self.lines = []
        self.times = []  # microseconds, one per line
        self.answered = set()
        self.record = open(os.path.join(session.out, f"xwatch-{window}.record"), "a")
        session.watches.setdefault(window, self)
        self.condition = threading.Condition()
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        for line in self.process.stdout:
            stamp, *fields = line.split()
            with self.condition:
                self.lines.append(fields)
                self.times.append(int(stamp))
                if fields[0] in ANSWERS and len(fields) == 2:
                    self.answered.add(tuple(fields))
                self.condition.notify_all()
            self.record.write(line)
            self.record.flush()

    def ask(self, command, word, seconds):
        """Sends xwatch a command and waits for its answer; whether it came
        within the deadline (seconds on an idle machine)."""
        self.process.stdin.write(f"{command} {word}\n")
        self.process.stdin.flush()
        started, extended = time.monotonic(), [False]
        while True:
            with self.condition:
                if self.condition.wait_for(lambda: (command, word) in self.answered, 0.1):
                    return True
            if deadline_passed(started, seconds, extended):
                return False

    def word(self, kind):
        self.words += 1
        return f"{kind}-{self.words}"

    def mark(self, word):
        """Every event before this point comes before the mark in the log."""
        if not self.ask("mark", word, 10):
            raise Failure("xwatch did not answer")

    def ping(self):
        """Returns once the client has handled every event the X server sent
        it before now; its requests made until then have reached the server."""
        if not self.ask("ping", self.word("ping"), 20):
            raise Failure(f"the program did not answer _NET_WM_PING in {scaled(20):.0f} s: it handles no events")

    def wm_sync(self):
        """Whether the window manager has handled every request that reached
        the server before now (it answers a request after them). One that
        left such a request unanswered (fvwm while it runs a move of its own,
        weston's always) is asked again only once that answer has come."""
        if self.unanswered:
            if ("wmsync", self.unanswered) not in self.answered:
                return False
            print(f"note: the window manager answered {self.unanswered} late: it is asked again")
            self.unanswered = None
        word = self.word("wmsync")
        if self.ask("wmsync", word, 3):
            return True
        self.unanswered = word
        print(f"note: the window manager left {word}, a configure request of an unmapped window, unanswered: "
              f"until it answers, quiet is {SETTLE_UNASKED} s (times the load) without an event")
        return False

    def since(self, word, times=False):
        with self.condition:
            start = self.lines.index(["mark", word]) + 1
            if times:
                return list(zip(self.times[start:], self.lines[start:]))
            return list(self.lines[start:])

    def last(self, kinds, before=None):
        """The microseconds of the last event of kinds (before line index
        before), or None."""
        with self.condition:
            end = len(self.lines) if before is None else before
            return next((self.times[i] for i in range(end - 1, -1, -1) if counts(self.lines[i], kinds)), None)

    def settle(self, what, seconds=30, period=SETTLE, kinds=MOVES):
        """Waits until the window manager and the program are quiet about the
        window, never for the first moment it looks right: the program has
        handled every event and sent every request that came of them (two
        pings: a decision it queues runs on its next turn of the event loop,
        before the second), the window manager has handled those requests
        (a request of xwatch's own, handled after them), and then nothing of
        kinds happens to the window for a settle period, nothing having
        happened in all that time; else the round begins again. kinds:
        MOVES, or PAINTS to wait for the drawing too. The settle
        period, grown with the load, covers what no round trip reaches: a
        window manager's or compositor's own timers.

        Returns the microseconds of the last such event, or None if there was
        none. The deadline (seconds on an idle machine) bounds a window that
        never comes to rest: a failure, with the last events in its text."""
        started, extended = time.monotonic(), [False]
        while True:
            with self.condition:
                start = len(self.lines)
            if self.pings:
                self.ping()
                self.ping()
            rest = scaled(period if self.wm_sync() else max(period, SETTLE_UNASKED))

            def moved():
                return any(counts(line, kinds) for line in self.lines[start:])
            with self.condition:
                self.condition.wait_for(moved, rest)
                if not moved():
                    return self.last(kinds)
                recent = [" ".join(line) for line in self.lines[start:] if counts(line, kinds)][-6:]
            if deadline_passed(started, seconds, extended):
                raise Failure(f"{what}: the window did not come to rest in {time.monotonic() - started:.1f} s "
                              f"(load factor {Load.factor:.1f}): still {recent}")
