#!/usr/bin/env python3
"""What the environment cannot change, and what a broken machine cannot do
to the window:
- the real client started with the engine's own switches for turning the web
  process sandbox off and for opening an inspector server still runs its
  pages sandboxed, with no inspector listening, and says on stderr that it
  ignored them;
- a full or read-only folder, or a sandbox that cannot run, shows the card
  with what is wrong instead of a window that vanishes;
- an engine helper that dies at launch, which the engine answers by ending
  the process, leaves one clear line on stderr and an exit code that is not
  a crash;
- on a machine without a GPU (this one: no render node) the engine paints
  the page on the CPU, not through an emulated GL, unless the user says
  otherwise in the engine's own variable; and GDK sets up GL through EGL
  alone, not GLX after it, while the engine still composites its page.
Each broken machine is a mount namespace of the client's own."""

import os
import socket
import sys
import tempfile
import unittest

import harness
from harness import CONFIG

TITLE = "Velorin Duvoru"
INSPECTOR_PORTS = (9222, 9223)


def namespace(pid, kind):
    return os.readlink(f"/proc/{pid}/ns/{kind}")


def seccomp_mode(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("Seccomp:"):
                return int(line.split()[1])
    return 0


def listening(port):
    with socket.socket() as s:
        s.settimeout(1)
        return s.connect_ex(("127.0.0.1", port)) == 0


class EngineSwitchesTest(unittest.TestCase):
    def test_sandbox_and_inspector_switches_have_no_effect(self):
        display = harness.Display()
        service = harness.Service(CONFIG["port"])
        client = harness.Window([CONFIG["client"]], display, TITLE, extra_env={
            "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS": "1",
            "WEBKIT_INSPECTOR_SERVER": f"127.0.0.1:{INSPECTOR_PORTS[0]}",
            "WEBKIT_INSPECTOR_HTTP_SERVER": f"127.0.0.1:{INSPECTOR_PORTS[1]}",
            # Proxies stay the user's: one for other hosts only changes nothing here.
            "https_proxy": "http://127.0.0.1:9", "no_proxy": "localhost,127.0.0.1",
        })
        try:
            service.wait_report("the start page", harness.is_load("/login"), timeout=30)
            web = harness.wait_for("the web process",
                                   lambda: harness.engine_processes(client.proc.pid, "WebKitWebProcess"))[0]
            # The sandbox: the web process sees a file system and processes
            # of its own, under a system call filter. (Run as root, bubblewrap
            # needs no user namespace, so that one is shared.)
            self.assertNotEqual(namespace(web, "mnt"), namespace(client.proc.pid, "mnt"))
            self.assertNotEqual(namespace(web, "pid"), namespace(client.proc.pid, "pid"))
            self.assertEqual(seccomp_mode(web), 2)
            for port in INSPECTOR_PORTS:
                self.assertFalse(listening(port), f"an inspector listens on {port}")
        finally:
            log = client.stop()
            service.stop()
            display.stop()
        for name in ("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "WEBKIT_INSPECTOR_SERVER",
                     "WEBKIT_INSPECTOR_HTTP_SERVER"):
            self.assertIn(f"ignoring {name}", log)


def thread_names(pid):
    names = set()
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/comm") as f:
                names.add(f.read().strip())
        except OSError:
            continue
    return names


def painting_threads(pid):
    """The names of the engine's painting threads in a web process."""
    return {name for name in thread_names(pid) if name.startswith("Skia")}


def maps_library(pid, name):
    with open(f"/proc/{pid}/maps") as f:
        return name in f.read()


class PaintingTest(unittest.TestCase):
    def with_page(self, extra_env, look):
        """look(client pid, web process pid) once the start page has loaded
        and the window shows it."""
        display = harness.Display()
        service = harness.Service(CONFIG["port"])
        client = harness.Window([CONFIG["client"]], display, TITLE, extra_env=extra_env)
        try:
            login = service.wait_report("the start page", harness.is_load("/login"), timeout=30)
            harness.wait_for("the page on screen",
                             lambda: harness.pixel(client.pixels(), login["width"] // 2, 8) == harness.SIGN_IN_GREY)
            web = harness.wait_for("the web process",
                                   lambda: harness.engine_processes(client.proc.pid, "WebKitWebProcess"))[0]
            return look(client.proc.pid, web)
        finally:
            client.stop()
            service.stop()
            display.stop()

    def test_without_a_gpu_the_page_is_painted_on_the_cpu_without_the_compositor_unless_the_user_says_otherwise(self):
        if harness.has_gpu():
            self.skipTest("this machine has a GPU")
        # Painted on the CPU at our choice, the page is shown without the
        # engine's compositor, whose painters and compositor are threads of
        # the web process: it is on screen, and none of them was made for it.
        threads = self.with_page({}, lambda _, web: thread_names(web))
        self.assertFalse({n for n in threads if n.startswith("Skia") or n.endswith("Compositor")}, sorted(threads))
        # A user who chose the engine's painting gets the engine's own ways:
        # painted through GL, and composited.
        threads = self.with_page({"WEBKIT_SKIA_ENABLE_CPU_RENDERING": "0"}, lambda _, web: harness.wait_for(
            "the page's painters", lambda: painting_threads(web) and thread_names(web)))
        self.assertIn("SkiaGPUWorker", threads)
        self.assertTrue(any(name.endswith("Compositor") for name in threads), sorted(threads))

    def test_without_a_gpu_gl_is_set_up_through_egl_alone(self):
        # GDK on this Xvfb turned EGL down for want of a visual with alpha and
        # set up GLX as well, in the client and again in the web process. A
        # user's own GDK_DEBUG, even an empty one, is kept, and brings that back.
        if harness.has_gpu():
            self.skipTest("this machine has a GPU")
        for extra_env, glx in (({}, False), ({"GDK_DEBUG": ""}, True)):
            with self.subTest(extra_env=extra_env):
                found = self.with_page(extra_env, lambda client, web: (
                    maps_library(client, "libGLX_mesa"), maps_library(web, "libGLX_mesa")))
                self.assertEqual(found, (glx, glx), "GLX set up (client, web process)")


def in_broken_machine(script, *args):
    """argv that runs the client after `script` (sh, with $1.. = args) has
    broken its own mount namespace."""
    return ["unshare", "-m", "sh", "-c", script + ' && exec "$0"', CONFIG["client"], *args]


class StartUpFailureTest(unittest.TestCase):
    def run_broken(self, argv, extra_env=None):
        display = harness.Display()
        client = harness.Window(argv, display, TITLE, extra_env=extra_env)
        return display, client

    def test_what_can_be_seen_beforehand_shows_the_card(self):
        spare = tempfile.mkdtemp(prefix="velorin-broken-")
        cases = [
            ("a full cache folder",
             'mount -t tmpfs -o size=1m none "$1" && (dd if=/dev/zero of="$1/fill" bs=64k count=64 2>/dev/null; true)',
             [spare], {"XDG_CACHE_HOME": spare}, "free space"),
            ("a read-only data folder", 'mount -t tmpfs -o ro none "$1"', [spare], {"XDG_DATA_HOME": spare},
             "cannot create its folder " + spare + "/velorin-duvoru (Read-only file system)"),
            ("a sandbox that cannot run", 'mount --bind /bin/false /usr/bin/bwrap', [], {},
             "The web engine's sandbox (/usr/bin/bwrap) cannot run on this system"),
        ]
        for what, script, args, env, message in cases:
            with self.subTest(what):
                display, client = self.run_broken(in_broken_machine(script, *args), env)
                try:
                    client.wait_widget("the card", text="Workspace unavailable")
                    texts = harness.wait_for("the message", lambda: [t for t in client.texts() if message in t])
                    self.assertTrue(texts[0].endswith("then reopen Velorin Duvoru."), texts[0])
                    self.assertEqual(client.widgets(type="WebKitWebView"), [])
                    self.assertIsNone(client.proc.poll(), "the client ended")
                    client.screenshot("start-up-failure-" + what.replace(" ", "-"))
                finally:
                    client.stop()
                    display.stop()

    def test_a_helper_that_dies_at_launch_ends_the_client_with_a_clear_line(self):
        helper = os.path.join(CONFIG["engine_dir"], "WebKitNetworkProcess")
        display, client = self.run_broken(in_broken_machine('mount --bind /bin/false "$1"', helper))
        try:
            code = harness.wait_for("the client to end", lambda: client.proc.poll(), timeout=60)
        finally:
            log = client.stop()
            display.stop()
        self.assertEqual(code, 69, log)
        lines = [line for line in log.splitlines() if line.startswith("velorin-duvoru: ")]
        # One line that says both what happened and what to do.
        self.assertEqual(len(lines), 1, log)
        self.assertIn("could not start its helper processes", lines[0])
        self.assertIn("bubblewrap", lines[0])


if __name__ == "__main__":
    harness.main(sys.argv)
