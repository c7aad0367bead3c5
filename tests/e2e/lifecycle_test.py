#!/usr/bin/env python3
"""The real client over a day of use: it is closed and opened again, the
engine's processes die under it, and the desktop runs in another locale. Each
test starts its own client against one demo service, and checks what the
window shows and what the service was asked."""

import os
import signal
import sys
import time
import unittest

import harness
from harness import CONFIG, wait_for, is_load

TITLE = "Velorin Duvoru"
LOAD_ERROR = "The workspace could not be loaded: "
# The sign-in page's background, which the empty view does not have.
# The test's own calls to the service, which are not the client's requests.
OWN_PATHS = ("/reports", "/control/")


class LifecycleTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.display = harness.Display()
        cls.service = harness.Service(CONFIG["port"])

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()
        cls.display.stop()

    def setUp(self):
        self.windows = []

    def tearDown(self):
        for window in self.windows:
            log = window.stop()
            if "ERROR: AddressSanitizer" in log or "runtime error:" in log:
                self.fail("sanitizer report:\n" + log)

    # --- helpers

    def requests(self):
        return [r for r in self.service.call("/control/requests")["requests"]
                if not r["path"].startswith(OWN_PATHS)]

    def start(self, extra_env=None):
        """A new client; returns it and its first page's load report."""
        seq = self.service.last_seq()
        window = harness.Window([CONFIG["client"]], self.display, TITLE, extra_env=extra_env)
        self.windows.append(window)
        home = self.service.wait_report("the start page", is_load("/login"), seq, timeout=30)
        return window, home

    def sessions(self):
        return set(self.service.call("/control/requests")["sessions"])

    def sign_in(self, window, login):
        """Signs in on the demo's sign-in page, filled in already; returns
        the demo page's load report and the session cookie."""
        seq = self.service.last_seq()
        known = self.sessions()
        window.click_page(login["rects"]["sign-in"])
        home = self.service.wait_report("the demo page", is_load("/demo"), seq)
        (token,) = self.sessions() - known
        return home, "vd_session=" + token

    def card_message(self, window):
        texts = [t for t in window.texts() if t.startswith(LOAD_ERROR)]
        return texts[0] if texts else None

    def kill(self, window, program):
        pids = wait_for(program, lambda: harness.engine_processes(window.proc.pid, program))
        self.assertEqual(len(pids), 1, pids)
        os.kill(pids[0], signal.SIGKILL)
        wait_for(program + " to die", lambda: pids[0] not in harness.engine_processes(window.proc.pid, program))
        return pids[0]

    # --- tests

    def test_the_sign_in_survives_a_restart(self):
        first, login = self.start()
        _, cookie = self.sign_in(first, login)
        first.stop()
        self.windows.remove(first)

        before = len(self.requests())
        # The same user: the same XDG folders.
        self.start({k: first.env[k] for k in ("XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME")})
        opening = self.requests()[before]
        self.assertEqual(opening["path"], "/login")
        self.assertIn(cookie, opening["cookie"].split("; "), "the first request after the restart is signed out")
        self.assertTrue(os.path.isfile(os.path.join(first.env["XDG_DATA_HOME"], "velorin-duvoru", "cookies.sqlite")),
                        "the cookies are not kept in the client's XDG data folder")

    def test_the_page_comes_whichever_renderer_gtk_draws_with(self):
        # Every other test draws with cairo, where the engine's libraries are
        # mapped beside the first frame; with GL they are mapped after it.
        for renderer in ("cairo", "gl"):
            with self.subTest(renderer):
                window, _ = self.start({"GSK_RENDERER": renderer})
                width = wait_for("the window", window.ui)["width"]
                wait_for("the sign-in page on screen",
                         lambda: harness.pixel(window.pixels(), width // 2, 8) == harness.SIGN_IN_GREY, timeout=30)
                window.stop()
                self.windows.remove(window)

    def test_the_page_comes_when_frames_cannot_keep_up(self):
        # On a slow or busy machine, or under a page that animates, the next
        # frame is always due before the last one is done. Work that waited
        # for a turn with no frame due never ran: the engine never started
        # and the spinner turned for ever, or a load never completed and its
        # bar stayed.
        window, _ = self.start({"VELORIN_TEST_BUSY_FRAMES": "1"})
        width = wait_for("the window", window.ui)["width"]
        wait_for("the sign-in page on screen",
                 lambda: harness.pixel(window.pixels(), width // 2, 8) == harness.SIGN_IN_GREY, timeout=30)
        wait_for("the bar to go off", lambda: not window.widgets(css="vd-linear-progress"), timeout=10)

    def test_pages_and_the_service_are_told_en_us_under_the_c_locale(self):
        # C.UTF-8, the locale of many containers and minimal desktops, made the
        # engine send "C".
        before = len(self.requests())
        _, home = self.start({"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"})
        self.assertEqual(home["language"], "en-US")
        opening = self.requests()[before]
        self.assertEqual((opening["path"], opening["accept_language"]), ("/login", "en-US"))

    def test_a_dead_web_process_reloads_once_then_shows_the_card(self):
        window, _ = self.start()
        seq = self.service.last_seq()
        self.kill(window, "WebKitWebProcess")
        # Back by itself, without a click: the page loads in a new process.
        self.service.wait_report("the page again", is_load("/login"), seq)
        self.assertIsNone(self.card_message(window))
        # And painted: the page's grey, not the empty view's background.
        width = window.ui()["width"]
        wait_for("the page's first frame", lambda: harness.pixel(window.pixels(), width // 2, 8) == harness.SIGN_IN_GREY)
        window.screenshot("web-process-reloaded")

        # Dead again within a minute: the card, and no reload behind it.
        loads = self.service.stats()["paths"]["/login"]
        self.kill(window, "WebKitWebProcess")
        self.assertEqual(wait_for("the card", lambda: self.card_message(window)),
                         LOAD_ERROR + "WebErrorStatusUnexpectedError")
        window.screenshot("web-process-card")
        time.sleep(1)
        self.assertEqual(self.service.stats()["paths"]["/login"], loads, "reloaded a page that keeps dying")

        seq = self.service.last_seq()
        window.click_widget(window.wait_widget("Try again", text="Try again"))
        self.service.wait_report("the page after Try again", is_load("/login"), seq)
        window.wait_gone("the card", text="Workspace unavailable")

    def test_a_dead_network_process_is_replaced_and_keeps_the_session(self):
        window, login = self.start()
        home, cookie = self.sign_in(window, login)
        self.kill(window, "WebKitNetworkProcess")
        seq = self.service.last_seq()
        before = len(self.requests())
        window.click_page(home["rects"]["second"])
        self.service.wait_report("the next page", is_load("/second"), seq)
        self.assertIsNone(self.card_message(window))
        asked = self.requests()[before]
        self.assertEqual((asked["path"], asked["accept_language"]), ("/second", "en-US"))
        self.assertIn(cookie, asked["cookie"].split("; "))


if __name__ == "__main__":
    harness.main(sys.argv)
