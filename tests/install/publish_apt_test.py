#!/usr/bin/env python3
"""scripts/publish-apt on small packages of its own, with a throwaway key:
what apt will read (the index lists every published version, the Release
file's checksums match the index, InRelease and Release.gpg verify with the
published key and not with another), and what it refuses (a second,
different package of a version already published, which leaves the
repository as it was; a package named by no key). No root; nothing outside
a temporary folder."""

import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
PUBLISH = os.path.join(ROOT, "scripts", "publish-apt")


def run(*argv, env=None, check=True):
    return subprocess.run(list(argv), capture_output=True, text=True, env=env, check=check)


def make_key(home, name):
    os.makedirs(home, mode=0o700)
    env = dict(os.environ, GNUPGHOME=home)
    run("gpg", "--batch", "--passphrase", "", "--quick-gen-key", f"{name} <test@invalid>", "ed25519", "sign",
        "never", env=env)
    listing = run("gpg", "--batch", "--with-colons", "--list-secret-keys", env=env).stdout
    return [line.split(":")[9] for line in listing.splitlines() if line.startswith("fpr:")][0]


def make_deb(folder, version, content):
    tree = os.path.join(folder, f"tree-{version}-{content}")
    os.makedirs(os.path.join(tree, "DEBIAN"))
    os.makedirs(os.path.join(tree, "usr", "share", "doc", "velorin-duvoru"))
    with open(os.path.join(tree, "DEBIAN", "control"), "w") as f:
        f.write(f"Package: velorin-duvoru\nVersion: {version}\nArchitecture: amd64\n"
                "Maintainer: Velorin <packages@velorin.dev>\nDescription: test package\n")
    with open(os.path.join(tree, "usr", "share", "doc", "velorin-duvoru", "content"), "w") as f:
        f.write(content)
    deb = tree + ".deb"
    run("dpkg-deb", "--root-owner-group", "--build", tree, deb)
    return deb


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class PublishAptTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="velorin-publish-")
        cls.home = os.path.join(cls.work, "gnupg")
        cls.key = make_key(cls.home, "Throwaway archive")
        cls.other_home = os.path.join(cls.work, "gnupg-other")
        make_key(cls.other_home, "Someone else")
        cls.env = dict(os.environ, GNUPGHOME=cls.home)

    def setUp(self):
        self.repo = tempfile.mkdtemp(prefix="repo-", dir=self.work)

    @classmethod
    def tearDownClass(cls):
        for home in (cls.home, cls.other_home):
            run("gpgconf", "--kill", "all", env=dict(os.environ, GNUPGHOME=home), check=False)
        shutil.rmtree(cls.work, ignore_errors=True)

    def publish(self, *debs, key=None, check=True):
        return run(PUBLISH, self.repo, key or self.key, *debs, env=self.env, check=check)

    def test_published_versions_are_indexed_signed_and_kept(self):
        first = self.publish(make_deb(self.work, "1.0.0", "one")).stdout.split()
        self.publish(make_deb(self.work, "1.0.1", "two"))
        self.assertEqual(first, [os.path.join(self.repo, "pool", "main", "velorin-duvoru_1.0.0_amd64.deb")])

        suite = os.path.join(self.repo, "dists", "stable")
        packages = os.path.join(suite, "main", "binary-amd64", "Packages")
        with open(packages) as f:
            index = f.read()
        self.assertEqual([line.split()[1] for line in index.splitlines() if line.startswith("Version:")],
                         ["1.0.0", "1.0.1"])
        with open(os.path.join(suite, "Release")) as f:
            release = f.read()
        sha = release.split("SHA256:\n", 1)[1]
        self.assertIn(f" {sha256(packages)} {os.path.getsize(packages):>16} main/binary-amd64/Packages\n", sha)
        self.assertNotIn("Release", sha, "the last run's signatures are listed as indexes")

        keyring = os.path.join(self.repo, "velorin-duvoru-archive-keyring.gpg")
        other = os.path.join(self.work, "other.gpg")
        with open(other, "wb") as f:
            f.write(subprocess.run(["gpg", "--batch", "--export"], env=dict(os.environ, GNUPGHOME=self.other_home),
                                   capture_output=True, check=True).stdout)
        for name, ring, ok in (("published key", keyring, True), ("another key", other, False)):
            with self.subTest(name):
                inline = run("gpgv", "--keyring", ring, os.path.join(suite, "InRelease"), check=False)
                detached = run("gpgv", "--keyring", ring, os.path.join(suite, "Release.gpg"),
                               os.path.join(suite, "Release"), check=False)
                self.assertEqual((inline.returncode == 0, detached.returncode == 0), (ok, ok),
                                 inline.stderr + detached.stderr)
        # Readable by apt's unprivileged user and by a web server.
        for path in (self.repo, suite, packages, keyring, first[0]):
            self.assertTrue(os.stat(path).st_mode & 0o004, path)

    def test_a_version_is_published_once_and_a_refusal_changes_nothing(self):
        deb = make_deb(self.work, "2.0.0", "first build")
        self.publish(deb)
        inrelease = os.path.join(self.repo, "dists", "stable", "InRelease")
        again = self.publish(deb, check=False)
        self.assertEqual(again.returncode, 0, "the same file again is no conflict: " + again.stderr)
        before = sha256(inrelease)
        # With a new version beside it: that one is not published either.
        refused = self.publish(make_deb(self.work, "2.0.1", "next"), make_deb(self.work, "2.0.0", "another build"),
                               check=False)
        self.assertNotEqual(refused.returncode, 0)
        self.assertIn("published already", refused.stderr)
        self.assertEqual(sha256(inrelease), before)
        self.assertFalse(os.path.exists(os.path.join(self.repo, "pool", "main", "velorin-duvoru_2.0.1_amd64.deb")))

    def test_a_key_that_gpg_lacks_changes_nothing(self):
        self.publish(make_deb(self.work, "3.0.0", "x"))
        before = {name: sha256(os.path.join(base, name)) for base, _, names in os.walk(self.repo) for name in names}
        result = self.publish(make_deb(self.work, "3.0.1", "y"), key="nobody@invalid", check=False)
        self.assertNotEqual(result.returncode, 0)
        after = {name: sha256(os.path.join(base, name)) for base, _, names in os.walk(self.repo) for name in names}
        self.assertEqual(after, before)


if __name__ == "__main__":
    if not all(shutil.which(tool) for tool in ("gpg", "gpgv", "apt-ftparchive", "dpkg-deb")):
        print("publish-apt: needs gpg, gpgv, apt-ftparchive and dpkg-deb; skipped", file=sys.stderr)
        sys.exit(77)
    unittest.main(verbosity=2)
