#!/usr/bin/env python3
"""The real client (velorin-duvoru built for the demo host with test hooks),
the real engine and the demo service, driven with real clicks, checked with
what the window shows (its widget dump and screenshots) and what the page
reports back to the service."""

import os
import sys
import tempfile
import time
import unittest

import harness
from harness import CONFIG, SIGN_IN_GREY, wait_for, pixel, is_load

TITLE = "Velorin Duvoru"
LOAD_ERROR = "The workspace could not be loaded: "
MISSING = "WebKitGTK is not installed. Install it from your distribution, then reopen Velorin Duvoru."
REINSTALL = "Reinstall Velorin Duvoru, then reopen it."
MODULE_MISSING = "Velorin Duvoru's WebKitGTK module (velorin-webkit.so) is missing. " + REINSTALL
MODULE_UNLOADABLE = "Velorin Duvoru's WebKitGTK module could not be loaded: "
PAGE_WHITE = (255, 255, 255)


class ClientTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.display = harness.Display()
        cls.service = harness.Service(CONFIG["port"])
        cls.client = harness.Window([CONFIG["client"]], cls.display, TITLE)
        cls.login = cls.service.wait_report("the start page", is_load("/login"), timeout=30)
        # The sign-in page once the engine has painted it (its grey
        # background), for the metainfo's screenshots.
        width = cls.login["width"]
        wait_for("the sign-in page's first frame", lambda: pixel(cls.client.pixels(), width // 2, 8) == SIGN_IN_GREY)
        cls.client.screenshot("sign-in")
        cls.home = cls.sign_in(cls.login)

    @classmethod
    def tearDownClass(cls):
        harness.shut_down(cls.client, cls.service, cls.display)

    # --- helpers

    @classmethod
    def sign_in(cls, login):
        """From the sign-in page to the demo page with the buttons, as a
        user gets there: the form is filled in already."""
        seq = cls.service.last_seq()
        cls.client.click_page(login["rects"]["sign-in"])
        return cls.service.wait_report("/demo", is_load("/demo"), seq)

    def open_home(self):
        """ "Open home": the sign-in page, then the demo page again."""
        seq = self.service.last_seq()
        self.client.click_widget(self.client.wait_widget("Open home", text="Open home"))
        self.__class__.home = self.sign_in(self.service.wait_report("/login", is_load("/login"), seq))

    def go_home(self):
        """Back on /demo with no card, whatever the last test left."""
        if self.client.widgets(text="Open home"):
            self.open_home()
        elif self.service.reports()[-1:] and not self.latest_load_is_home():
            seq = self.service.last_seq()
            self.client.click_widget(self.client.wait_widget("Back", tooltip="Back"))
            self.__class__.home = self.service.wait_report("/demo", is_load("/demo"), seq)
        self.client.wait_gone("the card", text="Workspace unavailable")

    def latest_load_is_home(self):
        loads = [r for r in self.service.reports() if r["type"] in ("load", "resize")]
        return loads and loads[-1]["path"] == "/demo"

    def click_link(self, name):
        self.client.click_page(self.home["rects"][name])

    def card_message(self):
        texts = [t for t in self.client.texts() if t.startswith(LOAD_ERROR)]
        return texts[0] if texts else None

    # --- tests

    def test_1_start_shows_the_spinner_then_the_page_and_the_bar_goes_off(self):
        ui = self.client.ui()
        view = self.client.web_view()
        self.assertEqual((view["x"], view["y"], view["w"], view["h"]), (0, 0, ui["width"], ui["height"]))
        self.assertEqual(self.home["width"], ui["width"], "the page is laid out for the whole window")

        def shown(state, css):
            widgets = state["windows"][0]["widgets"] if state["windows"] else []
            return [w for w in widgets if w["css"] == css and w["w"] > 0]

        states = self.client.states()
        spinner = [i for i, s in enumerate(states) if shown(s, "vd-circular-progress")]
        page = [i for i, s in enumerate(states) if shown(s, "webkitwebview")]
        bars = [b for s in states for b in shown(s, "vd-linear-progress")]
        self.assertTrue(spinner and page and spinner[0] < page[0], "the spinner comes before the page")
        self.assertTrue(any(b["y"] == 0 and b["h"] == 3 and b["w"] == ui["width"] for b in bars))
        wait_for("the bar to go off", lambda: not self.client.widgets(css="vd-linear-progress"))
        # The engine paints a new web process's first frame a while after
        # the page's load event.
        shot = wait_for("the page's first frame",
                        lambda: (lambda s: s if pixel(s, ui["width"] // 2, 8) == PAGE_WHITE else None)(
                            self.client.pixels()))
        self.client.screenshot("start-page")
        for x in (2, ui["width"] // 2, ui["width"] - 3):
            for y in (0, 1, 2):
                self.assertEqual(pixel(shot, x, y), PAGE_WHITE, f"bar still drawn at {x},{y}")

    def test_2_a_link_brings_the_back_button_which_goes_back_and_goes(self):
        self.go_home()
        seq = self.service.last_seq()
        self.click_link("second")
        self.service.wait_report("/second", is_load("/second"), seq)
        back = self.client.wait_widget("the Back button", tooltip="Back")
        self.client.screenshot("back-button")
        seq = self.service.last_seq()
        self.client.click_widget(back)
        self.__class__.home = self.service.wait_report("/demo again", is_load("/demo"), seq)
        self.client.wait_gone("the Back button", tooltip="Back")

    def test_3_every_failure_shows_the_card_with_its_status(self):
        cases = [
            ("fail-reset", "WebErrorStatusConnectionReset"),
            ("fail-close", "WebErrorStatusConnectionAborted"),
            ("fail-short", "WebErrorStatusConnectionAborted"),
            ("fail-garbage", "WebErrorStatusErrorHTTPInvalidServerResponse"),
            ("fail-hang", "WebErrorStatusTimeout"),
            ("fail-401", "WebErrorStatusValidAuthenticationCredentialsRequired"),
            ("fail-407", "WebErrorStatusValidProxyAuthenticationRequired"),
            ("fail-redirect-loop", "WebErrorStatusRedirectFailed"),
            ("fail-expired", "WebErrorStatusCertificateExpired"),
            ("fail-wrong-name", "WebErrorStatusCertificateCommonNameIsIncorrect"),
            ("fail-unknown-ca", "WebErrorStatusCertificateIsInvalid"),
            ("fail-refused", "WebErrorStatusCannotConnect"),
        ]
        for link, status in cases:
            with self.subTest(link=link):
                self.go_home()
                seq = self.service.last_seq()
                self.click_link(link)
                try:
                    message = wait_for("the card", self.card_message)
                except AssertionError as e:
                    raise AssertionError(f"{e}; the page reported {self.service.reports()[seq:]}, "
                                         f"the window shows {self.client.texts()}") from None
                self.assertEqual(message, LOAD_ERROR + status)
                self.assertIn("Workspace unavailable", self.client.texts())
                self.client.screenshot("card-" + link)
        served = self.service.stats()["served"]
        self.assertEqual((served["expired"], served["wrong-name"], served["unknown-ca"]), (0, 0, 0),
                         "a page behind a bad certificate was fetched")

    def test_4_try_again_recovers_once_the_route_works_and_open_home_opens_login(self):
        self.go_home()
        self.click_link("fail-close")
        self.assertEqual(wait_for("the card", self.card_message), LOAD_ERROR + "WebErrorStatusConnectionAborted")
        seq = self.service.last_seq()
        tries = self.service.stats()["paths"].get("/fail/close", 0)
        self.client.click_widget(self.client.wait_widget("Try again", text="Try again"))
        # Still broken: the retry reaches the service and the card comes back.
        wait_for("the retry", lambda: self.service.stats()["paths"].get("/fail/close", 0) > tries)
        self.assertEqual(wait_for("the card again", self.card_message), LOAD_ERROR + "WebErrorStatusConnectionAborted")
        self.service.heal("close")
        self.client.click_widget(self.client.wait_widget("Try again", text="Try again"))
        self.service.wait_report("the healed page", is_load("/fail/close"), seq)
        self.client.wait_gone("the card", text="Workspace unavailable")
        self.go_home()
        self.click_link("fail-reset")
        wait_for("the card", self.card_message)
        self.open_home()
        self.client.wait_gone("the card", text="Workspace unavailable")

    def ask_microphone(self):
        seq = self.service.last_seq()
        self.click_link("ask-microphone")
        self.client.wait_widget("the prompt", text="Velorin Duvoru wants to use microphone.")
        self.assertIn("Permission requested", self.client.texts())
        return seq

    def test_5_a_request_from_a_timer_is_refused_without_a_prompt(self):
        # Before any grant in this session (see test 6).
        self.go_home()
        # The window dump stamps its states with the monotonic clock.
        clicked = time.monotonic()
        seq = self.service.last_seq()
        self.click_link("timer")
        self.service.wait_report("the timer", lambda r: r["type"] == "timer-fired", seq, timeout=30)
        report = self.service.wait_report("the page's result", lambda r: r["type"] == "permission", seq)
        self.assertEqual(report["result"], "denied", report)
        since = [s for s in self.client.states() if s["t"] >= clicked]
        prompts = [w for s in since for win in s["windows"] for w in win["widgets"]
                   if w["text"] == "Permission requested"]
        self.assertEqual(prompts, [])

    def test_6_microphone_after_a_click_asks_and_follows_the_answer(self):
        # Deny and dismiss first: once a page has been granted a device, the
        # engine gives it again without asking until the next load.
        self.go_home()
        seq = self.ask_microphone()
        self.client.screenshot("prompt")
        self.client.click_widget(self.client.wait_widget("Deny", text="Deny"))
        report = self.service.wait_report("the page's result", lambda r: r["type"] == "permission", seq)
        self.assertEqual(report["result"], "denied", report)
        self.client.wait_gone("the prompt", text="Permission requested")

        seq = self.ask_microphone()
        self.client.click_at(8, 8)  # the dimmed backdrop, far from the centred dialog
        report = self.service.wait_report("the page's result", lambda r: r["type"] == "permission", seq)
        self.assertEqual(report["result"], "denied", report)
        self.client.wait_gone("the prompt", text="Permission requested")

        seq = self.ask_microphone()
        self.client.click_widget(self.client.wait_widget("Allow", text="Allow"))
        report = self.service.wait_report("the page's result", lambda r: r["type"] == "permission", seq)
        self.assertEqual(report["result"], "granted", report)
        self.assertIn("audio:", report["detail"])
        self.client.wait_gone("the prompt", text="Permission requested")

    def test_7_pop_ups_load_in_the_same_window(self):
        for link, via in (("window-open", "window.open"), ("blank", "blank")):
            with self.subTest(via=via):
                self.go_home()
                seq = self.service.last_seq()
                self.click_link(link)
                self.service.wait_report(via, is_load("/popup-target?via=" + via), seq)
                self.assertEqual(len(self.client.widgets(type="WebKitWebView")), 1)

    def test_8_resizing_the_window_relays_out_the_page(self):
        self.go_home()
        try:
            for width, height in ((900, 620), (1100, 700)):
                seq = self.service.last_seq()
                self.client.resize(width, height)
                report = self.service.wait_report(
                    f"the page at {width}", lambda r: r["type"] == "resize" and r["width"] == width, seq)
                self.assertEqual(report["height"], height)
                wait_for("the view to follow", lambda: self.client.web_view()["w"] == width)
        finally:
            self.client.resize(1280, 800)
            wait_for("the old size", lambda: self.client.web_view()["w"] == 1280)
            self.__class__.home = self.service.wait_report(
                "the page back at 1280", lambda r: r["type"] == "resize" and r["width"] == 1280)


class MissingEngineTest(unittest.TestCase):
    """What a machine without a usable engine looks like to the client, made
    in a mount namespace of the client's own, without touching the machine."""

    def run_hidden(self, shot, script, *args):
        """Starts the client after `script` (sh, mounts) has run in its own
        mount namespace; returns the texts the window shows with the card."""
        display = harness.Display()
        argv = ["unshare", "-m", "sh", "-c", script + ' && exec "$0"', CONFIG["client"], *args]
        client = harness.Window(argv, display, TITLE)
        try:
            client.wait_widget("the card", text="Workspace unavailable")
            self.assertEqual(client.widgets(type="WebKitWebView"), [])
            client.screenshot(shot)
            return client.texts()
        finally:
            log = client.stop()
            display.stop()
            self.assertNotIn("ERROR: AddressSanitizer", log)

    def test_a_missing_engine_shows_the_runtime_missing_card(self):
        helpers = CONFIG["engine_dir"]
        # The engine's helper programs gone: what a machine without WebKitGTK
        # looks like to the loader.
        texts = self.run_hidden("runtime-missing", 'mount -t tmpfs none "$1"', helpers)
        self.assertIn(MISSING, texts)
        self.assertTrue(os.path.isdir(helpers) and os.listdir(helpers), "the engine was touched outside the test")

    def test_a_missing_or_broken_module_says_so_not_that_webkitgtk_is_missing(self):
        module = CONFIG["module"]
        broken = os.path.join(tempfile.mkdtemp(prefix="velorin-e2e-"), "not-a-module.so")
        with open(broken, "w") as f:
            f.write("not a shared object\n")
        cases = [
            ("missing", 'mount -t tmpfs none "$(dirname "$1")"', lambda t: t == MODULE_MISSING),
            ("broken", 'mount --bind "$2" "$1"',
             lambda t: t.startswith(MODULE_UNLOADABLE) and module in t and t.endswith(". " + REINSTALL)),
        ]
        for name, script, expected in cases:
            with self.subTest(module=name):
                texts = self.run_hidden("module-" + name, script, module, broken)
                self.assertNotIn(MISSING, texts)
                self.assertTrue([t for t in texts if expected(t)], texts)
        self.assertTrue(os.path.getsize(module) > 1000, "the module was touched outside the test")


if __name__ == "__main__":
    harness.main(sys.argv)
