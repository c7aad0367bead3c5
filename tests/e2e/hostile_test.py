#!/usr/bin/env python3
"""What a hostile or careless page tries, with the real client, the real
engine and the demo service's /hostile pages:
- a pop-up goes where a link would: https: into the view, mail to the
  desktop, and file:, data:, javascript: and a foreign blob: nowhere;
- plain http: is never shown in the window: a click (link or pop-up) hands
  it to the desktop's browser, a redirect ends in the card, a meta refresh
  does nothing;
- a redirect to file: is refused with the card, and the page's process lives;
- a download nobody clicked for waits for the user's "Save", and after a
  "Don't save" the page's next ones are refused without asking, until the
  user clicks in it again;
- a page whose document never finishes arriving ends in the card, while a
  page whose document is there and only an image is slow is left alone.

The plain http: addresses of the page point at a server of this suite,
which records every request; the desktop is a test one whose handler
records every address it is given (see everyday_test.make_desktop)."""

import os
import socket
import sys
import tempfile
import threading
import time
import unittest
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import harness
from harness import CONFIG, wait_for, is_load
from everyday_test import HANDLED_TYPES, make_desktop

TITLE = "Velorin Duvoru"
CARD = "Workspace unavailable"
LOAD_ERROR = "The workspace could not be loaded: "
# Where the demo's plain http: addresses point (its PLAIN_HTTP_OFFSET).
PLAIN_HTTP_OFFSET = 5


class PlainHttp:
    """A plain http server on loopback that answers every request with a page
    and remembers what was asked."""

    def __init__(self, port):
        self.requests = []
        seen = self.requests

        class Handler(BaseHTTPRequestHandler):
            def do_GET(self):
                seen.append(self.path)
                body = b"<!doctype html><title>plain http</title><h1>plain http</h1>"
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        class V6(ThreadingHTTPServer):
            address_family = socket.AF_INET6

            def server_bind(self):
                self.socket.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
                super().server_bind()

        self.servers = [ThreadingHTTPServer(("127.0.0.1", port), Handler)]
        try:
            self.servers.append(V6(("::1", port), Handler))
        except OSError:
            pass
        for server in self.servers:
            threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.2}, daemon=True).start()

    def stop(self):
        for server in self.servers:
            server.shutdown()
            server.server_close()


class HostileTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="velorin-hostile-")
        env, cls.folders, cls.handled_file = make_desktop(
            cls.root, HANDLED_TYPES + ["x-scheme-handler/http", "x-scheme-handler/https"])
        cls.plain = PlainHttp(CONFIG["port"] + PLAIN_HTTP_OFFSET)
        cls.plain_base = f"http://localhost:{CONFIG['port'] + PLAIN_HTTP_OFFSET}/plain"
        cls.env = env
        cls.display = harness.Display()
        cls.service = harness.Service(CONFIG["port"])

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()
        cls.display.stop()
        cls.plain.stop()

    def setUp(self):
        # A window of its own for each test: what one test leaves on the
        # screen (a card, a page of another scheme) is no concern of the next.
        seq = self.service.last_seq()
        self.client = harness.Window([CONFIG["client"]], self.display, TITLE, extra_env=self.env)
        login = self.service.wait_report("the start page", is_load("/login"), seq, timeout=30)
        try:
            demo = self.click_and_load(login["rects"]["sign-in"], "/demo")
        except AssertionError:
            # A click into a window that has only just appeared can get lost
            # on a busy machine; a user would click again.
            demo = self.click_and_load(login["rects"]["sign-in"], "/demo")
        self.page = self.click_and_load(demo["rects"]["hostile"], "/hostile")

    def tearDown(self):
        log = self.client.stop()
        if "ERROR: AddressSanitizer" in log or "runtime error:" in log:
            raise AssertionError("sanitizer report:\n" + log)

    # --- helpers

    def handled(self):
        try:
            with open(self.handled_file) as f:
                return [line.strip() for line in f if line.strip()]
        except OSError:
            return []

    def loads_since(self, seq):
        return [r for r in self.service.reports() if r["seq"] > seq and r["type"] == "load"]

    def click_and_load(self, rect, path):
        seq = self.service.last_seq()
        self.client.click_page(rect)
        return self.service.wait_report(path, is_load(path), seq)

    def to_hostile(self):
        """From the card: "Open home", then back to /hostile."""
        seq = self.service.last_seq()
        self.client.click_widget(self.client.wait_widget("Open home", text="Open home"))
        login = self.service.wait_report("/login", is_load("/login"), seq)
        demo = self.click_and_load(login["rects"]["sign-in"], "/demo")
        self.page = self.click_and_load(demo["rects"]["hostile"], "/hostile")
        self.client.wait_gone("the card", text=CARD)
        return self.page

    def requested(self, path):
        return [r for r in self.service.call("/control/requests")["requests"] if r["path"].startswith(path)]

    def to_hostile_from_meta(self):
        """Back from the meta refresh page, whose load event its refresh may have cut off."""
        seq = self.service.last_seq()
        self.client.click_widget(self.client.wait_widget("Back", tooltip="Back"))
        self.page = self.service.wait_report("/hostile", is_load("/hostile"), seq)

    def assert_page_still_there(self, what):
        """The hostile page is still shown and alive: a click on its title reaches it."""
        seq = self.service.last_seq()
        self.client.click_page(self.page["rects"]["title"])
        click = self.service.wait_report(what + ": the page answering a click",
                                         lambda r: r["type"] == "click", seq, timeout=10)
        self.assertEqual(click["path"], "/hostile", what)
        self.assertEqual([r["path"] for r in self.loads_since(seq)], [], what)
        self.assertNotIn(CARD, self.client.texts(), what)

    def card_status(self):
        texts = harness.wait_for("the card's message",
                                 lambda: [t for t in self.client.texts() if t.startswith(LOAD_ERROR)], timeout=30)
        return texts[0][len(LOAD_ERROR):]

    def web_process(self):
        return harness.wait_for("the web process",
                                lambda: harness.engine_processes(self.client.proc.pid, "WebKitWebProcess"))

    # --- pop-ups

    def test_1_a_pop_up_goes_where_a_link_would(self):
        page = self.page
        # Nothing shown, nothing loaded, no card, nothing at the desktop.
        for name in ("popup-file", "popup-data", "popup-javascript", "popup-blob-foreign"):
            with self.subTest(popup=name):
                before = self.handled()
                seq = self.service.last_seq()
                self.client.click_page(page["rects"][name])
                self.service.wait_report("the click", lambda r: r["type"] == "click", seq)
                time.sleep(1.5)
                self.assert_page_still_there(name)
                self.assertEqual(self.handled(), before, name)
        # Mail leaves for the desktop; plain http: for the desktop's browser,
        # and the window never asks for it itself.
        for name, address in (("popup-mailto", "mailto:popup@example.test"),
                              ("popup-http", self.plain_base + "?via=popup")):
            with self.subTest(popup=name):
                self.client.click_page(page["rects"][name])
                wait_for(address + " at the desktop", lambda: address in self.handled())
                time.sleep(0.5)
                self.assert_page_still_there(name)
        self.assertEqual(self.plain.requests, [])
        # https: opens in the same window, as it always did.
        self.click_and_load(page["rects"]["popup-https"], "/popup-target?via=hostile")
        self.client.screenshot("hostile-popups")

    # --- plain http

    def test_2_plain_http_is_never_shown_in_the_window(self):
        page = self.page
        before = self.handled()
        # A click on a link: the desktop's browser, as for a pop-up.
        address = self.plain_base + "?via=link"
        self.client.click_page(page["rects"]["link-http"])
        wait_for(address + " at the desktop", lambda: address in self.handled())
        time.sleep(0.5)
        self.assert_page_still_there("link-http")

        # A meta refresh: no click, so nowhere; the page that asked stays.
        self.client.click_page(page["rects"]["meta-http"])
        wait_for("/hostile/meta", lambda: self.requested("/hostile/meta"))
        time.sleep(2)
        self.assertNotIn(CARD, self.client.texts())

        # A redirect: the load the user asked for cannot go on, which the card says.
        self.to_hostile_from_meta()
        self.client.click_page(self.page["rects"]["redirect-http"])
        self.assertEqual(self.card_status(), "WebErrorStatusRedirectFailed")
        self.client.screenshot("hostile-redirect-http")

        self.assertEqual(self.plain.requests, [])
        self.assertEqual(self.handled(), before + [address], "only the click left for the desktop")

    def test_3_a_redirect_to_a_local_file_costs_the_page_its_process_and_it_recovers(self):
        """Records the engine's behaviour: WebKitGTK 2.50 ends the web process
        when that process reports a redirect to a file: address (the UI
        process checks every address a web process sends, and a file: one it
        was never given counts as misbehaviour), before any policy decision
        reaches the client, so the link policy's refusal of such redirects
        (which does end an http: redirect, test_2) never runs for file:.
        The UI process sends SIGKILL; a web-process extension's send-request
        is not reached for that redirect either, so no code of the client's
        could refuse it first.
        Crash recovery is the safety net: the page the user was on comes back
        in a new process, and nothing of the file is shown. Should an engine
        upgrade ask first, the process lives, and this fails: expect the card
        with WebErrorStatusRedirectFailed then."""
        web = self.web_process()
        seq = self.service.last_seq()
        self.client.click_page(self.page["rects"]["redirect-file"])
        wait_for("the request", lambda: self.requested("/hostile/redirect?to=file:"))
        back = self.service.wait_report("the page back", is_load("/hostile"), seq, timeout=30)
        self.assertNotEqual(self.web_process(), web, "the engine no longer ends the process: see the docstring")
        self.page = back
        self.assert_page_still_there("after the redirect")

    # --- downloads

    def downloaded(self):
        return sorted(os.listdir(self.folders["dl"]))

    def test_4_a_download_nobody_clicked_for_asks_first(self):
        page = self.page
        site = f"localhost:{CONFIG['port']}"
        auto = self.click_and_load(page["rects"]["auto-download"], "/hostile/auto-download")
        self.client.wait_widget("the prompt", text="Save this file?")
        self.assertIn(f"{site} wants to save \u201cunasked.txt\u201d to your Downloads folder.",
                      self.client.texts())
        self.assertEqual(self.downloaded(), [], "saved before the user agreed")
        self.client.screenshot("hostile-download-prompt")
        self.client.click_widget(self.client.wait_widget("Save", text="Save"))
        self.client.wait_widget("the snackbar", text="Downloaded unasked.txt")
        self.assertEqual(self.downloaded(), ["unasked.txt"])

        # Three more; the first is refused from the keyboard, the other two
        # without a prompt.
        seq = self.service.last_seq()
        self.client.click_page(auto["rects"]["three"])
        self.service.wait_report("the page of three", is_load("/hostile/auto-download?count=3"), seq)
        asked = time.monotonic()
        self.client.wait_widget("the prompt", text="Save this file?")
        self.client.xdotool("key", "--window", self.client.id, "Escape")
        self.client.wait_gone("the prompt", text="Save this file?")
        self.service.wait_report("the third download", lambda r: r["type"] == "download-started" and r["n"] == 2,
                                 seq)
        time.sleep(1.5)
        self.assertEqual(self.prompt_count_since(asked), 1, "a refused page asked again")
        self.assertEqual(self.downloaded(), ["unasked.txt"])

        # A click in the page makes the next one ask again.
        three = self.service.wait_report("the page of three", is_load("/hostile/auto-download?count=3"), seq)
        seq = self.service.last_seq()
        self.client.click_page(three["rects"]["later"])
        self.service.wait_report("the click", lambda r: r["type"] == "click", seq)
        self.client.wait_widget("the prompt again", text="Save this file?")
        self.client.click_widget(self.client.wait_widget("Don't save", text="Don't save"))
        self.client.wait_gone("the prompt", text="Save this file?")
        time.sleep(1)
        self.assertEqual(self.downloaded(), ["unasked.txt"])
        self.assertNotIn(CARD, self.client.texts())

    def prompt_count_since(self, t):
        """How many times the prompt appeared after `t` (time.monotonic(), the
        clock of the window's states), counting runs of states that show it."""
        count, shown = 0, False
        for state in self.client.states():
            if state["t"] < t:
                continue
            now = any(w["text"] == "Save this file?" for win in state["windows"] for w in win["widgets"])
            if now and not shown:
                count += 1
            shown = now
        return count

    # --- pages that never finish

    def test_5_a_page_that_trickles_forever_ends_in_the_card(self):
        seq = self.service.last_seq()
        self.client.click_page(self.page["rects"]["trickle"])
        # The page's start has arrived and runs: the load is past its commit,
        # where the watchdog for a silent server used to end.
        self.service.wait_report("the page's start", lambda r: r["type"] == "trickle-shown", seq)
        self.assertEqual(self.card_status(), "WebErrorStatusTimeout")
        self.client.screenshot("hostile-trickle")

    def test_5b_a_redirect_to_a_silent_server_ends_in_the_card(self):
        # The engine asks about the redirect as about a navigation of its own;
        # taken for one, it made the watchdog's stop look like a newer
        # navigation's, and the window stayed blank with no card.
        self.client.click_page(self.page["rects"]["redirect-silent"])
        wait_for("the redirect's target", lambda: self.requested("/fail/hang"))
        self.assertEqual(self.card_status(), "WebErrorStatusTimeout")

    def test_6_a_slow_image_on_a_page_that_has_arrived_is_left_alone(self):
        page = self.page
        clicked = time.monotonic()
        # The load event waits for the image, which takes longer than the
        # watchdog twice over.
        self.click_and_load(page["rects"]["slow-image"], "/hostile/slow-image")
        shown = [s for s in self.client.states() if s["t"] >= clicked and any(
            w["text"] == CARD for win in s["windows"] for w in win["widgets"])]
        self.assertEqual(shown, [], "the card came up while the image was on its way")


if __name__ == "__main__":
    harness.main(sys.argv)
