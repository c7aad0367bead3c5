"""What the end-to-end tests share: an isolated environment, the demo
service, a client process on its own X display, real input and what the
window and the page report.

Isolation. Each test module runs in its own mount and network namespace
(`unshare -mn`, root in CI): the demo CA is trusted by bind-mounting a CA
bundle that includes it over the system bundle, which no other process sees,
so nothing in the product can weaken TLS to let the tests in; the loopback
interface is private, so every suite can use the demo port at once and no
test can reach the internet.
"""

import atexit
import json
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.request
import ssl
import fcntl

HERE = os.path.dirname(os.path.abspath(__file__))
SYSTEM_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"
SKIP = 77  # ctest SKIP_RETURN_CODE
SIGN_IN_GREY = (0xF3, 0xF6, 0xFA)  # the demo sign-in page's background, at its top

CONFIG = {}  # filled by main(): client, probe, service, certs, port, artifacts

# Every process we start, stopped at exit even when a test's set-up fails.
_STARTED = []
_RUN_FOLDERS = []


@atexit.register
def _stop_all():
    for proc in reversed(_STARTED):
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    # Only once nothing of the run writes there any more.
    for folder in _RUN_FOLDERS:
        shutil.rmtree(folder, ignore_errors=True)


def _start(*args, **kwargs):
    proc = subprocess.Popen(*args, **kwargs)
    _STARTED.append(proc)
    return proc


# --------------------------------------------------------------- environment

def _loopback_up():
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        request = struct.pack("16sH14s", b"lo", 0, b"")
        flags = struct.unpack("16sH14s", fcntl.ioctl(sock, 0x8913, request))[1]  # SIOCGIFFLAGS
        fcntl.ioctl(sock, 0x8914, struct.pack("16sH14s", b"lo", flags | 0x1, b""))  # SIOCSIFFLAGS, IFF_UP
    finally:
        sock.close()


def enter_isolation(argv):
    """Re-executes this script inside its own namespaces; returns there."""
    if os.environ.get("VELORIN_E2E_ISOLATED") == "1":
        _loopback_up()
        bundle = os.path.join(CONFIG["certs"], "ca-bundle.crt")
        # unshare makes the namespace's mounts private: this one ends with it.
        subprocess.run(["mount", "--bind", bundle, SYSTEM_BUNDLE], check=True)
        # A private X socket folder: another program on the machine that
        # replaces /tmp/.X11-unix must not cut our Xvfb off from its clients
        # (the sandboxed web process then aborts with "cannot open display").
        os.makedirs("/tmp/.X11-unix", mode=0o1777, exist_ok=True)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=1777", "tmpfs", "/tmp/.X11-unix"], check=True)
        # Every temporary folder of the run (each client's data, cache and
        # log) goes under one, removed when the run ends, also when a test
        # runner stops it with SIGTERM (as an interrupt, which unittest passes
        # on): repeated runs filled /tmp otherwise.
        tempfile.tempdir = tempfile.mkdtemp(prefix="velorin-e2e-run-")
        _RUN_FOLDERS.append(tempfile.tempdir)
        signal.signal(signal.SIGTERM, signal.default_int_handler)
        return
    if shutil.which("unshare") is None or os.geteuid() != 0:
        print("e2e: needs root and unshare for its own mount and network namespace; skipped", file=sys.stderr)
        sys.exit(SKIP)
    probe = subprocess.run(["unshare", "-mn", "true"], capture_output=True)
    if probe.returncode != 0:
        print("e2e: cannot create namespaces here (%s); skipped" % probe.stderr.decode().strip(), file=sys.stderr)
        sys.exit(SKIP)
    env = dict(os.environ, VELORIN_E2E_ISOLATED="1")
    os.execvpe("unshare", ["unshare", "-mn", sys.executable] + argv, env)


class Display:
    """An Xvfb server of our own, so suites run side by side."""

    def __init__(self, width=1280, height=900):
        read_fd, write_fd = os.pipe()
        self.proc = _start(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp",
             "-noreset"], pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            number = f.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.name = ":" + number

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)


def is_load(path):
    """A page's load report for `path`, for Service.wait_report."""
    return lambda r: r["type"] == "load" and r["path"] == path


