#!/usr/bin/env python3
"""Runs a command inside a real X session (Xvfb, openbox and a dock, see
xsession.py) and ends with its exit code:

    in_session.py --dock <dock> --out <folder> -- <command> [<argument>...]
"""

import argparse
import subprocess
import sys

from xsession import Failure, Session, print_logs


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dock", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    try:
        with Session(args.dock, args.out) as session:
            code = subprocess.run(command, env=session.env, timeout=240).returncode
    except Failure as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        print_logs(args.out)
        return 1
    return code


if __name__ == "__main__":
    sys.exit(main())
