#!/usr/bin/env python3
"""Installs the build into a fresh prefix and checks the tree as a desktop sees it.

The desktop entry and the AppStream metadata pass their validators with no
error or warning, every file is where the freedesktop conventions put it
(and nothing else is installed), the icons have the sizes their folders say,
one application id names entry, icon and metadata, and the installed program
starts from the prefix (offscreen) and computes the default table, with the
decimal separator of the locale it is started in.
"""

import argparse
import os
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

sys.dont_write_bytecode = True
import probe  # noqa: E402  (after the line above, which keeps the tree free of bytecode)

SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
# The validators' verdicts, read here, in C whatever the user's locale.
C_LOCALE = dict({k: v for k, v in os.environ.items() if k != "LANGUAGE"}, LC_ALL="C.UTF-8")
DEFAULTS = ["36.4", "70.7", "103.1", "133.7", "162.5", "189.8", "215.5", "239.8", "262.7", "284.3", "304.7", "324",
            "342.2", "359.3", "375.5", "390.8", "405.3", "418.9", "431.7", "443.9", "455.3", "466.1", "476.4", "486"]
# The locale variables the program is started with, and the separator its
# distances must have: LC_ALL before LC_NUMERIC before LANG, as the C library
# reads them.
LOCALES = [
    ({"LC_ALL": "C.UTF-8"}, "."),
    ({"LANG": "ru_RU.UTF-8"}, ","),
    ({"LANG": "de_DE.UTF-8"}, ","),
    ({"LANG": "C.UTF-8", "LC_NUMERIC": "ru_RU.UTF-8"}, ","),
    ({"LANG": "ru_RU.UTF-8", "LC_NUMERIC": "C.UTF-8"}, "."),
    ({"LANG": "de_DE.UTF-8", "LC_ALL": "C.UTF-8"}, "."),
]


def fail(message):
    print(f"FAILED: {message}", file=sys.stderr)
    sys.exit(1)


def check(condition, message):
    if not condition:
        fail(message)
    print(f"ok: {message}")


def png_size(path):
    with open(path, "rb") as file:
        header = file.read(24)
    if header[:8] != b"\x89PNG\r\n\x1a\n":
        fail(f"{path} is not a PNG file")
    return struct.unpack(">II", header[16:24])


def desktop_entry(path):
    entry = {}
    for line in open(path, encoding="utf-8"):
        if "=" in line and not line.startswith("#"):
            key, value = line.rstrip("\n").split("=", 1)
            entry[key] = value
    return entry


def is_cyrillic(text):
    return all("\u0400" <= c <= "\u04ff" or c == " " for c in text)


