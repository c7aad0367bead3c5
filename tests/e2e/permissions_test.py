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
                asked = time.time()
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
                asked = time.time()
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


if __name__ == "__main__":
    harness.main(sys.argv)
