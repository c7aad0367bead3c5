#!/usr/bin/env python3
"""What a user does every day besides loading pages, with the real client,
the real engine and the demo service: links for mail and phone go to the
desktop, downloads land in the Downloads folder with a snackbar, the keys
and mouse buttons of every browser view work, and every permission request
that reaches the client is a prompt of its own.

The desktop is a test one: the client's XDG folders point into a folder of
this suite, where a mimeapps.list names a handler for mailto:, tel:, text
files and folders that writes each address it is given to a file. Nothing
in the client knows about it."""

import json
import os
import stat
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

import harness
from harness import CONFIG, wait_for, is_load

TITLE = "Velorin Duvoru"
HANDLED_TYPES = ["x-scheme-handler/mailto", "x-scheme-handler/tel", "text/plain", "inode/directory",
                 "application/x-shellscript", "application/octet-stream"]


def make_desktop(root, types=HANDLED_TYPES):
    """A home, a Downloads folder and a desktop whose default handler for
    `types` appends each address to `handled`."""
    folders = {name: os.path.join(root, name) for name in ("home", "config", "data", "dl")}
    for folder in folders.values():
        os.makedirs(folder)
    handled = os.path.join(root, "handled")
    script = os.path.join(root, "handler.sh")
    with open(script, "w") as f:
        f.write('#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s"\n' % handled)
    os.chmod(script, os.stat(script).st_mode | stat.S_IEXEC)
    apps = os.path.join(folders["data"], "applications")
    os.makedirs(apps)
    with open(os.path.join(apps, "velorin-test-handler.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Test handler\nNoDisplay=true\n"
                f"Exec={script} %u\nMimeType={';'.join(types)};\n")
    with open(os.path.join(folders["config"], "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\n")
        for kind in types:
            f.write(f"{kind}=velorin-test-handler.desktop\n")
    with open(os.path.join(folders["config"], "user-dirs.dirs"), "w") as f:
        f.write(f'XDG_DOWNLOAD_DIR="{folders["dl"]}"\n')
    env = {"HOME": folders["home"], "XDG_CONFIG_HOME": folders["config"], "XDG_DATA_HOME": folders["data"]}
    return env, folders, handled


class EverydayTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="velorin-everyday-")
        env, cls.folders, cls.handled_file = make_desktop(cls.root)
        cls.display = harness.Display()
        cls.service = harness.Service(CONFIG["port"])
        cls.client = harness.Window([CONFIG["client"]], cls.display, TITLE, extra_env=env)
        cls.home = cls.sign_in(cls.service.wait_report("the start page", is_load("/login"), timeout=30))

    @classmethod
    def tearDownClass(cls):
        harness.shut_down(cls.client, cls.service, cls.display)

    # --- helpers

    def handled(self):
        """What the desktop was asked to open; local files as paths, however GIO passed them."""
        try:
            with open(self.handled_file) as f:
                lines = [line.strip() for line in f if line.strip()]
        except OSError:
            return []
        return [urllib.parse.unquote(l[len("file://"):]) if l.startswith("file://") else l for l in lines]

    def last_load(self):
        loads = [r for r in self.service.reports() if r["type"] == "load"]
        return loads[-1] if loads else None

    @classmethod
    def sign_in(cls, login):
        """From the sign-in page (its form is filled in) to the demo page with the buttons."""
        seq = cls.service.last_seq()
        cls.client.click_page(login["rects"]["sign-in"])
        return cls.service.wait_report("/demo", is_load("/demo"), seq)

    def to_demo(self):
        """Back on /demo with no card and no prompt, whatever the last test left."""
        self.client.wait_gone("the prompt", text="Permission requested")
        for _ in range(6):
            if self.client.widgets(text="Open home"):
                seq = self.service.last_seq()
                self.client.click_widget(self.client.widgets(text="Open home")[0])
                self.sign_in(self.service.wait_report("/login", is_load("/login"), seq))
                break
            if self.last_load()["path"] == "/demo":
                break
            # One step back; a page without a report of its own (data:) gives none.
            seq = self.service.last_seq()
            self.client.click_widget(self.client.wait_widget("Back", tooltip="Back"))
            try:
                self.service.wait_report("a page back", lambda r: r["type"] == "load", seq, timeout=5)
            except AssertionError:
                pass
        self.__class__.home = self.last_load()
        self.assertEqual(self.home["path"], "/demo")
        self.client.wait_gone("the card", text="Workspace unavailable")

    def to_everyday(self):
        self.to_demo()
        seq = self.service.last_seq()
        self.client.click_page(self.home["rects"]["everyday"])
        return self.service.wait_report("/everyday", is_load("/everyday"), seq)

    def focus_page(self, load):
        """A click on the page's title: the page has the keyboard, nothing happens."""
        self.client.click_page(load["rects"]["title"])
        time.sleep(0.2)

    def keys(self, *names):
        self.client.xdotool("key", "--window", self.client.id, *names)

    def prompts_since(self, t):
        return [w for s in self.client.states() if s["t"] >= t for win in s["windows"] for w in win["widgets"]
                if w["text"] == "Permission requested"]

    # --- links

    def test_1_mail_and_phone_links_go_to_the_desktop_and_nothing_else_does(self):
        page = self.to_everyday()
        for name, address in (("mailto", "mailto:team@example.test?subject=Hello"), ("tel", "tel:+15550100")):
            with self.subTest(link=name):
                seq = self.service.last_seq()
                self.client.click_page(page["rects"][name])
                wait_for(name + " at the desktop", lambda: address in self.handled())
                time.sleep(0.5)
                self.assertEqual([r for r in self.service.reports() if r["seq"] > seq and r["type"] == "load"], [],
                                 "the page changed")
                self.assertNotIn("Workspace unavailable", self.client.texts())
        # Local files, script, data and a mailto: without a click reach no desktop and show no card.
        before = self.handled()
        for name in ("file", "javascript", "data"):
            self.client.click_page(page["rects"][name])
            time.sleep(0.3)
        time.sleep(1)
        self.assertEqual(self.handled(), before)
        self.assertNotIn("Workspace unavailable", self.client.texts())
        page = self.to_everyday()
        seq = self.service.last_seq()
        self.client.click_page(page["rects"]["auto-mailto"])
        self.service.wait_report("the page that mails by itself", is_load("/everyday/auto-mailto"), seq)
        time.sleep(2)
        self.assertEqual(self.handled(), before)
        self.assertNotIn("Workspace unavailable", self.client.texts())
        self.assertEqual(self.last_load()["path"], "/everyday/auto-mailto")
        self.client.screenshot("everyday-links")

    # --- downloads

    def snackbar(self, text, timeout=20.0):
        return self.client.wait_widget("the snackbar saying " + repr(text), timeout=timeout, text=text)

    def test_2_downloads_land_in_the_downloads_folder_and_the_snackbar_says_so(self):
        page = self.to_everyday()
        dl = self.folders["dl"]
        self.client.click_page(page["rects"]["dl-report"])
        self.snackbar("Downloaded report.txt")
        self.client.screenshot("everyday-snackbar")
        self.client.click_page(page["rects"]["dl-report"])
        self.snackbar("Downloaded report (1).txt")
        with open(os.path.join(dl, "report.txt")) as f:
            self.assertEqual(f.read(), "quarterly report\n")
        with open(os.path.join(dl, "report (1).txt")) as f:
            self.assertEqual(f.read(), "quarterly report\n")

        before = len(self.handled())
        self.client.click_widget(self.client.wait_widget("Open", text="Open"))
        self.client.click_widget(self.client.wait_widget("Show in folder", text="Show in folder"))
        wait_for("the desktop to open both", lambda: len(self.handled()) >= before + 2)
        opened = self.handled()[before:]
        self.assertEqual(opened, [os.path.join(dl, "report (1).txt"), dl])

        # A program is shown in its folder, never opened.
        self.client.click_page(page["rects"]["dl-script"])
        self.snackbar("Downloaded setup.sh")
        self.assertEqual(self.client.widgets(text="Open"), [])
        self.assertTrue(self.client.widgets(text="Show in folder"))

        # A name that climbs out of the folder stays in it.
        self.client.click_page(page["rects"]["dl-climb"])
        self.snackbar("Downloaded climbed.txt")
        self.assertTrue(os.path.isfile(os.path.join(dl, "climbed.txt")))

        # A page's own generated file.
        self.client.click_page(page["rects"]["dl-blob"])
        self.snackbar("Downloaded generated.txt")

        self.client.click_page(page["rects"]["dl-slow"])
        self.snackbar("Downloading slow.bin\u2026")
        self.snackbar("Downloaded slow.bin")
        self.assertEqual(os.path.getsize(os.path.join(dl, "slow.bin")), 20000)

        self.client.click_page(page["rects"]["dl-broken"])
        self.snackbar("Download failed: broken.bin")
        self.client.screenshot("everyday-download-failed")
        self.assertFalse(os.path.exists(os.path.join(dl, "broken.bin")), "a half file was left")

        self.client.click_widget(self.client.wait_widget("Dismiss", tooltip="Dismiss"))
        self.client.wait_gone("the snackbar", text="Download failed: broken.bin")

        # Nothing anywhere else: not in the home folder, not beside the Downloads folder.
        saved = sorted(os.listdir(dl))
        self.assertEqual(saved, ["climbed.txt", "generated.txt", "report (1).txt", "report.txt", "setup.sh",
                                 "slow.bin"])
        strays = [os.path.join(d, f) for top in (self.folders["home"], self.root)
                  for d, _, files in os.walk(top) for f in files
                  if f in ("report.txt", "climbed.txt", "slow.bin", "broken.bin", "setup.sh", "generated.txt")
                  and d != dl]
        self.assertEqual(strays, [])
        self.assertEqual(self.last_load()["path"], "/everyday", "a download changed the page")
        self.assertNotIn("Workspace unavailable", self.client.texts())

    # --- keys and mouse

    def reload_width(self, *keys):
        """Presses the keys, then F5; gives the page's width after the reload."""
        if keys:
            self.keys(*keys)
        seq = self.service.last_seq()
        self.keys("F5")
        return self.service.wait_report("the reload", is_load("/demo"), seq)["width"]

    def test_3_reload_zoom_history_and_print_keys(self):
        self.to_demo()
        full = self.home["width"]
        self.focus_page(self.home)
        for key in ("F5", "ctrl+r"):
            with self.subTest(key=key):
                seq = self.service.last_seq()
                self.keys(key)
                self.__class__.home = self.service.wait_report("the reload by " + key, is_load("/demo"), seq)
        try:
            self.assertEqual(self.reload_width("ctrl+plus", "ctrl+plus"), round(full / 1.25))
            self.assertEqual(self.reload_width("ctrl+0"), full)
            self.assertAlmostEqual(self.reload_width("ctrl+minus"), full / 0.9, delta=1)
            self.assertEqual(self.reload_width("ctrl+0"), full)
            # Ctrl and the wheel turned away from the user.
            self.client.xdotool("mousemove", "--window", self.client.id, "400", "300")
            self.client.xdotool("keydown", "ctrl", "click", "4", "keyup", "ctrl")
            self.assertAlmostEqual(self.reload_width(), full / 1.1, delta=1)
        finally:
            self.keys("ctrl+0")

        seq = self.service.last_seq()
        self.client.click_page(self.last_load()["rects"]["second"])
        second = self.service.wait_report("/second", is_load("/second"), seq)
        self.focus_page(second)
        steps = [(("key", "alt+Left"), "/demo"), (("key", "alt+Right"), "/second"),
                 (("button", "8"), "/demo"), (("button", "9"), "/second")]
        for (how, what), path in steps:
            with self.subTest(how=how, what=what):
                seq = self.service.last_seq()
                if how == "key":
                    self.keys(what)
                else:
                    self.client.xdotool("mousemove", "--window", self.client.id, "600", "500", "click", what)
                self.service.wait_report(path, is_load(path), seq)

        self.keys("ctrl+p")
        found = lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Print$"],
                                       env=self.client.env, capture_output=True, text=True).stdout.split()
        dialog = wait_for("the print dialog", found)
        self.client.screenshot("everyday-print")

        def cancel():
            try:
                with open(self.client.dump) as f:
                    windows = json.load(f)["windows"]
            except (OSError, ValueError):
                return None
            for window in windows:
                if window["title"] == "Print":
                    shown = [w for w in window["widgets"] if w["text"] == "Cancel" and w["w"] > 0]
                    if shown:
                        return shown[0]
            return None
        button = wait_for("the print dialog's Cancel", cancel)
        self.client.xdotool("mousemove", "--window", dialog[0], str(int(button["x"] + button["w"] / 2)),
                            str(int(button["y"] + button["h"] / 2)), "click", "1")
        wait_for("the print dialog to close", lambda: not found())

    # --- permissions

    def prompt_and_answer(self, page, button, kind, answer):
        seq = self.service.last_seq()
        self.client.click_page(page["rects"][button])
        try:
            self.client.wait_widget("the prompt", text=f"Velorin Duvoru wants to use {kind}.")
        except AssertionError:
            reports = [r for r in self.service.reports() if r["seq"] > seq]
            raise AssertionError(f"no prompt; the page reported {reports}") from None
        self.client.click_widget(self.client.wait_widget(answer, text=answer))
        report = self.service.wait_report("the answer", lambda r: r["type"] == "permission", seq)
        self.client.wait_gone("the prompt", text="Permission requested")
        return report

    def test_4_a_second_location_request_of_a_page_is_never_granted(self):
        """Records the engine's behaviour as well: WebCore's Geolocation object
        keeps the page's first answer for the document's life and answers
        later requests of the page itself, so they bring no prompt. Should an
        engine upgrade ask again, this fails, and the prompt is then right."""
        for answer, second in (("Deny", "denied"), ("Allow", "error")):
            with self.subTest(answer=answer):
                page = self.to_everyday()  # a new document, with no answer kept
                report = self.prompt_and_answer(page, "ask-geoLocation", "geoLocation", answer)
                if answer == "Deny":
                    self.assertEqual(report["result"], "denied", report)
                else:
                    # Allowed: the position is the desktop's (none without GeoClue here).
                    self.assertNotIn("Location is given only", report["detail"], report)
                asked = time.monotonic()
                seq = self.service.last_seq()
                self.client.click_page(page["rects"]["ask-geoLocation"])
                report = self.service.wait_report("the second answer", lambda r: r["type"] == "permission", seq)
                self.assertEqual(report["result"], second, report)
                if answer == "Allow":
                    self.assertIn("Location is given only when the user allows the request.", report["detail"])
                time.sleep(0.5)
                self.assertEqual(self.prompts_since(asked - 0.1), [], "the engine asked again: keep the prompt")

    def test_5_a_microphone_allowed_once_is_asked_about_again(self):
        """The engine keeps a microphone grant for the page and hands the
        device out again by itself, with no permission request. The client
        stops such a capture as soon as it starts, which makes the engine
        forget the grant: the page's next request is a prompt again. (While
        the allowed capture still runs, and for the engine's 3 s of
        reporting after its end, nothing of a re-grant can be seen.)"""
        page = self.to_everyday()
        self.assertEqual(self.prompt_and_answer(page, "ask-microphone", "microphone", "Allow")["result"], "granted")
        time.sleep(6)  # the engine reports the end of the capture 3 s after the page stops it
        seq = self.service.last_seq()
        self.client.click_page(page["rects"]["ask-microphone"])
        self.service.wait_report("the engine's own answer", lambda r: r["type"] == "permission", seq)
        time.sleep(1)
        self.assertEqual(self.prompt_and_answer(page, "ask-microphone", "microphone", "Deny")["result"], "denied")


if __name__ == "__main__":
    harness.main(sys.argv)