def wait_for(what, predicate, timeout=20.0, interval=0.05):
    """Polls until predicate() returns a true value, which it returns. The
    limit only bounds a failing test; nothing here measures speed."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(interval)


# --------------------------------------------------------------- demo service

class Service:
    def __init__(self, port, extra_args=()):
        self.port = port
        self.base = f"https://localhost:{port}"
        self.proc = _start(
            [sys.executable, CONFIG["service"], "--certs", CONFIG["certs"], "--port", str(port), *extra_args],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        line = self.proc.stdout.readline()
        if "ready" not in line:
            raise RuntimeError("demo service did not start: " + line)
        # The system bundle in this namespace includes the demo CA.
        self.context = ssl.create_default_context(cafile=SYSTEM_BUNDLE)
        # The pages' reports arrive as lines on the service's stdout: reading
        # them there keeps waits off the network (no TLS connection every
        # 50 ms beside what a benchmark measures), and drains the pipe.
        self._reports = []
        self._lock = threading.Lock()
        threading.Thread(target=self._read_reports, daemon=True).start()

    def _read_reports(self):
        for line in self.proc.stdout:
            if line.startswith("report "):
                try:
                    item = json.loads(line[len("report "):])
                except ValueError:
                    continue
                with self._lock:
                    self._reports.append(item)

    def call(self, path, method="GET"):
        request = urllib.request.Request(self.base + path, method=method, data=b"" if method == "POST" else None)
        with urllib.request.urlopen(request, context=self.context, timeout=10) as response:
            return json.loads(response.read() or b"null")

    def reports(self):
        with self._lock:
            return list(self._reports)

    def wait_report(self, what, predicate, after=0, timeout=20.0):
        def find():
            for item in self.reports():
                if item["seq"] > after and predicate(item):
                    return item
            return None
        return wait_for(what, find, timeout)

    def last_seq(self):
        items = self.reports()
        return items[-1]["seq"] if items else 0

    def heal(self, route):
        self.call("/control/heal?route=" + route, "POST")

    def stats(self):
        return self.call("/control/stats")

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()


# --------------------------------------------------------------- client

class Window:
    """A client process (the real binary or the engine probe) on the display."""

    def __init__(self, argv, display, title, extra_env=None, stdin=None):
        self.work = tempfile.mkdtemp(prefix="velorin-e2e-")
        self.dump = os.path.join(self.work, "ui.json")
        env = dict(os.environ)
        env.update({
            "DISPLAY": display.name,
            "GTK_A11Y": "none", "WEBKIT_A11Y_BUS_ADDRESS": "", "GSK_RENDERER": "cairo", "NO_AT_BRIDGE": "1",
            "XDG_DATA_HOME": os.path.join(self.work, "data"), "XDG_CACHE_HOME": os.path.join(self.work, "cache"),
            "XDG_CONFIG_HOME": os.path.join(self.work, "config"),
            "VELORIN_TEST_UI_DUMP": self.dump, "VELORIN_TEST_WATCHDOG_SECONDS": "4",
            "ASAN_OPTIONS": "detect_leaks=0:abort_on_error=1",
        })
        env.pop("WAYLAND_DISPLAY", None)
        env.update(extra_env or {})
        self.env = env
        self.log = open(os.path.join(self.work, "client.log"), "w+")
        self.proc = _start(argv, env=env, stdin=stdin, stdout=subprocess.PIPE if stdin else self.log,
                                     stderr=self.log, text=True)
        self.id = wait_for("the window", lambda: self._search(title), timeout=30)

    def _search(self, title):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
                               env=self.env, capture_output=True, text=True)
        ids = found.stdout.split()
        return ids[0] if ids else None

    # --- what the window shows

    def ui(self):
        try:
            with open(self.dump) as f:
                data = json.load(f)
        except (OSError, ValueError):
            return None
        windows = data.get("windows") or []
        return windows[0] if windows else None

    def states(self):
        try:
            with open(self.dump + ".log") as f:
                return [json.loads(line) for line in f if line.strip()]
        except OSError:
            return []

    def widgets(self, **match):
        ui = self.ui()
        if not ui:
            return []
        return [w for w in ui["widgets"] if all(w.get(k) == v for k, v in match.items())]

    def texts(self):
        return [w["text"] for w in self.widgets() if w["text"]]

    def wait_widget(self, what, timeout=20.0, **match):
        """The first matching widget once it has a size and has stopped
        moving: a widget is mapped a frame before it is laid out."""
        last = {}

        def settled():
            shown = [w for w in self.widgets(**match) if w["w"] > 0 and w["h"] > 0]
            if not shown:
                return None
            box = tuple(shown[0][k] for k in ("x", "y", "w", "h"))
            if last.get("box") == box:
                return shown[0]
            last["box"] = box
            time.sleep(0.1)
            return None
        return wait_for(what, settled, timeout)

    def wait_gone(self, what, timeout=20.0, **match):
        wait_for(what + " to go", lambda: self.ui() is not None and not self.widgets(**match), timeout)

    def web_view(self):
        return self.wait_widget("the web view", type="WebKitWebView")

    # --- input

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], env=self.env, check=True)

    def click_at(self, x, y):
        self.xdotool("mousemove", "--window", self.id, str(int(x)), str(int(y)), "click", "1")

    def click_widget(self, widget):
        self.click_at(widget["x"] + widget["w"] / 2, widget["y"] + widget["h"] / 2)

    def click_page(self, rect):
        view = self.web_view()
        self.click_at(view["x"] + rect[0] + rect[2] / 2, view["y"] + rect[1] + rect[3] / 2)

    def resize(self, width, height):
        self.xdotool("windowsize", self.id, str(width), str(height))

    # --- pixels

    def screenshot(self, name):
        folder = CONFIG.get("artifacts") or self.work
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, name + ".png")
        subprocess.run(["import", "-window", self.id, path], env=self.env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return path

    def pixels(self):
        """The window as rows of (r, g, b), from the same X window as the PNGs."""
        out = subprocess.run(["import", "-window", self.id, "-depth", "8", "rgb:-"], env=self.env, check=True,
                             capture_output=True).stdout
        geometry = subprocess.run(["xdotool", "getwindowgeometry", self.id], env=self.env, capture_output=True,
                                  text=True, check=True).stdout
        size = geometry.split("Geometry:")[1].split()[0]
        width, height = (int(v) for v in size.split("x"))
        assert len(out) == width * height * 3, "unexpected screenshot size"
        return width, height, out

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(15)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.log.seek(0)
        return self.log.read()


def engine_processes(root, program):
    """Pids of `program` among the descendants of `root`. The engine starts
    its web process inside its sandbox (bwrap), not as a direct child."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, ValueError, IndexError):
            continue
        children.setdefault(parent, []).append(int(entry))
    found, todo = [], [root]
    while todo:
        for child in children.get(todo.pop(), []):
            todo.append(child)
            try:
                if os.path.basename(os.readlink(f"/proc/{child}/exe")) == program:
                    found.append(child)
            except OSError:
                pass
    return found


