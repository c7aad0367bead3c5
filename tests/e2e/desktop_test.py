#!/usr/bin/env python3
"""The real client on a desktop: the keyboard never gets lost, screen readers
are told, and a second start raises the running window. Real key events
(xdotool), a session bus of the test's own, and AT-SPI read as a screen
reader reads it."""

import json
import os
import subprocess
import sys
import tempfile
import time
import unittest

import harness
from harness import CONFIG, wait_for, pixel, is_load

TITLE = "Velorin Duvoru"
APP_ID = "dev.velorin.Duvoru"
LOAD_ERROR = "The workspace could not be loaded: "
READER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "a11y_reader.py")


class SessionBus:
    """A D-Bus session bus of the test's own, on a socket in a private folder."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="velorin-bus-")
        # The accessibility bus that this bus starts puts its socket in the
        # runtime folder, or else in ~/.cache/at-spi, which every other
        # session of the same user on the machine shares: the test's own.
        env = dict(os.environ, XDG_RUNTIME_DIR=self.folder)
        self.proc = harness._start(
            ["dbus-daemon", "--session", "--nofork", "--print-address",
             "--address=unix:path=" + os.path.join(self.folder, "bus")],
            env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.address = self.proc.stdout.readline().strip()
        if not self.address:
            raise RuntimeError("dbus-daemon did not start")

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)


def focused(client):
    """What has the keyboard focus, by name: a button's label or tooltip, or
    the widget's type (the page is "WebKitWebView"); None when nothing has."""
    widgets = client.widgets()
    for w in widgets:
        if not w["focus"]:
            continue
        if w["text"] or w["tooltip"]:
            return w["text"] or w["tooltip"]
        inside = [o["text"] for o in widgets if o["text"] and o["type"] == "GtkLabel"
                  and w["x"] <= o["x"] and o["x"] + o["w"] <= w["x"] + w["w"]
                  and w["y"] <= o["y"] and o["y"] + o["h"] <= w["y"] + w["h"]]
        return inside[0] if inside else w["type"]
    return None


def focus_is(client, name):
    return lambda: focused(client) == name


class Desktop(unittest.TestCase):
    """One client on its own display, session bus and demo service."""

    extra_env = {}

    @classmethod
    def setUpClass(cls):
        cls.display = harness.Display()
        cls.service = harness.Service(CONFIG["port"])
        cls.bus = SessionBus()
        env = {"DBUS_SESSION_BUS_ADDRESS": cls.bus.address}
        env.update(cls.extra_env)
        cls.client = harness.Window([CONFIG["client"]], cls.display, TITLE, extra_env=env)
        cls.login = cls.service.wait_report("the start page", is_load("/login"), timeout=30)
        cls.home = None

    @classmethod
    def tearDownClass(cls):
        try:
            harness.shut_down(cls.client, cls.service, cls.display)
        finally:
            cls.bus.stop()

    def key(self, *keys):
        for k in keys:
            self.client.xdotool("key", "--window", self.client.id, k)
            time.sleep(0.15)

    def click_link(self, name):
        self.client.click_page(self.home["rects"][name])

    def last_load(self):
        loads = [r for r in self.service.reports() if r["type"] == "load"]
        return loads[-1]

    def sign_in(self):
        """From the sign-in page (filled in already) to the demo page."""
        seq = self.service.last_seq()
        self.client.click_page(self.last_load()["rects"]["sign-in"])
        self.__class__.home = self.service.wait_report("/demo", is_load("/demo"), seq)

    def go_home(self):
        """On the demo page with no card, whatever the last test left."""
        if self.client.widgets(text="Open home"):
            seq = self.service.last_seq()
            self.client.click_widget(self.client.widgets(text="Open home")[0])
            self.service.wait_report("/login", is_load("/login"), seq)
        self.client.wait_gone("the card", text="Workspace unavailable")
        if self.last_load()["path"] == "/login":
            self.sign_in()
        elif self.last_load()["path"] != "/demo":
            seq = self.service.last_seq()
            self.client.click_widget(self.client.wait_widget("Back", tooltip="Back"))
            self.__class__.home = self.service.wait_report("/demo", is_load("/demo"), seq)
        else:
            self.__class__.home = self.last_load()


