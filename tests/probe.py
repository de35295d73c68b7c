"""The program run as installed, under Qt's offscreen platform, with the probe
plugin (probe_plugin.cpp) loaded into it: the probe writes how the window
looks, presses Enter on the focused control, writes the table and closes the
window. The tests that start the program this way share this module; they
import it with sys.dont_write_bytecode set, so that no __pycache__ is left in
the source tree."""

import json
import os
import shutil
import subprocess
import tempfile

DISPLAY_VARIABLES = ("DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET")


def run(program, plugins, arguments=(), base=None, cwd=None, **variables):
    """Runs program with arguments in base (the test's environment by default)
    less any display, with the probe's variables and then `variables` on top.
    Returns the finished process and the probe's lines, none if it wrote
    nothing."""
    folder = tempfile.mkdtemp(prefix="fretboard-probe-")  # mode 0700, as XDG_RUNTIME_DIR must be
    out = os.path.join(folder, "probe.txt")
    # A screen that holds the designed window: Qt's offscreen one is 800
    # pixels wide, and the window, which reaches 861, would start moved in.
    screens = os.path.join(folder, "screens.json")
    with open(screens, "w") as f:
        json.dump({"screens": [{"name": "probe", "x": 0, "y": 0, "width": 1024, "height": 768}]}, f)
    env = {k: v for k, v in (os.environ if base is None else base).items() if k not in DISPLAY_VARIABLES}
    env.update(QT_QPA_PLATFORM=f"offscreen:configfile={screens}", QT_PLUGIN_PATH=plugins,
               QT_QPA_GENERIC_PLUGINS="fretboardprobe", FRETBOARD_PROBE_OUT=out, XDG_RUNTIME_DIR=folder)
    env.update(variables)
    try:
        result = subprocess.run([program, *arguments], env=env, capture_output=True, text=True, timeout=60, cwd=cwd)
        lines = open(out, encoding="utf-8").read().splitlines() if os.path.exists(out) else []
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return result, lines


def rows(lines):
    """The table's rows as "number text|distance text"."""
    return [line[len("row="):] for line in lines if line.startswith("row=")]


def without_locale(environment=None):
    """The environment less every variable that chooses a locale, so that a
    test names the one it compares against."""
    return {k: v for k, v in (os.environ if environment is None else environment).items()
            if not k.startswith(("LC_", "LANG"))}
