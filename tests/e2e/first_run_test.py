#!/usr/bin/env python3
"""The first run on a machine without a display: scripts/run starts the
client under Xvfb and shoots its window (scripts/shoot-window does that
part, here with the test build's client on the offline demo). A run that
could not take the picture says so and fails, and leaves no picture."""

import os
import subprocess
import sys
import tempfile
import unittest

import harness
from harness import CONFIG

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
SHOOT = os.path.join(ROOT, "scripts", "shoot-window")
DEMO = os.path.join(ROOT, "tools", "demo-service", "run-demo.sh")


def environment():
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    work = tempfile.mkdtemp(prefix="velorin-first-run-")
    env.update({"XDG_DATA_HOME": os.path.join(work, "data"), "XDG_CACHE_HOME": os.path.join(work, "cache"),
                "XDG_CONFIG_HOME": os.path.join(work, "config"), "ASAN_OPTIONS": "detect_leaks=0"})
    return env, work


class FirstRunTest(unittest.TestCase):
    def test_without_a_display_the_visible_window_is_shot(self):
        env, work = environment()
        shot = os.path.join(work, "screenshot.png")
        run = subprocess.run([SHOOT, shot, DEMO, CONFIG["client"], os.path.join(work, "certs")], env=env,
                             capture_output=True, text=True, timeout=240)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn("screenshot of the window saved to " + shot, run.stderr)
        size = subprocess.run(["identify", "-format", "%w %h", shot], capture_output=True, text=True,
                              check=True).stdout.split()
        self.assertGreater(int(size[0]), 100, "the hidden 1x1 leader window was shot")
        # The sign-in page: its blue "Sign in" button is in the picture.
        rgb = subprocess.run(["convert", shot, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
        blue = sum(1 for i in range(0, len(rgb), 3)
                   if abs(rgb[i] - 0x0f) < 12 and abs(rgb[i + 1] - 0x7b) < 12 and abs(rgb[i + 2] - 0xf2) < 12)
        self.assertGreater(blue, 2000, "the sign-in page is not in the picture")
        os.makedirs(CONFIG.get("artifacts") or work, exist_ok=True)
        subprocess.run(["cp", shot, os.path.join(CONFIG.get("artifacts") or work, "first-run.png")], check=True)

    def test_no_window_is_a_failure_and_leaves_no_picture(self):
        env, work = environment()
        shot = os.path.join(work, "screenshot.png")
        with open(shot, "w") as f:
            f.write("an earlier run's picture")
        run = subprocess.run([SHOOT, shot, "sh", "-c", "sleep 1; exit 3"], env=env, capture_output=True, text=True,
                             timeout=120)
        self.assertNotEqual(run.returncode, 0)
        self.assertIn("no window opened", run.stderr)
        self.assertNotIn("saved", run.stderr)
        self.assertFalse(os.path.exists(shot))


if __name__ == "__main__":
    harness.main(sys.argv)