class KeyboardTest(Desktop):
    def click_page_body(self):
        """A click on the page's empty part gives it the keyboard, as a user's would."""
        view = self.client.web_view()
        self.client.click_at(view["x"] + view["w"] // 2, view["y"] + view["h"] - 40)
        wait_for("the page to have the focus", focus_is(self.client, "WebKitWebView"))

    def page_key(self, key, seq):
        return self.service.wait_report("the page's " + key, lambda r: r["type"] == "key" and r["key"] == key, seq)

    def edge(self):
        """The window's pixel at the middle of its left edge."""
        shot = self.client.pixels()
        return pixel(shot, 1, shot[1] // 2)

    def test_1_without_back_tab_past_the_last_element_stays_in_the_page(self):
        # The first test, on the sign-in page: no history yet, so no Back.
        self.assertEqual(self.client.widgets(tooltip="Back"), [])
        self.click_page_body()
        controls = len(self.login["rects"]) - 1  # the title is no control
        self.key(*["Tab"] * (controls + 2))
        wait_for("the page to keep the focus", focus_is(self.client, "WebKitWebView"))
        seq = self.service.last_seq()
        self.key("Tab")
        self.page_key("Tab", seq)

    def test_2_tab_goes_round_the_page_and_the_back_button(self):
        self.go_home()
        seq = self.service.last_seq()
        self.click_link("second")
        self.service.wait_report("/second", is_load("/second"), seq)
        self.client.wait_widget("the Back button", tooltip="Back")
        self.click_page_body()
        plain_edge = self.edge()
        # The page's one link, then out of the page onto Back ...
        seq = self.service.last_seq()
        self.key("Tab")
        self.page_key("Tab", seq)
        self.key("Tab")
        wait_for("Back to have the focus", focus_is(self.client, "Back"))
        self.client.screenshot("focus-back")
        # Shift+Tab goes back into the page, and Tab out of it onto Back again.
        self.key("shift+Tab")
        wait_for("the page by Shift+Tab", focus_is(self.client, "WebKitWebView"))
        seq = self.service.last_seq()
        self.key("Tab")
        self.page_key("Tab", seq)
        self.key("Tab")
        wait_for("Back again", focus_is(self.client, "Back"))
        # Round into the page, which shows a ring until its next key.
        self.key("Tab")
        wait_for("the page to have the focus again", focus_is(self.client, "WebKitWebView"))
        wait_for("the ring round the page", lambda: self.edge() != plain_edge)
        self.client.screenshot("focus-page")
        seq = self.service.last_seq()
        self.key("Tab")
        self.page_key("Tab", seq)
        wait_for("the page's own ring instead", lambda: self.edge() == plain_edge)
        # Keys act in the page again: Enter follows its focused link.
        seq = self.service.last_seq()
        self.key("Return")
        self.__class__.home = self.service.wait_report("Enter on the link", is_load("/demo"), seq)

    def test_3_the_card_keeps_the_keyboard_from_the_page_beneath(self):
        self.go_home()
        self.client.wait_widget("the Back button", tooltip="Back")
        # A failed load while Back is shown: the card and Back, nothing else.
        self.click_link("fail-reset")
        wait_for("Try again to have the focus", focus_is(self.client, "Try again"))
        names = []
        now = "Try again"
        for _ in range(7):
            self.key("Tab")
            before = now
            now = wait_for("the focus to move on from " + before,
                           lambda: (lambda f: f if f and f != before else None)(focused(self.client)))
            names.append(now)
        self.assertEqual(names, ["Open home", "Back", "Try again"] * 2 + ["Open home"])
        self.client.screenshot("focus-card")
        seq = self.service.last_seq()
        self.key("space")
        self.service.wait_report("Open home by the keyboard", is_load("/login"), seq)
        self.client.wait_gone("the card", text="Workspace unavailable")
        # The card's button went with the card: the page has the keyboard.
        wait_for("the page to have the focus", focus_is(self.client, "WebKitWebView"))
        seq = self.service.last_seq()
        self.key("Tab")
        self.page_key("Tab", seq)


class OneWindowTest(Desktop):
    def test_a_second_start_raises_the_running_window(self):
        root = subprocess.run(["xwininfo", "-root"], env=self.client.env, capture_output=True, text=True,
                              check=True).stdout.split("Window id:")[1].split()[0]
        self.client.xdotool("windowfocus", root)
        env = dict(self.client.env, VELORIN_TEST_UI_DUMP=os.path.join(self.client.work, "second.json"))
        second = subprocess.run([CONFIG["client"]], env=env, capture_output=True, text=True, timeout=120)
        self.assertEqual(second.returncode, 0, second.stderr)
        self.assertIsNone(self.client.proc.poll(), "the running client ended")
        windows = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{TITLE}$"],
                                 env=self.client.env, capture_output=True, text=True).stdout.split()
        self.assertEqual(windows, [self.client.id])
        focus = wait_for("the running window to be raised", lambda: (lambda f: f if f == self.client.id else None)(
            subprocess.run(["xdotool", "getwindowfocus"], env=self.client.env, capture_output=True,
                           text=True).stdout.strip()))
        self.assertEqual(focus, self.client.id)

    def test_the_window_class_is_the_application_id(self):
        out = subprocess.run(["xprop", "-id", self.client.id, "WM_CLASS"], env=self.client.env,
                             capture_output=True, text=True, check=True).stdout
        self.assertEqual(out.strip(), f'WM_CLASS(STRING) = "{APP_ID}", "{APP_ID}"')

    def test_without_a_session_bus_the_client_runs_on_its_own(self):
        # GLib then registers nothing and the instance runs alone; nothing
        # can be raised, but the client must still start and show the page.
        display = harness.Display()
        client = harness.Window([CONFIG["client"]], display, TITLE,
                                extra_env={"DBUS_SESSION_BUS_ADDRESS": "disabled:"})
        try:
            client.web_view()
        except AssertionError:
            client.log.seek(0)
            print("LOG", client.log.read()[-3000:], client.texts())
            raise
        finally:
            log = client.stop()
            display.stop()
        self.assertNotIn("ERROR: AddressSanitizer", log)


class ScreenReaderTest(Desktop):
    extra_env = {"GTK_A11Y": "atspi"}

    def reader(self, *args, **kwargs):
        # The system python: it has the AT-SPI bindings.
        return subprocess.Popen(["/usr/bin/python3", READER, *args], env=self.client.env, stdout=subprocess.PIPE,
                                text=True, **kwargs)

    def tree(self):
        reader = self.reader("tree")
        out = reader.communicate(timeout=60)[0]
        reader.stdout.close()
        return json.loads(out)

    @staticmethod
    def walk(node):
        yield node
        for child in node["children"]:
            yield from ScreenReaderTest.walk(child)

    def app(self):
        apps = [a for a in self.tree() if a["name"] == TITLE]
        return apps[0] if apps else None

    def test_the_application_is_named_for_the_product(self):
        app = wait_for("the application on the accessibility bus", self.app, timeout=30)
        self.assertEqual(app["role"], "application")
        self.assertIn(TITLE, [n["name"] for n in app["children"]])
        # GTK 4.8 gives WebKit no way to plug the page's own tree in: the view
        # is an empty filler. A GTK or engine that exposes the page fails
        # here, and this line should then check the page's text instead.
        page = [n for n in self.walk(app) if n["name"] == "WebKitWebView"]
        self.assertEqual([(n["role"], n["children"]) for n in page], [("filler", [])])
        everything = [n["name"] for a in self.tree() for n in self.walk(a)]
        self.assertFalse([n for n in everything if "Demo service" in n], "the page's text is exposed now")

    def test_the_card_is_announced_with_its_title_and_message(self):
        self.go_home()
        watcher = self.reader("watch", "40")
        self.assertEqual(json.loads(watcher.stdout.readline())["type"], "listening")
        self.click_link("fail-reset")
        message = LOAD_ERROR + "WebErrorStatusConnectionReset"
        self.client.wait_widget("the card", text=message)
        app = wait_for("the alert", lambda: (lambda a: a if a and any(
            n["role"] == "alert" for n in self.walk(a)) else None)(self.app()))
        alerts = [n for n in self.walk(app) if n["role"] == "alert"]
        self.assertEqual([(a["name"], a["description"]) for a in alerts], [("Workspace unavailable", message)])
        inside = [(n["role"], n["name"]) for n in self.walk(alerts[0])]
        self.assertIn(("label", message), inside)
        self.assertIn(("push button", "Try again"), inside)
        # GTK 4.8 has no announcement call; a screen reader presents an alert
        # when the focus moves into it, which it does as the card appears.
        events = []
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and not any(self.announces(e) for e in events):
            line = watcher.stdout.readline()
            if not line:
                break
            events.append(json.loads(line))
        watcher.kill()
        watcher.wait()
        watcher.stdout.close()
        self.assertTrue(any(self.announces(e) for e in events), events)

    @staticmethod
    def announces(event):
        """The focus moving onto the card's first button, inside the alert."""
        source = event.get("source") or {}
        return (event["type"] == "object:state-changed:focused" and event["detail1"] == 1
                and (source.get("role"), source.get("name")) == ("push button", "Try again"))


if __name__ == "__main__":
    harness.main(sys.argv)
