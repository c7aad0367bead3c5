#!/usr/bin/env python3
"""What servers and pages of this suite's own cannot make the client do, with
the real client and engine: no demo service, only small HTTPS servers on
loopback that answer as the test tells them.

- An address a server redirects to is never loaded by a path of the
  client's own: "Try again", "Open home" and the recovery after a crash load
  what the user asked for, and a redirect to javascript:, data:, about:, an
  unknown scheme or plain http: always ends in the same card.
- A start page redirected to file: ends in the card, not a blank window.
- A session bus address left over from another login does not end the client.
- One click hands one address to the desktop, however often its script asks.
- A client stopped during its start leaves no process behind.
"""

import html
import os
import signal
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import harness
from harness import CONFIG, wait_for
from everyday_test import make_desktop

TITLE = "Velorin Duvoru"
LOAD_ERROR = "The workspace could not be loaded: "
REDIRECT_FAILED = "WebErrorStatusRedirectFailed"

# A full-window link, and a word to the server once the page has loaded.
PAGE = """<!doctype html><title>{title}</title>
<style>html,body{{margin:0;height:100%}}a,button{{display:block;position:fixed;inset:0;width:100%;
background:#eef;border:0;font:20px sans-serif}}</style>
{body}
<script>addEventListener('load', () => fetch('/loaded?page=' + encodeURIComponent(location.pathname)));</script>
"""


class Server:
    """An HTTPS server on loopback with the demo's certificate (localhost,
    127.0.0.1): `routes` maps a path to a function of the query that returns
    (status, headers, body). Every request is recorded."""

    def __init__(self, port, routes):
        self.port = port
        self.routes = routes
        self.requests = []
        lock = threading.Lock()
        seen, owner = self.requests, self

        class Handler(BaseHTTPRequestHandler):
            def do_GET(self):
                url = urllib.parse.urlsplit(self.path)
                with lock:
                    seen.append(self.path)
                route = owner.routes.get(url.path)
                status, headers, body = route(urllib.parse.parse_qs(url.query)) if route else (404, [], b"")
                self.send_response(status)
                for name, value in headers:
                    self.send_header(name, value)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(CONFIG["certs"], "server.crt"),
                                os.path.join(CONFIG["certs"], "server.key"))
        self.server = ThreadingHTTPServer(("127.0.0.1", port), Handler)
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        threading.Thread(target=self.server.serve_forever, kwargs={"poll_interval": 0.2}, daemon=True).start()

    def seen(self, prefix):
        return [p for p in list(self.requests) if p.startswith(prefix)]

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


def page(title, body):
    return 200, [("Content-Type", "text/html; charset=utf-8")], PAGE.format(title=title, body=body).encode()


def redirect(to):
    return 302, [("Location", to)], b""


class ContainmentTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        port = CONFIG["port"]
        cls.base = f"https://localhost:{port}"
        # Another origin: another host name and port.
        cls.foreign_base = f"https://127.0.0.1:{port + 1}"
        cls.root = tempfile.mkdtemp(prefix="velorin-containment-")
        cls.display = harness.Display()
        cls.service = Server(port, {})
        cls.foreign = Server(port + 1, {"/r": lambda q: redirect(q["to"][0])})
        # What a script run in the service's page would report.
        cls.service.routes["/pwned"] = lambda q: (204, [], b"")
        cls.service.routes["/loaded"] = lambda q: (204, [], b"")

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()
        cls.foreign.stop()
        cls.display.stop()

    def setUp(self):
        self.service.requests.clear()
        self.foreign.requests.clear()
        self.client = None

    def tearDown(self):
        if self.client:
            log = self.client.stop()
            if "ERROR: AddressSanitizer" in log or "runtime error:" in log:
                raise AssertionError("sanitizer report:\n" + log)

    # --- helpers

    def start(self, env=None):
        self.client = harness.Window([CONFIG["client"]], self.display, TITLE, extra_env=env)
        return self.client

    def card_status(self, timeout=30):
        texts = wait_for("the card's message",
                         lambda: [t for t in self.client.texts() if t.startswith(LOAD_ERROR)], timeout=timeout)
        return texts[0][len(LOAD_ERROR):]

    def wait_loaded(self, count):
        wait_for(f"page load {count}", lambda: len(self.service.seen("/loaded")) >= count, timeout=30)

    def press(self, label):
        self.client.click_widget(self.client.wait_widget(label, text=label))

    def payload(self):
        """A script that, run in the service's document, tells the service so."""
        return (f"javascript:fetch('{self.base}/pwned?origin='+encodeURIComponent(location.origin));"
                "document.body.textContent='pwned';void(0)")

    def assert_no_script_ran(self):
        time.sleep(0.5)
        self.assertEqual(self.service.seen("/pwned"), [], "a foreign script ran as the service")

    # --- redirects

    def targets(self):
        port = CONFIG["port"]
        return [
            ("javascript", self.payload()),
            ("data", "data:text/html,<script>fetch('%s/pwned?via=data')</script>" % self.base),
            ("about", "about:blank"),
            ("unknown scheme", "x-velorin-unknown:payload"),
            ("ftp", f"ftp://127.0.0.1:{port + 2}/file"),
            ("plain http", f"http://127.0.0.1:{port + 2}/plain"),
        ]

    def test_1_a_refused_redirect_is_one_card_and_never_loaded_by_us(self):
        for name, target in self.targets():
            with self.subTest(target=name):
                self.service.requests.clear()
                self.foreign.requests.clear()
                hop = f"{self.foreign_base}/r?to={urllib.parse.quote(target, safe='')}"
                self.service.routes["/login"] = lambda q: page("Sign in", f'<a href="{html.escape(hop)}">go</a>')
                try:
                    self.start()
                    self.wait_loaded(1)
                    self.client.click_page((0, 0, 400, 300))
                    self.assertEqual(self.card_status(), REDIRECT_FAILED)
                    # "Try again" asks for what the user asked for: the
                    # foreign page, whose server sends the client off again.
                    self.press("Try again")
                    wait_for("the retry", lambda: len(self.foreign.seen("/r")) >= 2 or self.service.seen("/pwned"))
                    self.assert_no_script_ran()
                    self.assertEqual(self.card_status(), REDIRECT_FAILED)
                    # "Open home": the start address.
                    self.press("Open home")
                    self.wait_loaded(2)
                    self.client.wait_gone("the card", text="Workspace unavailable")
                    self.assert_no_script_ran()
                finally:
                    self.client.stop()
                    self.client = None

    def test_2_a_start_page_redirected_away_ends_in_the_card_and_recovers(self):
        """The first load itself: nothing has been shown yet to go back to."""
        state = {"to": None}

        def login(q):
            return redirect(state["to"]) if state["to"] else page("Sign in", "<p>Signed out</p>")
        self.service.routes["/login"] = login
        cases = self.targets()[:3] + [("file", "file:///etc/passwd")]
        for name, target in cases:
            with self.subTest(target=name):
                self.service.requests.clear()
                state["to"] = target
                try:
                    self.start()
                    # A redirect to a local file costs the engine its web
                    # process; the client asks for the start page again and,
                    # when that dies too, shows the card.
                    status = self.card_status(timeout=60)
                    if name != "file":
                        self.assertEqual(status, REDIRECT_FAILED)
                    asked = len(self.service.seen("/login"))
                    self.press("Try again")
                    wait_for("the retry", lambda: len(self.service.seen("/login")) > asked)
                    self.card_status(timeout=60)
                    self.assert_no_script_ran()
                    state["to"] = None
                    self.press("Try again")
                    self.wait_loaded(1)
                    self.client.wait_gone("the card", text="Workspace unavailable")
                finally:
                    self.client.stop()
                    self.client = None

    # --- the session bus

    def test_3_a_stale_session_bus_address_is_no_bus(self):
        self.service.routes["/login"] = lambda q: page("Sign in", "<p>Signed out</p>")
        client = self.start({"DBUS_SESSION_BUS_ADDRESS": "unix:path=/run/user/4242/bus"})
        self.wait_loaded(1)
        # The engine's bus proxy used to end the client about 6 s in.
        time.sleep(10)
        self.assertIsNone(client.proc.poll(), "the client ended")
        self.assertNotIn("Workspace unavailable", client.texts())

    # --- hand-offs to the desktop

    def test_4_one_click_hands_one_address_to_the_desktop(self):
        root = tempfile.mkdtemp(dir=self.root)
        env, _, handled_file = make_desktop(root, ["x-scheme-handler/mailto", "x-scheme-handler/http"])
        plain = f"http://127.0.0.1:{CONFIG['port'] + 2}/plain"
        storm = ("<button onclick=\"for (let i = 0; i < 50; i++) { window.open('%s?n=' + i); "
                 "window.open('mailto:storm' + i + '@example.test'); }\">storm</button>" % plain)
        self.service.routes["/login"] = lambda q: page("Storm", storm)
        client = self.start(env)
        self.wait_loaded(1)

        def handled():
            try:
                with open(handled_file) as f:
                    return [line.strip() for line in f if line.strip()]
            except OSError:
                return []
        client.click_page((0, 0, 400, 300))
        wait_for("the first hand-off", handled)
        time.sleep(3)
        self.assertEqual(handled(), [plain + "?n=0"])
        # The next click is another act of the user's.
        client.click_page((0, 0, 400, 300))
        wait_for("the second hand-off", lambda: len(handled()) >= 2)
        time.sleep(2)
        self.assertEqual(handled(), [plain + "?n=0"] * 2)

    # --- a start cut short

    def test_5_a_client_stopped_during_its_start_leaves_nothing(self):
        """Stopped as a benchmark or an impatient double start stops it: just
        after its window appears, when the engine's sandbox is being checked,
        and later, while the engine starts."""
        self.service.routes["/login"] = lambda q: page("Sign in", "<p>Signed out</p>")
        # A session bus of the test's own, as a desktop has: without one, GLib
        # starts the X display's bus from the client, and that bus and what it
        # activates carry the client's environment while they serve the display.
        bus = harness._start(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                             stdout=subprocess.PIPE, text=True)
        self.addCleanup(bus.kill)
        bus_address = bus.stdout.readline().strip()
        group_term = [("SIGTERM to its group", delay, True, signal.SIGTERM) for delay in (0, 0.01, 0.03, 0.06, 0.1)]
        cases = group_term * 2 + [("SIGTERM to its group", 1.0, True, signal.SIGTERM),
                                  ("SIGKILL to its group", 0.05, True, signal.SIGKILL),
                                  ("SIGKILL", 0.3, False, signal.SIGKILL),
                                  ("SIGTERM", 1.0, False, signal.SIGTERM)]
        for what, delay, group, sig in cases:
            with self.subTest(what=what, delay=delay):
                mark = f"velorin-e2e-{os.getpid()}-{time.monotonic_ns()}"
                work = tempfile.mkdtemp(dir=self.root)
                env = dict(os.environ, DISPLAY=self.display.name, GTK_A11Y="none", WEBKIT_A11Y_BUS_ADDRESS="",
                           GSK_RENDERER="cairo", NO_AT_BRIDGE="1", VELORIN_E2E_MARK=mark,
                           DBUS_SESSION_BUS_ADDRESS=bus_address,
                           XDG_DATA_HOME=os.path.join(work, "data"), XDG_CACHE_HOME=os.path.join(work, "cache"),
                           XDG_CONFIG_HOME=os.path.join(work, "config"),
                           ASAN_OPTIONS="detect_leaks=0:abort_on_error=1")
                env.pop("WAYLAND_DISPLAY", None)
                proc = subprocess.Popen([CONFIG["client"]], env=env, start_new_session=True,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                wait_for("the window", lambda: window_shown(env), timeout=30, interval=0.005)
                time.sleep(delay)
                if group:
                    os.killpg(proc.pid, sig)
                else:
                    proc.send_signal(sig)
                proc.wait(15)
                time.sleep(2)
                left = describe(marked_processes(mark))
                for pid in marked_processes(mark):
                    try:
                        os.kill(pid, signal.SIGKILL)
                    except OSError:
                        pass
                self.assertEqual(left, [], f"{what} {delay} s after the window appeared")


def window_shown(env):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{TITLE}$"], env=env,
                           capture_output=True, text=True)
    return bool(found.stdout.split())


def marked_processes(mark):
    """Processes whose environment carries `mark`, wherever they were reparented."""
    needle = f"VELORIN_E2E_MARK={mark}".encode()
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as f:
                if needle in f.read().split(b"\0"):
                    found.append(int(entry))
        except OSError:
            continue
    return found


def describe(pids):
    out = []
    for pid in pids:
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                out.append(f"{pid}: " + f.read().replace(b"\0", b" ").decode(errors="replace")[:120])
        except OSError:
            pass
    return out


if __name__ == "__main__":
    harness.main(sys.argv)
