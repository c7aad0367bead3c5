#!/usr/bin/env python3
"""The WebKitGTK backend on its own: the engine probe (a bare window around one
controller) against the demo service, checking the contract's numbers where
the client's frame would only show their names: the status of every failure,
what is not an error, the user-initiated flag, the two-kind media request,
and release with a request still waiting."""

import subprocess
import sys
import threading
import time
import unittest

import harness
from harness import CONFIG, wait_for


class Probe(harness.Window):
    def __init__(self, display, url):
        super().__init__([CONFIG["probe"], url], display, "engine probe", stdin=subprocess.PIPE)
        self.lines = []
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.append(line.strip())

    def send(self, command):
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()

    def mark(self):
        return len(self.lines)

    def since(self, mark):
        return self.lines[mark:]

    def wait_line(self, line, after=0, timeout=20.0):
        try:
            wait_for(repr(line), lambda: line in self.lines[after:], timeout)
        except AssertionError as e:
            raise AssertionError(f"{e}; the probe said {self.lines[after:]}") from None


class EngineTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.display = harness.Display()
        cls.service = harness.Service(CONFIG["port"])
        cls.base = cls.service.base
        cls.probe = Probe(cls.display, cls.base + "/login")
        cls.probe.wait_line("ready")
        cls.service.wait_report("the start page", lambda r: r["type"] == "load" and r["path"] == "/login")

    @classmethod
    def tearDownClass(cls):
        harness.shut_down(cls.probe, cls.service, cls.display)

    def load_home(self):
        """The demo page, whose buttons the tests click."""
        seq = self.service.last_seq()
        self.probe.send("load " + self.base + "/demo")
        return self.service.wait_report("/demo", lambda r: r["type"] == "load" and r["path"] == "/demo", seq)

    def test_each_failure_gives_its_status_and_nothing_else(self):
        port = self.service.port
        cases = [
            ("/fail/reset", 10), ("/fail/close", 9), ("/fail/garbage", 8), ("/fail/401", 17),
            # Less body than promised, then a clean close: the engine finishes the load.
            ("/fail/short", 9),
            ("/fail/407", 18), ("/fail/redirect-loop", 15), ("/fail/hang", 7),
            (f"https://localhost:{port + 1}/", 2), (f"https://localhost:{port + 2}/", 1),
            (f"https://localhost:{port + 3}/", 5), (f"https://localhost:{port + 4}/", 12),
            # A port the engine refuses: it commits about:blank instead of failing.
            ("https://localhost:6000/", 12),
        ]
        for target, status in cases:
            with self.subTest(target=target):
                self.load_home()
                mark = self.probe.mark()
                self.probe.send("load " + (self.base + target if target.startswith("/") else target))
                self.probe.wait_line("loading 2", mark)
                time.sleep(0.3)  # nothing else may follow
                errors = [line for line in self.probe.since(mark) if line.startswith("error")]
                self.assertEqual(errors, [f"error {status}"])
        served = self.service.stats()["served"]
        self.assertEqual((served["expired"], served["wrong-name"], served["unknown-ca"]), (0, 0, 0),
                         "a page behind a bad certificate was fetched")

    def test_a_superseded_load_is_not_an_error(self):
        self.load_home()
        mark = self.probe.mark()
        seq = self.service.last_seq()
        self.probe.send("load " + self.base + "/fail/hang")
        time.sleep(0.5)
        self.probe.send("load " + self.base + "/second")
        self.service.wait_report("/second", lambda r: r["type"] == "load" and r["path"] == "/second", seq)
        time.sleep(5)  # past the watchdog of the load that was superseded
        self.assertEqual([line for line in self.probe.since(mark) if line.startswith("error")], [])

    def test_reload_after_a_failure_retries_the_failed_address(self):
        self.load_home()
        mark = self.probe.mark()
        self.probe.send("load " + self.base + "/fail/close")
        self.probe.wait_line("error 9", mark)
        self.service.heal("close")
        seq = self.service.last_seq()
        mark = self.probe.mark()
        self.probe.send("reload")
        try:
            self.service.wait_report("the healed route", lambda r: r["type"] == "load" and r["path"] == "/fail/close",
                                     seq)
        except AssertionError as e:
            raise AssertionError(f"{e}; the probe said {self.probe.since(mark)}, "
                                 f"the service saw {self.service.stats()['paths']}") from None

    def test_history_follows_links_push_state_and_back(self):
        self.load_home()
        mark = self.probe.mark()
        self.probe.send("load " + self.base + "/second")
        self.probe.wait_line("history 1 0", mark)
        mark = self.probe.mark()
        self.probe.send("back")
        self.probe.wait_line("history 1 1", mark)  # back to /demo, which has pages before it

    def click(self, target):
        load = self.load_home()
        self.probe.click_page(load["rects"][target])

    def test_pop_ups_open_in_the_same_view(self):
        for target, via in (("window-open", "window.open"), ("blank", "blank")):
            with self.subTest(via=via):
                seq = self.service.last_seq()
                self.click(target)
                page = self.service.wait_report(
                    via, lambda r: r["type"] == "load" and r["path"] == "/popup-target?via=" + via, seq)
                self.assertEqual(page["opener"], "null")
                self.assertEqual(len(self.probe.widgets(type="WebKitWebView")), 1)

    def test_permission_kinds_and_the_user_initiated_flag(self):
        cases = [("ask-microphone", ["permission 1 1"], "allow", "granted"),
                 ("ask-camera", ["permission 2 1"], "deny", "denied"),
                 # Both kinds: asked in turn, granted only if both are allowed.
                 ("ask-both", ["permission 1 1", "permission 2 1"], "allow", "granted"),
                 ("ask-notifications", ["permission 4 1"], "deny", "denied")]
        for target, asked, answer, result in cases:
            with self.subTest(target=target):
                self.probe.send("permissions " + answer)
                seq = self.service.last_seq()
                self.click(target)
                mark = self.probe.mark()
                report = self.service.wait_report(target, lambda r: r["type"] == "permission", seq)
                self.assertEqual(report["result"], result, report)
                wait_for(str(asked), lambda: [l for l in self.probe.lines if l.startswith("permission")][-len(asked):] == asked)
                del mark

    def test_a_grant_does_not_carry_over_a_same_origin_link(self):
        # The engine would grant the next page's request from this page's
        # grant without asking; the timer's request must reach the handler.
        self.probe.send("permissions allow")
        seq = self.service.last_seq()
        load = self.load_home()
        self.probe.click_page(load["rects"]["hold-microphone"])
        granted = self.service.wait_report("the grant", lambda r: r["type"] == "permission", seq)
        self.assertEqual(granted["result"], "granted", granted)
        self.probe.send("permissions deny")
        mark = self.probe.mark()
        seq = self.service.last_seq()
        self.probe.click_page(load["rects"]["timer"])
        report = self.service.wait_report("the timer's request", lambda r: r["type"] == "permission", seq, timeout=30)
        self.assertEqual([line for line in self.probe.since(mark) if line.startswith("permission")],
                         ["permission 1 0"])
        self.assertEqual(report["result"], "denied", report)

    def test_a_request_long_after_the_last_input_is_not_user_initiated(self):
        self.probe.send("permissions allow")
        seq = self.service.last_seq()
        self.click("timer")
        mark = self.probe.mark()
        report = self.service.wait_report("the timer's request", lambda r: r["type"] == "permission", seq, timeout=30)
        self.assertIn("permission 1 0", self.probe.since(mark))
        self.assertEqual(report["result"], "granted")  # the probe allows everything; the flag is what counts here


if __name__ == "__main__":
    harness.main(sys.argv)