def has_gpu():
    """Whether the client counts this machine as having a GPU, by its own rule
    (src/app/graphics_devices.h): a DRM render node or NVIDIA's own device."""
    dri = "/dev/dri"
    render = os.path.isdir(dri) and any(n.startswith("renderD") and n[7:].isdigit() for n in os.listdir(dri))
    nvidia = any(n.startswith("nvidia") and n[6:].isdigit() for n in os.listdir("/dev"))
    return render or nvidia


def shut_down(window, service, display):
    """Stops a suite's window, service and display, and fails the suite if the
    window's process printed a sanitizer report on its way."""
    log = window.stop()
    service.stop()
    display.stop()
    if "ERROR: AddressSanitizer" in log or "runtime error:" in log:
        raise AssertionError("sanitizer report:\n" + log)


def pixel(shot, x, y):
    width, _, data = shot
    i = (y * width + x) * 3
    return tuple(data[i:i + 3])


# --------------------------------------------------------------- entry

def main(argv):
    import argparse
    parser = argparse.ArgumentParser()
    parser.add_argument("--client")
    parser.add_argument("--probe")
    parser.add_argument("--certs", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--artifacts")
    parser.add_argument("--engine-dir", help="the engine's helper-program folder")
    parser.add_argument("--module", help="the client's own engine module")
    args, rest = parser.parse_known_args(argv[1:])
    CONFIG.update(vars(args))
    CONFIG["service"] = os.path.join(os.path.dirname(HERE), "..", "tools", "demo-service", "demo_service.py")
    CONFIG["service"] = os.path.normpath(CONFIG["service"])
    enter_isolation(argv)
    unittest.main(module="__main__", argv=[argv[0]] + rest, verbosity=2)
