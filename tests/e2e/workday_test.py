#!/usr/bin/env python3
"""A working day in the client, with the real client, the real engine and
the demo service: find in page, spelling, the address of the link under the
pointer, a notification that leads back to the window, reload after a
download, and a download's progress.

The desktop is a test one: a session bus of the suite's own with a
notification server of its own on it (notification_server.py), and XDG
folders in a folder of this suite."""

import json
import os
import re
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import harness
from harness import CONFIG, wait_for, is_load
from desktop_test import SessionBus
from everyday_test import make_desktop

TITLE = "Velorin Duvoru"
HERE = os.path.dirname(os.path.abspath(__file__))
SERVER = os.path.join(HERE, "notification_server.py")


class NotificationServer:
    """org.freedesktop.Notifications on `bus`; what it was asked, and clicks."""

    def __init__(self, bus):
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=bus.address)
        # The system python, for its GLib bindings.
        self.proc = harness._start(["/usr/bin/python3", SERVER], env=env, stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.calls = []
        self.lock = threading.Lock()
        first = json.loads(self.proc.stdout.readline())
        if first.get("call") != "ready":
            raise RuntimeError("the notification server did not start")
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            with self.lock:
                self.calls.append(json.loads(line))

    def notified(self):
        with self.lock:
            return [c for c in self.calls if c["call"] == "Notify"]

    def click(self, nid):
        self.proc.stdin.write(f"click {nid}\n")
        self.proc.stdin.flush()


def top_window(env):
    """The id of the topmost visible window of the display."""
    out = subprocess.run(["xwininfo", "-root", "-children"], env=env, capture_output=True, text=True,
                         check=True).stdout
    visible = set(subprocess.run(["xdotool", "search", "--onlyvisible", "--name", ".*"], env=env,
                                 capture_output=True, text=True).stdout.split())
    # xwininfo lists the root's children top first.
    for m in re.finditer(r"^\s+(0x[0-9a-f]+) ", out, re.M):
        if str(int(m.group(1), 16)) in visible:
            return int(m.group(1), 16)
    return None


class WorkdayTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="velorin-workday-")
        env, cls.folders, _ = make_desktop(cls.root)
        cls.display = harness.Display()
        cls.service = harness.Service(CONFIG["port"])
        cls.bus = SessionBus()
        cls.notifications = NotificationServer(cls.bus)
        env["DBUS_SESSION_BUS_ADDRESS"] = cls.bus.address
        cls.client = harness.Window([CONFIG["client"]], cls.display, TITLE, extra_env=env)
        login = cls.service.wait_report("the start page", is_load("/login"), timeout=30)
        seq = cls.service.last_seq()
        cls.client.click_page(login["rects"]["sign-in"])
        cls.demo = cls.service.wait_report("/demo", is_load("/demo"), seq)

    @classmethod
    def tearDownClass(cls):
        try:
            harness.shut_down(cls.client, cls.service, cls.display)
        finally:
            cls.bus.stop()

    # --- helpers

    def to_workday(self):
        """/workday loaded afresh: from /demo by its link, or reloaded."""
        path = self.last_path()
        seq = self.service.last_seq()
        if path == "/demo":
            self.client.click_page(self.demo["rects"]["workday"])
        elif path == "/workday":
            page = [r for r in self.service.reports() if r["type"] == "load"][-1]
            self.client.click_page(page["rects"]["title"])
            self.keys("ctrl+r")
        else:
            raise AssertionError("unexpected page " + path)
        return self.service.wait_report("/workday", is_load("/workday"), seq)

    def last_path(self):
        loads = [r for r in self.service.reports() if r["type"] == "load"]
        return loads[-1]["path"] if loads else ""

    # Real key presses (XTEST), to whatever has the keyboard, as a user's are.
    def keys(self, *names):
        self.client.xdotool("key", *names)

    def type(self, text):
        self.client.xdotool("type", "--delay", "40", text)

    def find_count(self):
        found = self.client.widgets(classes=["vd-find-bar-count"])
        shown = [w["text"] for w in self.client.widgets() if "vd-find-bar-count" in w["classes"]]
        return shown[0] if shown else (found[0]["text"] if found else None)

    def find_field(self):
        return [w for w in self.client.widgets() if w["type"] == "GtkSearchEntry"]

    def wait_count(self, text):
        try:
            wait_for(f"the count {text!r}", lambda: self.find_count() == text)
        except AssertionError:
            self.client.screenshot("workday-find-failed")
            raise AssertionError(f"the count is {self.find_count()!r}, not {text!r}")

    def page_point(self, rect, dx=0.5, dy=0.5):
        view = self.client.web_view()
        return view["x"] + rect[0] + rect[2] * dx, view["y"] + rect[1] + rect[3] * dy

    # --- find in page

    def test_1_find_in_page(self):
        page = self.to_workday()
        self.client.click_page(page["rects"]["title"])
        self.keys("ctrl+f")
        field = wait_for("the find field with the keyboard", lambda: [w for w in self.find_field() if w["focus"]]
                         or [w for w in self.client.widgets() if w["type"] == "GtkText" and w["focus"]
                             and any(f["x"] <= w["x"] <= f["x"] + f["w"] for f in self.find_field())])
        self.assertTrue(field)
        seq = self.service.last_seq()
        self.type("ledger")
        self.wait_count("1 of 3")
        # The match is the page's selection (each key searched as it came).
        self.service.wait_report("the page's selection",
                                 lambda r: r["type"] == "selection" and r["text"].lower() == "ledger", seq)
        # At the top right corner of the page, over it.
        bar = self.client.wait_widget("the find bar", type="VdBin", classes=self.bar_classes())
        view = self.client.web_view()
        self.assertGreater(bar["x"], view["x"] + view["w"] / 2)
        self.assertLess(bar["y"], view["y"] + 80)
        self.client.screenshot("workday-find")

        self.keys("Return")
        self.wait_count("2 of 3")
        self.keys("shift+Return")
        self.wait_count("1 of 3")
        self.keys("F3")
        self.wait_count("2 of 3")
        self.keys("ctrl+g")
        self.wait_count("3 of 3")
        self.keys("F3")
        self.wait_count("1 of 3")
        self.keys("shift+F3")
        self.wait_count("3 of 3")
        # The arrows do what the keys do.
        self.client.click_widget(self.client.wait_widget("Next match", tooltip="Next match"))
        self.wait_count("1 of 3")

        self.keys("ctrl+a")
        self.type("qqzx")
        self.wait_count("No results")

        # Escape closes it and gives the keyboard back to the page.
        self.keys("Escape")
        wait_for("the find bar to close", lambda: not self.find_field())
        seq = self.service.last_seq()
        self.keys("k")
        key = self.service.wait_report("a key in the page", lambda r: r["type"] == "key", seq)
        self.assertEqual(key["key"], "k")

        # Ctrl+F again: the last search, selected, so that typing replaces it.
        self.keys("ctrl+f")
        wait_for("the find bar again", lambda: [w for w in self.find_field() if w["text"] == "qqzx"])
        self.type("LEDGER")
        self.wait_count("1 of 3")
        self.keys("Escape")
        wait_for("the find bar to close", lambda: not self.find_field())

    def bar_classes(self):
        for w in self.client.widgets():
            if "vd-find-bar" in w["classes"]:
                return w["classes"]
        return ["vd-find-bar"]

    # --- spelling

    def test_2_a_misspelt_word_is_underlined_and_the_menu_offers_the_word(self):
        page = self.to_workday()
        seq = self.service.last_seq()
        self.client.click_page(page["rects"]["typing"])
        self.type("The recieve ")
        self.service.wait_report("the typed text", lambda r: r["type"] == "typed" and r["value"] == "The recieve ",
                                 seq)
        x, y = self.page_point(page["rects"]["typing"], 0, 0)

        def underline():
            # The engine's underline: red dots under the word, inside the text area.
            width, _, rgb = self.client.pixels()
            red = 0
            for py in range(int(y), int(y + page["rects"]["typing"][3])):
                for px in range(int(x), int(x + page["rects"]["typing"][2])):
                    i = (py * width + px) * 3
                    if rgb[i] > 150 and rgb[i] - rgb[i + 1] > 60 and rgb[i] - rgb[i + 2] > 60:
                        red += 1
            return red > 5
        try:
            wait_for("the underline", underline)
        finally:
            self.client.screenshot("workday-spelling")
        # Right-click on the word: the menu offers the right spelling.
        wx, wy = self.page_point(page["rects"]["typing"], 0, 0)
        self.client.xdotool("mousemove", "--window", self.client.id, str(int(wx + 75)), str(int(wy + 16)),
                            "click", "3")
        wait_for("a suggestion", lambda: "receive" in self.client.texts())
        self.client.screenshot("workday-spelling-menu")
        self.keys("Escape")

    # --- where a link goes

    def test_3_the_address_of_the_link_under_the_pointer(self):
        page = self.to_workday()
        x, y = self.page_point(page["rects"]["hover-link"])
        self.client.xdotool("mousemove", "--window", self.client.id, str(int(x)), str(int(y)))
        address = f"https://localhost:{CONFIG['port']}/second?from=workday"
        bubble = self.client.wait_widget("the link bubble", text=address)
        view = self.client.web_view()
        self.assertLess(bubble["x"], view["x"] + 40, "not at the bottom start corner")
        self.assertGreater(bubble["y"] + bubble["h"], view["y"] + view["h"] - 40)
        self.client.screenshot("workday-link")

        # A link where the bubble would be: it moves to the other corner.
        x, y = self.page_point(page["rects"]["corner-link"])
        self.client.xdotool("mousemove", "--window", self.client.id, str(int(x)), str(int(y)))
        corner = f"https://localhost:{CONFIG['port']}/second?from=corner"
        bubble = self.client.wait_widget("the bubble at the end", text=corner)
        wait_for("the bubble at the end corner",
                 lambda: [w for w in self.client.widgets(text=corner) if w["x"] > view["x"] + view["w"] / 2])

        # Off the link: gone.
        x, y = self.page_point(page["rects"]["text"])
        self.client.xdotool("mousemove", "--window", self.client.id, str(int(x)), str(int(y)))
        self.client.wait_gone("the bubble", text=corner)
        self.assertEqual(self.client.widgets(text=address), [])

    # --- notifications

    def test_7_clicking_a_notification_brings_the_window_back(self):
        page = self.to_workday()
        seq = self.service.last_seq()
        self.client.click_page(page["rects"]["ask-notifications"])
        self.client.click_widget(self.client.wait_widget("Allow", text="Allow"))
        self.service.wait_report("the grant", lambda r: r["type"] == "permission", seq)
        seq = self.service.last_seq()
        self.client.click_page(page["rects"]["notify"])
        sent = wait_for("the notification", lambda: self.notifications.notified())[-1]
        self.assertEqual(sent["app"], "Velorin Duvoru")
        self.assertEqual(sent["icon"], "dev.velorin.Duvoru")
        self.assertIn("dev.velorin.Duvoru", sent["hints"].get("desktop-entry", ""))
        self.assertEqual(sent["summary"], "Ledger ready")
        self.assertEqual(sent["body"], "The quarterly ledger is &lt;b&gt;ready&lt;/b&gt;.")
        self.assertIn("default", sent["actions"])

        # Another window covers ours and has the keyboard.
        cover = harness._start(["xmessage", "-geometry", "1400x1000+0+0", "covering window"], env=self.client.env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            ours = int(self.client.id)
            wait_for("the covering window on top", lambda: top_window(self.client.env) not in (None, ours))
            self.notifications.click(sent["id"])
            click = self.service.wait_report("the page's onclick",
                                             lambda r: r["type"] == "notification" and r["event"] == "click", seq)
            self.assertTrue(click)
            wait_for("our window on top", lambda: top_window(self.client.env) == ours)
            self.client.screenshot("workday-notification-click")
            seq = self.service.last_seq()
            self.client.xdotool("key", "k")  # to whatever has the keyboard
            key = self.service.wait_report("a key in the page", lambda r: r["type"] == "key", seq)
            self.assertEqual(key["key"], "k")
        finally:
            cover.kill()
            cover.wait()

    # --- reload after a download

    def test_5_reload_after_a_download_reloads_the_page(self):
        page = self.to_workday()
        dl = self.folders["dl"]
        before = set(os.listdir(dl))
        self.client.click_page(page["rects"]["dl-report"])
        self.client.wait_widget("the snackbar", text="Downloaded report.txt")
        self.assertEqual(set(os.listdir(dl)) - before, {"report.txt"})
        served = self.service.stats()["paths"].get("/workday", 0)
        for keys in (["F5"], ["ctrl+r"]):
            seq = self.service.last_seq()
            self.keys(*keys)
            self.service.wait_report("the page again", is_load("/workday"), seq)
            served += 1
            self.assertEqual(self.service.stats()["paths"].get("/workday", 0), served)
        # The engine's own reload, from its context menu.
        seq = self.service.last_seq()
        x, y = self.page_point(page["rects"]["text"], 0.9, 2.5)
        self.client.xdotool("mousemove", "--window", self.client.id, str(int(x)), str(int(y)), "click", "3")
        item = self.client.wait_widget("the menu's Reload", text="Reload")
        # The menu is a pop-up of its own that opens at the pointer; the
        # window dump places its items within it.
        self.client.xdotool("mousemove", "--window", self.client.id, str(int(x + item["x"] + item["w"] / 2)),
                            str(int(y + item["y"] + item["h"] / 2)), "click", "1")
        self.service.wait_report("the page again", is_load("/workday"), seq)
        time.sleep(1)
        self.assertEqual(set(os.listdir(dl)) - before, {"report.txt"}, "a second copy was downloaded")

    # --- a download's progress

    def test_6_a_long_download_shows_its_progress(self):
        page = self.to_workday()
        self.client.click_page(page["rects"]["dl-slow"])
        progress = re.compile(r"^Downloading slow\.bin\u2026 \d+%$")
        wait_for("the progress", lambda: [t for t in self.client.texts() if progress.match(t)])
        self.client.screenshot("workday-download-progress")
        self.client.wait_widget("the end", text="Downloaded slow.bin")


if __name__ == "__main__":
    harness.main(sys.argv)
