#!/usr/bin/env python3
"""The program has no command line: none of Qt's own options changes the
designed window, and the platform is still chosen through the environment.

Runs the built program under the offscreen platform with the probe plugin,
once without arguments and once with each option, and compares what the
probe saw."""

import argparse
import sys
import tempfile

sys.dont_write_bytecode = True
import probe  # noqa: E402  (after the line above, which keeps the tree free of bytecode)


def run(program, plugins, arguments):
    result, lines = probe.run(program, plugins, arguments)
    return result.returncode, [line for line in lines if not line.startswith("row=")], probe.rows(lines)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--probe-plugins", required=True)
    args = parser.parse_args()

    stylesheet = tempfile.NamedTemporaryFile("w", suffix=".qss", delete=False)
    stylesheet.write("* { color: red; font-size: 40px; }")
    stylesheet.close()

    code, designed, rows = run(args.program, args.probe_plugins, [])
    expected = ["title=Расчет грифа", "frame=192,114,669,199", "direction=ltr", "styleSheet="]
    missing = [line for line in expected if line not in designed]
    if code != 0 or missing or len(rows) != 24:
        print(f"FAILED: without arguments: exit {code}, missing {missing}, {len(rows)} rows: {designed}")
        return 1

    failures = 0
    for options in (["-qwindowgeometry", "300x100+10+10"], ["-geometry", "300x100+10+10"], ["-reverse"],
                    ["-qwindowtitle", "Foo"], ["-style", "windows"], ["-stylesheet", stylesheet.name],
                    ["-stylesheet=" + stylesheet.name], ["-platform", "minimal"], ["-widgetcount"],
                    ["--", "-reverse"], ["648", "24"]):
        code, seen, seen_rows = run(args.program, args.probe_plugins, options)
        if code == 0 and seen == designed and seen_rows == rows:
            print(f"ok: {' '.join(options)} leaves the window as designed")
        else:
            failures += 1
            changed = sorted(set(seen) ^ set(designed))
            print(f"FAILED: {' '.join(options)}: exit {code}, differs in {changed}, {len(seen_rows)} rows")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
