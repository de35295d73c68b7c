#!/usr/bin/env python3
"""Builds the .deb with CPack and checks it: lintian reports neither errors nor
warnings, and the dependencies were computed from the program's libraries."""

import argparse
import glob
import subprocess
import sys
import tempfile


def check(condition, message):
    if not condition:
        print(f"FAILED: {message}", file=sys.stderr)
        sys.exit(1)
    print(f"ok: {message}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    args = parser.parse_args()

    out = tempfile.mkdtemp(prefix="fretboard-deb-")
    subprocess.run(["cpack", "-G", "DEB", "--config", f"{args.build}/CPackConfig.cmake", "-B", out],
                   check=True, stdout=subprocess.DEVNULL)
    packages = glob.glob(f"{out}/fretboard_*.deb")
    check(len(packages) == 1, f"one package built: {packages}")
    package = packages[0]

    depends = subprocess.run(["dpkg-deb", "--field", package, "Depends"], capture_output=True, text=True,
                             check=True).stdout
    for library in ("libqt6widgets6", "libqt6gui6", "libqt6core6", "libc6", "libstdc++6"):
        check(library in depends, f"Depends names {library}: {depends.strip()}")
    check("qt6-qpa-plugins" in depends, "Depends names Qt's platform plugins")
    files = subprocess.run(["dpkg-deb", "--contents", package], capture_output=True, text=True, check=True).stdout
    check("./usr/bin/fretboard" in files and "./usr/share/applications/" in files, "the package holds the program")

    result = subprocess.run(["lintian", "--fail-on", "error,warning", "--tag-display-limit", "0", package],
                            capture_output=True, text=True)
    print(result.stdout, end="")
    check(result.returncode == 0, f"lintian reports no errors or warnings {result.stderr}")


if __name__ == "__main__":
    main()
