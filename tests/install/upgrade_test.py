#!/usr/bin/env python3
"""An update as a user gets it: the client installed from its signed apt
repository, signed in, then upgraded by `apt-get upgrade` to the next
release, with a client running under the upgrade.

Two builds of the same source: this version, and the next one (the same
tree with one more changelog entry, tests/install/next_release.py), both
with a throwaway key made here and a `file:` repository as their source.
scripts/package builds and publishes the first; the second is built aside
and published (scripts/publish-apt) while a client runs. apt works on the
real system, but reads only the repository's sources and lists of its own,
so that nothing else on the machine is upgraded.

Checks: the first version installs from the repository, with a source entry
that trusts only the key the package ships (a repository signed with another
key is refused); after the upgrade the running client keeps working (its
web process started again, a sign-in) until it is closed; the next start is
the new version and is still signed in; the user's folders are byte for byte
as they were across the upgrade, and afterwards lack nothing and hold the
user's own files unchanged; the installed AppStream releases and changelog
both name the new version; purge leaves nothing in /usr and no source entry.

Root only (CI runs as root), skipped where the package is installed already;
the same lock as the installed-package test. The clients run through
tests/e2e/harness.py, in private mount and network namespaces where the
demo CA is trusted; the packages are built before, outside them.
"""

import argparse
import fcntl
import glob
import gzip
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
sys.path.insert(0, HERE)
import harness  # noqa: E402
from harness import CONFIG, is_load, wait_for  # noqa: E402
from package_test import LOCK, PACKAGE, SKIP, installed, snapshot, traces_in_usr  # noqa: E402

BINARY = "/usr/bin/velorin-duvoru"
TITLE = "Velorin Duvoru"
SOURCES = "/etc/apt/sources.list.d/velorin-duvoru.sources"
KEYRING = "/usr/share/keyrings/velorin-duvoru-archive-keyring.gpg"
METAINFO = "/usr/share/metainfo/dev.velorin.Duvoru.metainfo.xml"
CHANGELOG = "/usr/share/doc/velorin-duvoru/changelog.gz"
# The files of the user's own in the client's folders: no part of the engine
# writes them, so they must stay byte for byte.
OWN_FILES = [("data", "earlier-session"), ("cache", "earlier-session"), ("config", "earlier-session")]
ARGS = {}  # the run's paths and versions, from the command line or the environment


def run(*argv, env=None, check=True):
    return subprocess.run(list(argv), capture_output=True, text=True, env=env, check=check)


def apt(sources, lists, *argv, check=True):
    """apt-get with `sources` as its only source list and lists of its own."""
    parts = os.path.join(ARGS["work"], "no-parts")
    os.makedirs(parts, exist_ok=True)
    os.makedirs(os.path.join(lists, "partial"), exist_ok=True)
    os.chmod(lists, 0o755)
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    result = subprocess.run(
        ["apt-get", "-y", "-q", "-o", "DPkg::Lock::Timeout=300", "-o", f"Dir::Etc::SourceList={sources}",
         "-o", f"Dir::Etc::SourceParts={parts}", "-o", f"Dir::State::Lists={lists}", *argv],
        capture_output=True, text=True, env=env)
    if check and result.returncode != 0:
        raise AssertionError(f"apt-get {' '.join(argv)} failed:\n{result.stdout}\n{result.stderr}")
    return result


def installed_version():
    return run("dpkg-query", "-W", "-f=${Version}", PACKAGE).stdout


def processes_with(text):
    """Pids whose environment holds `text`: a client of one user's folders
    and every engine process it started, wherever they were reparented."""
    found = []
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/environ", "rb") as f:
                if text.encode() in f.read().split(b"\0"):
                    found.append(int(entry))
        except (OSError, ValueError):
            pass
    return found


def user_env(user):
    return {kind: os.path.join(user, name) for kind, name in
            (("XDG_DATA_HOME", "data"), ("XDG_CACHE_HOME", "cache"), ("XDG_CONFIG_HOME", "config"))}


# ------------------------------------------------------ inside the namespaces

class UpgradeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.users = {}
        for name in ("signed-in", "running"):
            user = tempfile.mkdtemp(prefix=f"velorin-upgrade-{name}-")
            for kind, own in OWN_FILES:
                folder = os.path.join(user, kind, PACKAGE)
                os.makedirs(folder)
                with open(os.path.join(folder, own), "w") as f:
                    f.write(kind + " kept\n")
            cls.users[name] = user
        cls.display = harness.Display()
        cls.service = harness.Service(CONFIG["port"])
        # A session bus of the test's own: without one, each client would
        # start one by itself (and the accessibility bus with it), which
        # outlives the client with the user's folders in its environment.
        cls.bus = harness._start(["dbus-daemon", "--session", "--nofork", "--print-address"],
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        cls.bus_address = cls.bus.stdout.readline().strip()
        cls.windows = []
        # A first install from the repository, through a source entry of the
        # test's own: the package's entry comes with the package.
        cls.first_sources = os.path.join(ARGS["work"], "first.sources")
        with open(cls.first_sources, "w") as f:
            f.write(f"Types: deb\nURIs: file:{ARGS['repository']}\nSuites: stable\nComponents: main\n"
                    f"Signed-By: {ARGS['repository']}/velorin-duvoru-archive-keyring.gpg\n")
        lists = os.path.join(ARGS["work"], "lists-first")
        apt(cls.first_sources, lists, "update")
        apt(cls.first_sources, lists, "install", "--no-install-recommends", PACKAGE)

    @classmethod
    def tearDownClass(cls):
        for window in cls.windows:
            window.stop()
        cls.service.stop()
        cls.display.stop()
        cls.bus.terminate()
        cls.bus.wait(10)
        if installed():
            subprocess.run(["apt-get", "-y", "-q", "-o", "DPkg::Lock::Timeout=300", "purge", PACKAGE],
                           capture_output=True, env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
        for user in cls.users.values():
            shutil.rmtree(user, ignore_errors=True)

    # --- helpers

    def start(self, user):
        """A client of `user`'s, and its first page's load report."""
        seq = self.service.last_seq()
        window = harness.Window([BINARY], self.display, TITLE,
                                extra_env=dict(user_env(self.users[user]), DBUS_SESSION_BUS_ADDRESS=self.bus_address))
        self.windows.append(window)
        return window, self.service.wait_report("the start page", is_load("/login"), seq, timeout=60)

    def close(self, window):
        log = window.stop()
        window.log.close()
        self.windows.remove(window)
        self.assertIn(window.proc.returncode, (0, -signal.SIGTERM), "the client did not end as asked:\n" + log)
        # The engine's processes end after the client, and may write the
        # session on their way: the folders are the user's again only then.
        data = "XDG_DATA_HOME=" + window.env["XDG_DATA_HOME"]
        try:
            wait_for("the engine's processes to end", lambda: not processes_with(data), timeout=30)
        except AssertionError:
            left = []
            for pid in processes_with(data):
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    left.append(f.read().replace(b"\0", b" ").decode(errors="replace"))
            raise AssertionError(f"still running with the user's folders: {left}") from None

    def sessions(self):
        return set(self.service.call("/control/requests")["sessions"])

    def sign_in(self, login):
        """A real click on "Sign in". A product build has no window dump to
        find the view by: the view fills the window, as the page's size in
        its report shows, so the page's coordinates are the window's."""
        window = self.windows[-1]
        geometry = run("xdotool", "getwindowgeometry", window.id, env=window.env).stdout
        self.assertIn(f"Geometry: {login['width']}x{login['height']}", geometry)
        seq, known = self.service.last_seq(), self.sessions()
        x, y, width, height = login["rects"]["sign-in"]
        window.click_at(x + width / 2, y + height / 2)
        self.service.wait_report("the demo page", is_load("/demo"), seq)
        (token,) = self.sessions() - known
        return "vd_session=" + token

    def client_snapshot(self, user):
        return snapshot(self.users[user])

    # --- the steps, in order

    def test_1_the_first_version_comes_from_the_repository_with_an_entry_that_trusts_its_key_only(self):
        self.assertEqual(installed_version(), ARGS["v1"])
        self.assertEqual(run(BINARY, "--version").stdout, f"Velorin Duvoru {ARGS['v1']}\n")
        with open(SOURCES) as f:
            entry = dict(line.split(": ", 1) for line in f.read().splitlines() if line and not line.startswith("#"))
        self.assertEqual(entry, {"Types": "deb", "URIs": f"file:{ARGS['repository']}", "Suites": "stable",
                                 "Components": "main", "Architectures": run("dpkg", "--print-architecture").stdout.strip(),
                                 "Signed-By": KEYRING})
        with open(KEYRING, "rb") as shipped, open(os.path.join(ARGS["repository"], "velorin-duvoru-archive-keyring.gpg"),
                                                 "rb") as published:
            self.assertEqual(shipped.read(), published.read(), "the package trusts another key than the repository's")
        # A conffile (an administrator's edit survives), and no key for all of apt.
        self.assertIn(SOURCES, run("dpkg-query", "-W", "-f=${Conffiles}", PACKAGE).stdout)
        files = run("dpkg", "-L", PACKAGE).stdout.split()
        self.assertEqual([p for p in files if "trusted.gpg" in p], [])

        # apt reads the repository through the package's own entry...
        result = apt(SOURCES, os.path.join(ARGS["work"], "lists-check"), "update")
        self.assertNotIn("W:", result.stdout + result.stderr)
        # ...and refuses the same repository signed with another key.
        forged = os.path.join(ARGS["work"], "forged")
        shutil.copytree(ARGS["repository"], forged)
        os.chmod(forged, 0o755)
        env = dict(os.environ, GNUPGHOME=ARGS["other_gnupghome"])
        release = os.path.join(forged, "dists", "stable", "Release")
        run("gpg", "--batch", "--yes", "--clearsign", "-o", os.path.join(forged, "dists", "stable", "InRelease"),
            release, env=env)
        run("gpg", "--batch", "--yes", "--armor", "--detach-sign", "-o", release + ".gpg", release, env=env)
        forged_sources = os.path.join(ARGS["work"], "forged.sources")
        with open(SOURCES) as f, open(forged_sources, "w") as out:
            out.write(f.read().replace(f"file:{ARGS['repository']}", f"file:{forged}"))
        result = apt(forged_sources, os.path.join(ARGS["work"], "lists-forged"), "update", check=False)
        self.assertNotEqual(result.returncode, 0, result.stdout)
        self.assertIn("NO_PUBKEY", result.stdout + result.stderr)

    def test_2_the_user_signs_in_with_the_first_version(self):
        window, login = self.start("signed-in")
        self.__class__.cookie = self.sign_in(login)
        self.close(window)
        self.__class__.before = self.client_snapshot("signed-in")
        self.assertTrue(any(p.endswith("/cookies.sqlite") for p in self.before), sorted(self.before))

    def test_3_the_upgrade_under_a_running_client_leaves_it_working_until_closed(self):
        window, login = self.start("running")
        program = os.stat(f"/proc/{window.proc.pid}/exe")

        run(os.path.join(ROOT, "scripts", "publish-apt"), ARGS["repository"], ARGS["key"], ARGS["next_deb"],
            env=dict(os.environ, GNUPGHOME=ARGS["gnupghome"]))
        lists = os.path.join(ARGS["work"], "lists-upgrade")
        apt(SOURCES, lists, "update")
        result = apt(SOURCES, lists, "upgrade")
        self.assertIn("1 upgraded", result.stdout)
        self.assertEqual(installed_version(), ARGS["v2"])
        self.assertNotEqual(os.stat(BINARY).st_ino, program.st_ino, "the program file was not replaced")

        # Still the first version's program, and it goes on: a new web
        # process (the engine starts one after a crash, or for another
        # site), a reload, and a sign-in.
        self.assertTrue(os.readlink(f"/proc/{window.proc.pid}/exe").endswith(" (deleted)"))
        seq = self.service.last_seq()
        (web,) = wait_for("the web process", lambda: harness.engine_processes(window.proc.pid, "WebKitWebProcess"))
        os.kill(web, signal.SIGKILL)
        login = self.service.wait_report("the page in a new web process", is_load("/login"), seq, timeout=60)
        self.sign_in(login)
        self.assertIsNone(window.proc.poll())
        self.close(window)

    def test_4_the_upgrade_left_the_users_folders_byte_for_byte(self):
        self.assertEqual(self.client_snapshot("signed-in"), self.before)

    def test_5_the_next_start_is_the_new_version_and_still_signed_in(self):
        self.assertEqual(run(BINARY, "--version").stdout, f"Velorin Duvoru {ARGS['v2']}\n")
        before = len(self.service.call("/control/requests")["requests"])
        window, _ = self.start("signed-in")
        self.assertEqual(os.readlink(f"/proc/{window.proc.pid}/exe"), BINARY)
        opening = [r for r in self.service.call("/control/requests")["requests"][before:] if r["path"] == "/login"][0]
        self.assertIn(self.cookie, opening["cookie"].split("; "), "the first request after the upgrade is signed out")
        self.close(window)

        after = self.client_snapshot("signed-in")
        self.assertEqual(sorted(set(self.before) - set(after)), [], "files of the user's are gone")
        for kind, own in OWN_FILES:
            path = os.path.join(self.users["signed-in"], kind, PACKAGE, own)
            self.assertEqual(after[path], self.before[path], path)

        # The release notes of the new version, from its one changelog, in
        # both places a user reads them.
        releases = ET.parse(METAINFO).getroot().findall("releases/release")
        self.assertEqual([r.get("version") for r in releases], [ARGS["v2"], ARGS["v1"]])
        with gzip.open(CHANGELOG, "rt") as f:
            self.assertTrue(f.readline().startswith(f"velorin-duvoru ({ARGS['v2']}) "))

    def test_6_purge_leaves_nothing_in_usr_and_no_source_entry(self):
        data = self.client_snapshot("signed-in")
        subprocess.run(["apt-get", "-y", "-q", "-o", "DPkg::Lock::Timeout=300", "purge", PACKAGE], check=True,
                       capture_output=True, env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
        self.assertFalse(installed())
        self.assertEqual(traces_in_usr(), [])
        self.assertFalse(os.path.lexists(SOURCES))
        self.assertEqual(self.client_snapshot("signed-in"), data)


# ------------------------------------------------------ outside: the builds

def make_key(home, name):
    os.makedirs(home, mode=0o700)
    run("gpg", "--batch", "--passphrase", "", "--quick-gen-key", f"{name} <{name.replace(' ', '-')}@invalid>",
        "ed25519", "sign", "never", env=dict(os.environ, GNUPGHOME=home))
    listing = run("gpg", "--batch", "--with-colons", "--list-secret-keys", env=dict(os.environ, GNUPGHOME=home)).stdout
    return [line.split(":")[9] for line in listing.splitlines() if line.startswith("fpr:")][0]


def package(*argv, gnupghome):
    result = subprocess.run([os.path.join(ROOT, "scripts", "package"), "deb", *argv], capture_output=True, text=True,
                            env=dict(os.environ, GNUPGHOME=gnupghome))
    if result.returncode != 0:
        raise SystemExit(f"upgrade: scripts/package {' '.join(argv)} failed:\n{result.stderr[-4000:]}")
    return result.stdout.strip()


def main(argv):
    if os.environ.get("VELORIN_UPGRADE_ARGS"):
        ARGS.update(dict(item.split("=", 1) for item in os.environ["VELORIN_UPGRADE_ARGS"].split("\n")))
        harness.main(argv)  # the clients' run, in the namespaces; does not return
        return
    parser = argparse.ArgumentParser()
    parser.add_argument("--certs", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--artifacts")
    args, rest = parser.parse_known_args(argv[1:])
    if os.geteuid() != 0 or shutil.which("apt-get") is None or shutil.which("unshare") is None:
        print("upgrade: installing needs root, apt-get and unshare; skipped", file=sys.stderr)
        sys.exit(SKIP)
    lock = open(LOCK, "w")
    fcntl.flock(lock, fcntl.LOCK_EX)
    if installed():
        print(f"upgrade: {PACKAGE} is installed on this machine already; left alone, skipped", file=sys.stderr)
        sys.exit(SKIP)

    # Readable by apt's own user, which reads a file: repository.
    work = tempfile.mkdtemp(prefix="velorin-upgrade-", dir="/tmp")
    os.chmod(work, 0o755)
    repository = os.path.join(work, "repository")
    try:
        gnupghome = os.path.join(work, "gnupg")
        key = make_key(gnupghome, "Velorin Duvoru throwaway archive")
        other = os.path.join(work, "gnupg-other")
        make_key(other, "Someone else")
        host = f"localhost:{args.port}"
        signed = ["--key", key, "--source", f"file:{repository}"]
        package(*signed, "--repository", repository, host, gnupghome=gnupghome)
        changelog = os.path.join(work, "changelog")
        next_version = run(sys.executable, os.path.join(HERE, "next_release.py"),
                           os.path.join(ROOT, "data", "changelog"), changelog).stdout.strip()
        # Built aside, in a repository of its own: published later, in the test.
        (next_deb,) = package(*signed, "--repository", os.path.join(work, "next"), "--changelog", changelog, host,
                              gnupghome=gnupghome).split()
        first = run("dpkg-deb", "-f", glob.glob(os.path.join(repository, "pool", "main", "*.deb"))[0],
                    "Version").stdout.strip()
        values = {"work": work, "repository": repository, "gnupghome": gnupghome, "other_gnupghome": other,
                  "key": key, "next_deb": next_deb, "v1": first, "v2": next_version}
        env = dict(os.environ, VELORIN_UPGRADE_ARGS="\n".join(f"{k}={v}" for k, v in values.items()))
        inner = [sys.executable, os.path.abspath(__file__), "--certs", args.certs, "--port", str(args.port)]
        if args.artifacts:
            inner += ["--artifacts", args.artifacts]
        status = subprocess.run(inner + (rest or ["UpgradeTest"]), env=env).returncode
    finally:
        if installed():
            subprocess.run(["apt-get", "-y", "-q", "-o", "DPkg::Lock::Timeout=300", "purge", PACKAGE],
                           env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
        # What apt runs elsewhere on the machine may have read the repository
        # while the package's entry named it.
        mangled = repository.strip("/").replace("/", "_")
        for path in glob.glob(f"/var/lib/apt/lists/_{mangled}_*"):
            os.remove(path)
        subprocess.run(["gpgconf", "--kill", "all"], env=dict(os.environ, GNUPGHOME=os.path.join(work, "gnupg")),
                       capture_output=True)
        subprocess.run(["gpgconf", "--kill", "all"], env=dict(os.environ, GNUPGHOME=os.path.join(work, "gnupg-other")),
                       capture_output=True)
        shutil.rmtree(work, ignore_errors=True)
    sys.exit(status)


if __name__ == "__main__":
    main(sys.argv)
