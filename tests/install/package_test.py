#!/usr/bin/env python3
"""The Debian package on this machine, as a user gets it: installed with
apt-get, started as /usr/bin/velorin-duvoru against the demo service, then
purged. Checks what the package holds (no build-tree path in its binaries,
valid desktop entry and metainfo), the installed client's window, title and
icon, and that purging leaves nothing in /usr and the user's data as it was.

Root only (CI runs as root). The package is purged again whatever fails. A
machine where the package is already installed is left alone: the test is
skipped, as removing someone's installation is not a test's to do.

The client itself runs through tests/e2e/harness.py, in private mount and
network namespaces where the demo CA is trusted; installing and purging
happen outside them, on the real system.
"""

import argparse
import fcntl
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import harness  # noqa: E402
from harness import CONFIG, wait_for  # noqa: E402

PACKAGE = "velorin-duvoru"
APP_ID = "dev.velorin.Duvoru"
BINARY = "/usr/bin/velorin-duvoru"
TITLE = "Velorin Duvoru"
HICOLOR = "/usr/share/icons/hicolor"
SKIP = 77
# Other checkouts on the machine may run this test too: one at a time.
LOCK = "/run/lock/velorin-duvoru-package-test.lock"
ARGS = {}


def run(*argv, check=True):
    return subprocess.run(list(argv), capture_output=True, text=True, check=check)


def installed():
    status = run("dpkg-query", "-W", "-f=${Status}", PACKAGE, check=False)
    return status.returncode == 0 and "installed" in status.stdout.split()


def apt(*argv):
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    result = subprocess.run(["apt-get", "-y", "-q", "-o", "DPkg::Lock::Timeout=300", *argv],
                            capture_output=True, text=True, env=env)
    if result.returncode != 0:
        raise AssertionError(f"apt-get {' '.join(argv)} failed:\n{result.stdout}\n{result.stderr}")


def traces_in_usr():
    """Whatever in /usr is named after the client."""
    found = run("find", "/usr", "(", "-iname", "*velorin*", "-o", "-iname", APP_ID + "*", ")", check=False)
    return sorted(found.stdout.split())


def snapshot(folder):
    """Every file under folder with its content's hash."""
    result = {}
    for base, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(base, name)
            if os.path.islink(path) or not os.path.isfile(path):
                result[path] = "special"
                continue
            with open(path, "rb") as f:
                result[path] = hashlib.sha256(f.read()).hexdigest()
    return result


def is_elf(path):
    with open(path, "rb") as f:
        return f.read(4) == b"\x7fELF"


