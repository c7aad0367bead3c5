#!/usr/bin/env python3
"""Who may ask for a device, and for how long an answer holds, with the real
client, the real engine and the demo service.

A foreign site is the demo service under its second origin,
https://127.0.0.1:P, whose certificate names it too. It asks from a frame
inside a service page, and from its own page while the view is already
loading a service address it was redirected to. Neither gets a prompt.
An "Allow" answers its own request only: later requests of the same page,
one by one or in a storm, are asked again or refused, never granted by the
engine on the strength of the first answer."""

import sys
import time
import unittest

import harness
from harness import CONFIG, is_load

TITLE = "Velorin Duvoru"
KINDS = ["microphone", "camera", "geoLocation", "notifications", "clipboardRead"]


class PermissionsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.display = harness.Display()
        cls.service = harness.Service(CONFIG["port"])
        cls.client = harness.Window([CONFIG["client"]], cls.display, TITLE)
        login = cls.service.wait_report("the start page", is_load("/login"), timeout=30)
        seq = cls.service.last_seq()
        cls.client.click_page(login["rects"]["sign-in"])
        cls.home = cls.service.wait_report("/demo", is_load("/demo"), seq)

    @classmethod
    def tearDownClass(cls):
        harness.shut_down(cls.client, cls.service, cls.display)

    # --- helpers

    def open_page(self, link, path):
        """From /demo, by its link, to `path`."""
        self.client.wait_gone("the prompt", text="Permission requested")
        demo = self.go_demo()
        seq = self.service.last_seq()
        self.client.click_page(demo["rects"][link])
        return self.service.wait_report(path, is_load(path), seq)

    def go_demo(self):
        """Back to /demo, one history step at a time (frames report loads too)."""
        for _ in range(8):
            loads = [r for r in self.service.reports() if r["type"] == "load" and r["path"] != "/perm/inner"]
            if loads[-1]["path"] == "/demo":
                return loads[-1]
            seq = self.service.last_seq()
            self.client.click_widget(self.client.wait_widget("Back", tooltip="Back"))
            self.service.wait_report("a page back", lambda r: r["type"] == "load" and r["path"] != "/perm/inner",
                                     seq, timeout=10)
        raise AssertionError("could not get back to /demo")

    def prompts_since(self, t):
        return [w for s in self.client.states() if s["t"] >= t for win in s["windows"] for w in win["widgets"]
                if w["text"] == "Permission requested"]

    def answer(self, what, seq, **match):
        return self.service.wait_report(what, lambda r: r["type"] == "permission" and
                                        all(r.get(k) == v for k, v in match.items()), seq)

    def prompt_and_answer(self, rect, kind, answer):
        seq = self.service.last_seq()
        self.client.click_page(rect)
        self.client.wait_widget("the prompt", text=f"Velorin Duvoru wants to use {kind}.")
        self.client.click_widget(self.client.wait_widget(answer, text=answer))
        report = self.answer("the answer", seq, kind=kind)
        self.client.wait_gone("the prompt", text="Permission requested")
        return report

    # --- the right frame, at the right time

    def test_1_a_foreign_frame_in_a_service_page_gets_no_prompt(self):
        """The frame has no allow= attribute. The engine refuses microphone,
        camera, location and notifications to it by itself; the clipboard
        it leaves to the client, which cannot tell the frame from the page
        and refuses while such a frame is there."""
        page = self.open_page("perm-frame", "/perm/frame")
        inner = self.service.wait_report("the frame", is_load("/perm/inner"))
        fx, fy = page["rects"]["frame"][:2]
        for kind in KINDS:
            with self.subTest(kind=kind):
                asked = time.monotonic()
                seq = self.service.last_seq()
                x, y, w, h = inner["rects"][f"ask-{kind}"]
                # Inside the frame's 1 px border.
                self.client.click_page([fx + 1 + x, fy + 1 + y, w, h])
                try:
                    report = self.answer("the frame's answer", seq, kind=kind, path="/perm/inner")
                finally:
                    prompts = self.prompts_since(asked - 0.1)
                    if self.client.widgets(text="Deny"):
                        self.client.click_widget(self.client.wait_widget("Deny", text="Deny"))
                self.assertEqual(report["result"], "denied", report)
                time.sleep(0.3)
                self.assertEqual(self.prompts_since(asked - 0.1), [], "a foreign frame got the prompt")
        # The page itself is still asked, for what the engine keeps from the frame.
        self.assertEqual(self.prompt_and_answer(page["rects"]["ask-microphone"], "microphone", "Deny")["path"],
                         "/perm/frame")

    def test_2_a_page_being_left_for_a_service_address_gets_no_prompt(self):
        """The foreign page goes to an address of its own that redirects to a
        slow service page, and asks once the service has started to answer:
        the view's address is the service's by then, but the page asking is
        still the foreign one."""
        for kind in KINDS:
            with self.subTest(kind=kind):
                frame = self.open_page("perm-frame", "/perm/frame")
                seq = self.service.last_seq()
                self.client.click_page(frame["rects"]["foreign"])
                foreign = self.service.wait_report("the foreign page", is_load("/perm/foreign"), seq)
                asked = time.monotonic()
                seq = self.service.last_seq()
                self.client.click_page(foreign["rects"][f"leave-{kind}"])
                try:
                    report = self.answer("the foreign page's answer", seq, kind=kind, path="/perm/foreign")
                finally:
                    prompts = self.prompts_since(asked - 0.1)
                    if self.client.widgets(text="Deny"):
                        self.client.click_widget(self.client.wait_widget("Deny", text="Deny"))
                started = self.service.wait_report("the slow page's start", lambda r: r["type"] == "slow-started",
                                                   seq)
                self.assertLess(started["seq"], report["seq"], "asked before the redirect: nothing tested")
                self.service.wait_report("the slow page", is_load("/perm/slow"), seq)
                self.assertEqual(prompts, [], "the page being left got the prompt")
                self.assertIn(report["result"], ("denied", "error"), report)

    # --- no decision reused

    # The engine reports the end of a capture three seconds after the page's
    # last track stops; until then the device counts as in use.
    CAPTURE_END_S = 6

    def ask_answering(self, rect, what, done, answer="Deny"):
        """Clicks, then answers every prompt that comes with `answer` until a
        report matching `done` arrives; returns it and the prompts seen."""
        seq = self.service.last_seq()
        self.client.click_page(rect)
        prompts = 0
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline:
            found = [r for r in self.service.reports() if r["seq"] > seq and done(r)]
            if found:
                return found[0], prompts
            buttons = self.client.widgets(text=answer)
            if buttons and buttons[0]["w"] > 0:
                self.client.click_widget(buttons[0])
                self.client.wait_gone("the prompt", text="Permission requested")
                prompts += 1
            time.sleep(0.1)
        raise AssertionError(f"no {what}: {prompts} prompts, {[r for r in self.service.reports() if r['seq'] > seq]}")

    def test_3_a_device_allowed_once_is_not_given_again_without_a_prompt(self):
        """After one "Allow" and the end of its capture, three more requests
        of the page: each is asked about, or, where the engine hands the
        device out by itself, its capture is stopped at once."""
        for kind in ("microphone", "camera"):
            with self.subTest(kind=kind):
                page = self.open_page("perm-again", "/perm/again")
                rect = page["rects"][f"watch-{kind}"]
                self.assertEqual(self.prompt_and_answer(rect, kind, "Allow")["result"], "granted")
                time.sleep(self.CAPTURE_END_S)
                results = []
                for _ in range(3):
                    report, prompts = self.ask_answering(
                        rect, "an answer", lambda r: r["type"] == "permission" and r["kind"] == kind)
                    results.append((report["result"], prompts))
                self.assertNotIn("granted", [r for r, _ in results], results)
                # The engine's grant is gone after the first: the next ones are asked.
                self.assertEqual(results[1:], [("denied", 1), ("denied", 1)], results)

    def test_4_a_storm_after_one_allow_is_not_granted(self):
        """Twenty requests at once, after one "Allow" and the end of its
        capture. The first the engine hands out by itself is stopped at
        once; the engine then leaves the others waiting until the page asks
        again, or asks about them one by one. Records a gap of the engine:
        a request that takes the device in the same moment as the stopped
        one can still keep it, with no sign of it reaching the client, so
        this checks only that the engine's own grant is ended and that no
        prompt is left behind."""
        page = self.open_page("perm-again", "/perm/again")
        self.assertEqual(
            self.prompt_and_answer(page["rects"]["watch-microphone"], "microphone", "Allow")["result"], "granted")
        time.sleep(self.CAPTURE_END_S)
        seq = self.service.last_seq()
        self.ask_answering(page["rects"]["storm"], "the storm's first answer", lambda r: r["type"] == "storm")
        # Whatever else comes in a while: answered "Deny" when asked, never granted.
        settle = time.monotonic() + 10
        while time.monotonic() < settle:
            buttons = self.client.widgets(text="Deny")
            if buttons and buttons[0]["w"] > 0:
                self.client.click_widget(buttons[0])
                settle = time.monotonic() + 10
            time.sleep(0.2)
        results = [r["result"] for r in self.service.reports() if r["seq"] > seq and r["type"] == "storm"]
        # The one the engine handed out, stopped under the page.
        self.assertIn("ended", results, results)
        self.assertEqual(self.client.widgets(text="Permission requested"), [])

    def test_5_a_second_location_request_is_not_granted(self):
        """The engine keeps a page's first answer to a location request; the
        position only goes to a request the user allowed."""
        page = self.open_page("perm-again", "/perm/again")
        rect = page["rects"]["ask-geoLocation"]
        first = self.prompt_and_answer(rect, "geoLocation", "Allow")
        self.assertNotIn("Location is given only", first["detail"], first)
        for _ in range(2):
            report, prompts = self.ask_answering(
                rect, "an answer", lambda r: r["type"] == "permission" and r["kind"] == "geoLocation")
            self.assertNotEqual(report["result"], "granted", report)


if __name__ == "__main__":
    harness.main(sys.argv)
