#!/usr/bin/env python3
"""The files that make the client a desktop application, as the build makes
them: both validators accept them, and they agree with each other and with
the code on the application id, the icon name, the window class, the version
and the screenshots they point at. The AppStream releases are made from the
package changelog; dpkg's own reader of that changelog is what they are
checked against."""

import argparse
import configparser
import datetime
import email.utils
import os
import re
import struct
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ET

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
DATA = os.path.join(ROOT, "data")
ARGS = None  # from the command line: the project's version and the built files


def source_constant(path, name):
    with open(os.path.join(ROOT, path)) as f:
        match = re.search(name + r'\s*=\s*"([^"]+)"', f.read())
    assert match, f"{name} not found in {path}"
    return match.group(1)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is not a PNG"
    return struct.unpack(">II", head[16:24])


class DesktopDataTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.app_id = source_constant("src/gtk/application.h", "applicationId")
        cls.desktop_path = os.path.join(DATA, cls.app_id + ".desktop")
        cls.metainfo_path = ARGS.metainfo
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(cls.desktop_path)
        cls.entry = entry["Desktop Entry"]
        cls.metainfo = ET.parse(cls.metainfo_path).getroot()

    def test_both_validators_accept_the_files(self):
        for argv in (["desktop-file-validate", self.desktop_path],
                     ["appstreamcli", "validate", "--no-net", self.metainfo_path]):
            with self.subTest(tool=argv[0]):
                result = subprocess.run(argv, capture_output=True, text=True)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                self.assertNotRegex(result.stdout + result.stderr, r"(?m)^[EW]: ")

    def test_every_name_of_the_client_is_its_application_id(self):
        launchable = self.metainfo.find("launchable[@type='desktop-id']")
        cases = [
            ("metainfo id", self.metainfo.findtext("id"), self.app_id),
            ("launchable", launchable.text if launchable is not None else None, self.app_id + ".desktop"),
            ("Icon", self.entry.get("Icon"), self.app_id),
            ("StartupWMClass", self.entry.get("StartupWMClass"), self.app_id),
            ("window icon name", source_constant("src/gtk/resources.h", "kAppIconName"), self.app_id),
            ("Exec", self.entry.get("Exec"), "velorin-duvoru"),
            ("provided binary", self.metainfo.findtext("provides/binary"), "velorin-duvoru"),
            ("StartupNotify", self.entry.get("StartupNotify"), "true"),
        ]
        for what, got, want in cases:
            with self.subTest(what=what):
                self.assertEqual(got, want)

    def test_the_releases_are_the_changelog_entries_newest_first_with_this_version_on_top(self):
        out = subprocess.run(["dpkg-parsechangelog", "-l", ARGS.changelog, "--all", "--format", "rfc822"],
                             capture_output=True, text=True, check=True).stdout
        entries = []
        for block in out.strip().split("\n\n"):
            fields, key = {}, None
            for line in block.split("\n"):
                if line.startswith(" ") and key:
                    fields[key] += "\n" + line
                else:
                    key, _, value = line.partition(":")
                    fields[key] = value.strip()
            # The bullets of the entry, each joined into one line.
            notes = re.findall(r"^ {3}\* (.*(?:\n {5}.*)*)", fields["Changes"], re.M)
            date = email.utils.parsedate_to_datetime(fields["Date"]).date()
            entries.append((fields["Version"], date.isoformat(), [" ".join(n.split()) for n in notes]))
        releases = [(r.get("version"), r.get("date"),
                     [" ".join("".join(e.itertext()).split()) for e in r.findall("description/*")
                      if e.tag == "p"] + [" ".join("".join(e.itertext()).split())
                                          for e in r.findall("description/ul/li")])
                    for r in self.metainfo.findall("releases/release")]
        self.assertEqual(releases, entries)
        self.assertEqual(entries[0][0], ARGS.version)
        dates = [datetime.date.fromisoformat(d) for _, d, _ in entries]
        self.assertEqual(dates, sorted(dates, reverse=True), "the changelog is not newest first")
        with open(ARGS.manpage) as f:
            self.assertIn(f'"Velorin Duvoru {ARGS.version}"', f.read())

    def test_the_program_prints_this_version_without_a_display(self):
        # Before anything of the toolkit: no display, no session bus.
        result = subprocess.run([ARGS.client, "--version"], env={"PATH": os.environ.get("PATH", "")},
                                capture_output=True, text=True, timeout=60)
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (0, f"Velorin Duvoru {ARGS.version}\n", ""))

    def test_every_screenshot_is_shipped_at_its_declared_size(self):
        images = self.metainfo.findall("screenshots/screenshot/image")
        self.assertGreaterEqual(len(images), 1)
        self.assertEqual(len([s for s in self.metainfo.findall("screenshots/screenshot")
                              if s.get("type") == "default"]), 1)
        for image in images:
            name = image.text.rsplit("/", 1)[-1]
            with self.subTest(screenshot=name):
                path = os.path.join(DATA, "screenshots", name)
                self.assertTrue(os.path.isfile(path), f"{name} is not in data/screenshots")
                self.assertEqual(png_size(path), (int(image.get("width")), int(image.get("height"))))
                self.assertLess(os.path.getsize(path), 512 * 1024, "keep the shipped screenshots small")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    for option in ("--version", "--changelog", "--metainfo", "--manpage", "--client"):
        parser.add_argument(option, required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