class InstalledPackageTest(unittest.TestCase):
    """Outside the namespaces: install, look, run the client, purge."""

    @classmethod
    def setUpClass(cls):
        cls.user = tempfile.mkdtemp(prefix="velorin-package-user-")
        # What a user already has: data of an earlier session, which neither
        # the client's start nor the package's removal may lose.
        for kind in ("data", "cache", "config"):
            folder = os.path.join(cls.user, kind, PACKAGE)
            os.makedirs(folder)
            with open(os.path.join(folder, "earlier-session"), "w") as f:
                f.write(kind + " kept\n")
        cls.before = traces_in_usr()
        apt("install", "--no-install-recommends", os.path.abspath(ARGS["deb"]))
        cls.files = [p for p in run("dpkg", "-L", PACKAGE).stdout.split("\n") if p and os.path.isfile(p)]

    @classmethod
    def tearDownClass(cls):
        if installed():
            apt("purge", PACKAGE)
        shutil.rmtree(cls.user, ignore_errors=True)

    def test_1_the_package_installs_to_usr_with_launcher_entry_icons_and_metainfo(self):
        self.assertEqual(self.before, [], "traces of an earlier installation")
        self.assertIn(BINARY, self.files)
        outside = [p for p in self.files if not p.startswith("/usr/")]
        self.assertEqual(outside, [])
        module = [p for p in self.files if p.endswith("/velorin-duvoru/velorin-webkit.so")]
        self.assertEqual(len(module), 1, self.files)
        self.assertRegex(module[0], r"^/usr/lib/[^/]+/velorin-duvoru/velorin-webkit\.so$")

        desktop = f"/usr/share/applications/{APP_ID}.desktop"
        metainfo = f"/usr/share/metainfo/{APP_ID}.metainfo.xml"
        for checker in (["desktop-file-validate", desktop], ["appstreamcli", "validate", "--no-net", metainfo]):
            result = run(*checker, check=False)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn(f"{HICOLOR}/scalable/apps/{APP_ID}.svg", self.files)
        self.assertTrue(self.icon_pngs(), "no bitmap icons in the theme")

    def test_2_no_build_tree_path_in_the_installed_binaries(self):
        roots = {os.path.realpath(ARGS["source_dir"]), os.path.realpath(os.path.dirname(ARGS["deb"]))}
        binaries = [p for p in self.files if is_elf(p)]
        self.assertEqual(len(binaries), 2, binaries)
        for path in binaries:
            text = run("strings", "-a", path).stdout
            for root in roots:
                self.assertNotIn(root, text, f"{path} holds the path {root}")

    def test_3_the_installed_client_opens_the_demo_with_its_title_and_icon(self):
        env = dict(os.environ, VELORIN_PACKAGE_USER=self.user)
        argv = [sys.executable, os.path.abspath(__file__), "--certs", ARGS["certs"], "--port", str(ARGS["port"])]
        if ARGS.get("artifacts"):
            argv += ["--artifacts", ARGS["artifacts"]]
        argv.append("InstalledClient")
        result = subprocess.run(argv, env=env, capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, "the installed client's run failed:\n" + result.stdout + result.stderr)

    def test_4_purge_leaves_nothing_in_usr_and_keeps_user_data(self):
        data = snapshot(self.user)
        self.assertEqual(len([p for p in data if p.endswith("earlier-session")]), 3)
        apt("purge", PACKAGE)
        self.assertFalse(installed())
        self.assertEqual([p for p in self.files if os.path.lexists(p)], [])
        self.assertEqual(traces_in_usr(), [])
        self.assertEqual(snapshot(self.user), data, "removal changed the user's data")

    def icon_pngs(self):
        pattern = re.compile(rf"^{HICOLOR}/(\d+)x\1/apps/{re.escape(APP_ID)}\.png$")
        return {int(m.group(1)): p for p in self.files if (m := pattern.match(p))}


# ------------------------------------------------------ inside the namespaces

def wm_icons(window):
    """The window's _NET_WM_ICON as {size: [(r, g, b, a), ...]}."""
    out = subprocess.run(["xprop", "-id", window.id, "-notype", "32c", "_NET_WM_ICON"], env=window.env,
                         capture_output=True, text=True, check=True).stdout
    if "=" not in out:
        return {}
    values = [int(v) for v in out.split("=", 1)[1].replace("\n", " ").split(",") if v.strip()]
    icons, i = {}, 0
    while i + 2 <= len(values):
        width, height = values[i], values[i + 1]
        argb = values[i + 2:i + 2 + width * height]
        icons[width] = [((v >> 16) & 255, (v >> 8) & 255, v & 255, (v >> 24) & 255) for v in argb]
        i += 2 + width * height
    return icons


def png_pixels(path):
    raw = subprocess.run(["convert", path, "-depth", "8", "rgba:-"], capture_output=True, check=True).stdout
    return [tuple(raw[i:i + 4]) for i in range(0, len(raw), 4)]


