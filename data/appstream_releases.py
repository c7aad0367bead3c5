#!/usr/bin/env python3
"""Writes the AppStream metadata with its <releases> made from the package
changelog, so that a release's version, date and notes are written once, in
the changelog, and the software centre shows the same as the package.

    appstream_releases.py TEMPLATE CHANGELOG OUTPUT

TEMPLATE holds the line @RELEASES@ where the element goes. Each changelog
entry becomes a release, newest first as in the changelog; its bullets
become the release's notes (one paragraph, or a list for several).
"""

import email.utils
import re
import sys
from xml.sax.saxutils import escape

HEADER = re.compile(r"^velorin-duvoru \(([^)]+)\) [^;]+; urgency=\S+$")
TRAILER = re.compile(r"^ -- .+ <[^>]+>  (.+)$")


def entries(text):
    """[(version, ISO date, [note, ...])] in the changelog's order."""
    found, current, notes = [], None, []
    for number, line in enumerate(text.splitlines(), 1):
        if match := HEADER.match(line):
            if current:
                raise ValueError(f"line {number}: a new entry before the last one's trailer")
            current, notes = match.group(1), []
        elif line.startswith("  * "):
            notes.append(line[4:].strip())
        elif line.startswith("    ") and notes:
            notes[-1] += " " + line.strip()
        elif match := TRAILER.match(line):
            if not current or not notes:
                raise ValueError(f"line {number}: a trailer without an entry or notes")
            date = email.utils.parsedate_to_datetime(match.group(1))
            found.append((current, date.date().isoformat(), notes))
            current = None
        elif line.strip():
            raise ValueError(f"line {number}: not part of a changelog entry: {line!r}")
    if current or not found:
        raise ValueError("the changelog ends inside an entry, or has none")
    return found


def releases_xml(found):
    lines = ["  <releases>"]
    for version, date, notes in found:
        lines.append(f'    <release version="{escape(version)}" date="{date}">')
        lines.append("      <description>")
        if len(notes) == 1:
            lines.append(f"        <p>{escape(notes[0])}</p>")
        else:
            lines.append("        <ul>")
            lines += [f"          <li>{escape(note)}</li>" for note in notes]
            lines.append("        </ul>")
        lines += ["      </description>", "    </release>"]
    lines.append("  </releases>")
    return "\n".join(lines)


def main(template, changelog, output):
    with open(changelog, encoding="utf-8") as f:
        found = entries(f.read())
    with open(template, encoding="utf-8") as f:
        text = f.read()
    if text.count("@RELEASES@") != 1:
        raise SystemExit(f"{template}: expected one @RELEASES@")
    with open(output, "w", encoding="utf-8") as f:
        f.write(text.replace("@RELEASES@", releases_xml(found)))


if __name__ == "__main__":
    try:
        main(*sys.argv[1:])
    except (TypeError, ValueError) as e:
        raise SystemExit(f"appstream_releases: {e}")
