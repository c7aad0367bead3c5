#!/usr/bin/env python3
"""Writes the changelog of the next release for the upgrade tests: the given
changelog with one entry on top whose version is the newest entry's with the
last part raised by one, dated now, as a release adds it.

    next_release.py CHANGELOG OUTPUT   prints the new version
"""

import email.utils
import re
import sys


def main(changelog, output):
    with open(changelog, encoding="utf-8") as f:
        text = f.read()
    match = re.match(r"velorin-duvoru \((\d+)\.(\d+)\.(\d+)\) (\S+); urgency=(\S+)\n", text)
    if not match:
        raise SystemExit(f"next_release: {changelog} does not start with an entry")
    major, minor, patch, suite, urgency = match.groups()
    version = f"{major}.{minor}.{int(patch) + 1}"
    entry = (f"velorin-duvoru ({version}) {suite}; urgency={urgency}\n\n"
             "  * The next release, made by the upgrade tests from the same source.\n"
             "  * Its notes have two items & a character that XML escapes.\n\n"
             f" -- Velorin <packages@velorin.dev>  {email.utils.formatdate(usegmt=False)}\n\n")
    with open(output, "w", encoding="utf-8") as f:
        f.write(entry + text)
    print(version)


if __name__ == "__main__":
    main(*sys.argv[1:])