class InstalledClient(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        user = os.environ["VELORIN_PACKAGE_USER"]
        cls.display = harness.Display()
        cls.service = harness.Service(CONFIG["port"])
        cls.client = harness.Window([BINARY], cls.display, TITLE, extra_env={
            "XDG_DATA_HOME": os.path.join(user, "data"), "XDG_CACHE_HOME": os.path.join(user, "cache"),
            "XDG_CONFIG_HOME": os.path.join(user, "config")})

    @classmethod
    def tearDownClass(cls):
        harness.shut_down(cls.client, cls.service, cls.display)

    def test_the_page_loads_in_the_window(self):
        # A load report from the page: the engine module was found where the
        # package put it, and the start address is the demo's.
        self.service.wait_report("the start page", lambda r: r["type"] == "load" and r["path"] == "/login",
                                 timeout=60)
        name = subprocess.run(["xdotool", "getwindowname", self.client.id], env=self.client.env,
                              capture_output=True, text=True, check=True).stdout.strip()
        self.assertEqual(name, TITLE)
        # The sign-in page's grey, painted: the window shows the page.
        wait_for("the page's first frame", lambda: harness.pixel(self.client.pixels(), 640, 8) == (0xF3, 0xF6, 0xFA))
        self.client.screenshot("installed-client")

    def test_the_window_class_is_the_desktop_entrys_startup_class(self):
        # What the launcher matches the running window by.
        with open(f"/usr/share/applications/{APP_ID}.desktop") as f:
            wanted = [line.split("=", 1)[1].strip() for line in f if line.startswith("StartupWMClass=")]
        self.assertEqual(wanted, [APP_ID])
        out = subprocess.run(["xprop", "-id", self.client.id, "WM_CLASS"], env=self.client.env,
                             capture_output=True, text=True, check=True).stdout
        # WM_CLASS(STRING) = "instance", "class"
        names = [part.strip().strip('"') for part in out.split("=", 1)[1].split(",")]
        self.assertEqual(names[-1], APP_ID)

    def test_the_window_icon_is_the_themes_named_icon_at_every_installed_size(self):
        pattern = re.compile(rf"^(\d+)x\1$")
        installed_sizes = {int(m.group(1)): os.path.join(HICOLOR, d, "apps", APP_ID + ".png")
                           for d in os.listdir(HICOLOR) if (m := pattern.match(d))
                           and os.path.exists(os.path.join(HICOLOR, d, "apps", APP_ID + ".png"))}
        # Set from the theme by name, the icon reaches the window manager at
        # every size the theme holds; a lone image would give one size. The
        # toolkit stops at 65535 values in the property, which leaves out
        # the 256 px icon after the smaller ones.
        icons = wait_for("the window's icons", lambda: wm_icons(self.client) or None)
        self.assertEqual(set(icons), {size for size in installed_sizes if size <= 128})
        for size in sorted(icons):
            path = installed_sizes[size]
            with self.subTest(size=size):
                expected = png_pixels(path)
                self.assertEqual(len(icons[size]), len(expected))
                # Opaque pixels only: the toolkit premultiplies and back,
                # which moves the colour of faint edge pixels.
                off = [(i, got, want) for i, (got, want) in enumerate(zip(icons[size], expected))
                       if want[3] == 255 and max(abs(g - w) for g, w in zip(got, want)) > 3]
                self.assertEqual(off[:5], [], f"the {size} px icon differs from {path}")


def main(argv):
    if os.environ.get("VELORIN_PACKAGE_USER"):
        harness.main(argv)  # the client's run, in the namespaces; does not return
        return
    parser = argparse.ArgumentParser()
    parser.add_argument("--deb", required=True)
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--certs", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--artifacts")
    args, rest = parser.parse_known_args(argv[1:])
    ARGS.update(vars(args))
    if os.geteuid() != 0 or shutil.which("apt-get") is None or shutil.which("unshare") is None:
        print("package: installing needs root, apt-get and unshare; skipped", file=sys.stderr)
        sys.exit(SKIP)
    if not os.path.isfile(args.deb):
        print(f"package: {args.deb} is missing; scripts/package makes it", file=sys.stderr)
        sys.exit(1)
    lock = open(LOCK, "w")
    fcntl.flock(lock, fcntl.LOCK_EX)
    if installed():
        print(f"package: {PACKAGE} is installed on this machine already; left alone, skipped", file=sys.stderr)
        sys.exit(SKIP)
    unittest.main(module="__main__", argv=[argv[0]] + (rest or ["InstalledPackageTest"]), verbosity=2)


if __name__ == "__main__":
    main(sys.argv)