def manual_page(page):
    """man shows the page without a warning, its Russian words in Cyrillic where
    the terminal has them and transliterated under LANG=C, where man formats
    for ASCII; lintian's own check (-Tutf8 with warnings) finds nothing."""
    def man(locale, *options):
        env = {k: v for k, v in os.environ.items() if not k.startswith(("LC_", "LANG", "MAN", "PAGER"))}
        env.update(LC_ALL=locale, MANWIDTH="80")
        return subprocess.run(["man", *options, "-l", page], env=env, capture_output=True, text=True)
    plain, utf8 = man("C", "-P", "cat"), man("C.UTF-8", "-P", "cat")
    check(plain.returncode == 0 and not plain.stderr, f"man under LANG=C shows the page {plain.stderr}")
    check("Raschet grifa" in plain.stdout and "Rasschitat'" in plain.stdout,
          "under LANG=C the Russian words are transliterated, not dropped")
    check(utf8.returncode == 0 and not utf8.stderr and "Расчет грифа" in utf8.stdout and "Рассчитать" in utf8.stdout,
          f"under C.UTF-8 the Russian words are in Cyrillic {utf8.stderr}")
    check("takes no options" in " ".join(plain.stdout.split()), "the page says that the program takes no options")
    check(all(key in plain.stdout for key in ("KEYBOARD", "Shift+Tab", "Alt+C", "Escape", "Ctrl+End")),
          "the page says how the window is used from the keyboard")
    lint = man("C.UTF-8", "--warnings", "-E", "UTF-8", "-Tutf8", "-Z")
    check(lint.returncode == 0 and not lint.stderr, f"groff has no warning for the page {lint.stderr}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--app-id", required=True)
    parser.add_argument("--probe-plugins", required=True)
    parser.add_argument("--locales", required=True, help="where the C library finds ru_RU.UTF-8 and de_DE.UTF-8")
    args = parser.parse_args()
    app_id = args.app_id

    prefix = tempfile.mkdtemp(prefix="fretboard-install-")
    subprocess.run(["cmake", "--install", args.build, "--prefix", prefix], check=True, stdout=subprocess.DEVNULL)

    expected = {
        "bin/fretboard",
        f"share/applications/{app_id}.desktop",
        f"share/metainfo/{app_id}.metainfo.xml",
        f"share/icons/hicolor/scalable/apps/{app_id}.svg",
        "share/man/man1/fretboard.1",
    } | {f"share/icons/hicolor/{n}x{n}/apps/{app_id}.png" for n in SIZES}
    installed = {os.path.relpath(os.path.join(root, name), prefix)
                 for root, _, names in os.walk(prefix) for name in names}
    check(installed == expected, "the installed files are exactly those expected: " +
          f"missing {sorted(expected - installed)}, unexpected {sorted(installed - expected)}")
    check(os.access(os.path.join(prefix, "bin/fretboard"), os.X_OK), "the program is executable")
    for n in SIZES:
        size = png_size(os.path.join(prefix, f"share/icons/hicolor/{n}x{n}/apps/{app_id}.png"))
        check(size == (n, n), f"the {n}x{n} icon is {size[0]}x{size[1]}")
    svg = ElementTree.parse(os.path.join(prefix, f"share/icons/hicolor/scalable/apps/{app_id}.svg")).getroot()
    check(svg.tag.endswith("svg"), "the scalable icon is an SVG drawing")

    desktop = os.path.join(prefix, f"share/applications/{app_id}.desktop")
    result = subprocess.run(["desktop-file-validate", desktop], capture_output=True, text=True, env=C_LOCALE)
    check(result.returncode == 0 and not (result.stdout + result.stderr).strip(),
          f"desktop-file-validate has nothing to say {result.stdout}{result.stderr}")
    entry = desktop_entry(desktop)
    check(entry.get("Comment") and entry.get("Comment[ru]"), "English and Russian comments")
    check(entry.get("Icon") == app_id and entry.get("Exec") == "fretboard", "the entry names the icon and program")
    keywords, russian = entry.get("Keywords", ""), entry.get("Keywords[ru]", "")
    check(keywords.isascii() and "fret" in keywords.split(";"), f"English keywords: {keywords}")
    check(russian and all(is_cyrillic(word) for word in russian.strip(";").split(";")),
          f"Russian keywords apart: {russian}")

    metainfo = os.path.join(prefix, f"share/metainfo/{app_id}.metainfo.xml")
    result = subprocess.run(["appstreamcli", "validate", "--pedantic", "--no-net", "--explain", metainfo],
                            capture_output=True, text=True, env=C_LOCALE)
    problems = [line for line in result.stdout.splitlines() if line[:2] in ("E:", "W:", "I:", "P:")]
    check(result.returncode == 0 and not problems, f"appstreamcli validate --pedantic passes {problems}{result.stderr}")
    component = ElementTree.parse(metainfo).getroot()
    lang = "{http://www.w3.org/XML/1998/namespace}lang"
    check(component.findtext("id") == app_id, "the metadata's id")
    check(component.find("launchable").text == f"{app_id}.desktop", "the metadata launches the entry")
    names = {n.get(lang): n.text for n in component.findall("name")}
    check(names.keys() == {None, "ru"} and names[None].isascii() and names["ru"] == "Расчет грифа",
          f"an English name, and the Russian one as its translation: {names}")
    # A menu and a software centre show the same name in every language.
    entry_names = {(key[5:-1] if key != "Name" else None): value for key, value in entry.items()
                   if key == "Name" or (key.startswith("Name[") and key.endswith("]"))}
    check(entry_names == names, f"the desktop entry's names are the metadata's, language by language: {entry_names}")
    summaries = {s.get(lang): s.text for s in component.findall("summary")}
    check(None in summaries and "ru" in summaries, "English and Russian summaries")
    # The project owns no web site: the distributor adds the homepage and screenshot addresses.
    check(component.find("url") is None and component.find("screenshots") is None,
          "the metadata names no web address")
    check(component.find("releases/release") is not None and component.findtext("project_license"),
          "a release and the licence")

    manual_page(os.path.join(prefix, "share/man/man1/fretboard.1"))

    program = os.path.join(prefix, "bin/fretboard")
    result, lines = probe.run(program, args.probe_plugins, cwd="/", LC_ALL="C.UTF-8")
    check(result.returncode == 0, f"the installed program ran and ended with exit code {result.returncode}")
    check("title=Расчет грифа" in lines, "the installed program showed its window")
    check(f"desktopFileName={app_id}" in lines, "the Qt desktop file name is the application id")
    check("icon=set" in lines and "focus=Button1" in lines, "icon set, focus on the calculate button")

    base = dict(probe.without_locale(), LOCPATH=args.locales)
    for variables, separator in LOCALES:
        named = " ".join(f"{k}={v}" for k, v in variables.items())
        result, lines = probe.run(program, args.probe_plugins, base=base, cwd="/", **variables)
        expected = [f"    {i}|{' ' * 23}{d.replace('.', separator)}" for i, d in enumerate(DEFAULTS, 1)]
        check(result.returncode == 0 and probe.rows(lines) == expected,
              f"under {named} the default table with the separator \"{separator}\" {probe.rows(lines)[:1]}")


if __name__ == "__main__":
    main()
