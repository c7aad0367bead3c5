"""The whole Windows client under wine, on the display of the run
(scripts/test-windows gives it an Xvfb and a wine prefix of its own): real
windows, real clicks (xdotool), screenshots (imagemagick).

- RuntimeMissing: velorin-duvoru.exe beside Microsoft's WebView2Loader.dll,
  with no runtime installed: the card, and "Try again" asks again.
- ScriptedEngine: the same executable beside the scripted engine's
  WebView2Loader.dll, driven through command files (see scripted_engine.cpp),
  started with every WEBVIEW2_* variable the loader reads set: the loader
  sees none of them and the client's own options, the settings are made
  before the first navigation; the keyboard between the page and the Back
  button, and Alt+Left in the page; start-up with the bar, a failed load with the card and "Try again", the
  Back button over the card and over the shown page (where a real click
  must reach it, not the page's window), the bar over the page, and
  permission prompts answered with "Allow", "Deny" and a click beside the
  prompt; a redirect to plain http and a hung load with the card; a
  download with the snackbar and the file in the Downloads folder, and one
  without a click asking first.
- Packages: the zip's listing, and the installer installing and
  uninstalling silently.
- Upgrades: the installer and the MSI of this version and of the next one
  (the same source with one more changelog entry) over each other: each
  upgrades in place and refuses to go back, the installer closes a running
  client first, and neither touches the user's profile.

Finding things: no window dump exists on Windows, so the test reads the
screenshot. The card is the one white surface of the window; its filled
button is the band of rows inside it that one saturated colour fills; the
Back button is the white surface in the bottom-right corner.
"""

import argparse
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

SKIP = 77
ARGS = None
BACKGROUND = (0xF7, 0xFA, 0xFC)
WHITE = (0xFF, 0xFF, 0xFF)
PAGE = (0x8E, 0x24, 0xAA)  # the scripted engine's page
ORANGE = (0xEA, 0x58, 0x0C)
# The brand theme's surface container (high): the find bar.
FIND_BAR = (0xE7, 0xE8, 0xEE)
TITLE = "Velorin Duvoru"


def wait_for(what, predicate, timeout=60.0, interval=0.2):
    """Polls until predicate() gives a true value. The limit only bounds a
    failing test; nothing here measures speed."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(interval)


def wine_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def close(a, b, tolerance=24):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


class Shot:
    def __init__(self, width, height, data):
        self.width, self.height, self.data = width, height, data

    def at(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.data[i:i + 3])

    def row(self, y, x0, x1):
        return [self.at(x, y) for x in range(x0, x1)]

    def card(self):
        """The white card: rows with a long run of white, and their extent."""
        rows = []
        for y in range(0, self.height, 2):
            line = self.data[y * self.width * 3:(y + 1) * self.width * 3]
            whites = [x for x in range(0, self.width, 2) if line[x * 3:x * 3 + 3] == b"\xff\xff\xff"]
            if len(whites) > 120:
                rows.append((y, whites[0], whites[-1]))
        if len(rows) < 40:
            return None
        top, bottom = rows[0][0], rows[-1][0]
        left = min(r[1] for r in rows)
        right = max(r[2] for r in rows)
        return left, top, right, bottom

    def filled_bands(self, box):
        """Bands of rows inside `box` that one saturated colour fills across
        most of the width: the filled buttons. [(top, bottom, colour)]."""
        left, top, right, bottom = box
        inner = (left + (right - left) // 6, right - (right - left) // 6)
        bands = []
        for y in range(top, bottom):
            pixels = self.row(y, *inner)
            colour = max(set(pixels), key=pixels.count)
            saturated = max(colour) - min(colour) > 40
            if saturated and pixels.count(colour) > 0.8 * len(pixels):
                if bands and bands[-1][1] == y - 1 and bands[-1][2] == colour:
                    bands[-1][1] = y
                else:
                    bands.append([y, y, colour])
        return [tuple(b) for b in bands if b[1] - b[0] >= 10]

    def count(self, box, colour, tolerance=24):
        left, top, right, bottom = box
        return sum(1 for y in range(top, bottom, 1) for x in range(left, right)
                   if close(self.at(x, y), colour, tolerance))

    def bbox(self, box, predicate):
        left, top, right, bottom = box
        found = [(x, y) for y in range(top, bottom) for x in range(left, right) if predicate(self.at(x, y))]
        if not found:
            return None
        xs = [p[0] for p in found]
        ys = [p[1] for p in found]
        return min(xs), min(ys), max(xs), max(ys)


class Client:
    """velorin-duvoru.exe under wine, on the run's display."""

    def __init__(self, exe, extra_env=None):
        self.work = tempfile.mkdtemp(prefix="velorin-wine-client-")
        env = dict(os.environ)
        env.update(extra_env or {})
        self.env = env
        self.log = open(os.path.join(self.work, "client.log"), "w+")
        self.proc = subprocess.Popen(["wine", exe], cwd=os.path.dirname(exe), env=env, stdout=self.log,
                                     stderr=self.log)
        self.id = wait_for("the window", self._search, timeout=120)
        # Wholly on the screen, whatever its size: import reads only what is.
        subprocess.run(["xdotool", "windowmove", self.id, "0", "0"], env=env, check=False)

    def _search(self):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % TITLE],
                               env=self.env, capture_output=True, text=True)
        ids = found.stdout.split()
        return ids[0] if ids else None

    def shot(self):
        geometry = subprocess.run(["xdotool", "getwindowgeometry", self.id], env=self.env, capture_output=True,
                                  text=True, check=True).stdout
        width, height = (int(v) for v in geometry.split("Geometry:")[1].split()[0].split("x"))
        data = subprocess.run(["import", "-window", self.id, "-depth", "8", "rgb:-"], env=self.env, check=True,
                              capture_output=True).stdout
        if len(data) != width * height * 3:
            return None
        return Shot(width, height, data)

    def save(self, name):
        os.makedirs(ARGS.screenshots, exist_ok=True)
        path = os.path.join(ARGS.screenshots, name + ".png")
        subprocess.run(["import", "-window", self.id, path], env=self.env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return path

    def wait_shot(self, what, predicate, timeout=60.0):
        """The first screenshot for which predicate gives a value, taken
        twice alike so that the window has stopped changing."""
        last = {}

        def settled():
            shot = self.shot()
            if shot is None:
                return None
            value = predicate(shot)
            if value is None or value is False:
                last.clear()
                return None
            if last.get("value") == value:
                return shot, value
            last["value"] = value
            return None
        try:
            return wait_for(what, settled, timeout)
        except AssertionError:
            # What the window showed instead, for whoever reads the failure.
            print("window when it failed: " + self.save("failed-" + what.replace(" ", "-")), file=sys.stderr)
            raise

    def keys(self, *names, type_text=None):
        """Keys pressed on the client's window, as the X server has them
        typed: the window first gets the keyboard."""
        subprocess.run(["xdotool", "windowfocus", "--sync", self.id], env=self.env, check=False)
        if names:
            subprocess.run(["xdotool", "key", "--delay", "50"] + list(names), env=self.env, check=True)
        if type_text:
            subprocess.run(["xdotool", "type", "--delay", "50", type_text], env=self.env, check=True)

    def click(self, x, y):
        subprocess.run(["xdotool", "mousemove", "--window", self.id, str(int(x)), str(int(y)), "click", "1"],
                       env=self.env, check=True)
        # Away again, so that hover does not change what the next shot reads.
        subprocess.run(["xdotool", "mousemove", "--window", self.id, "2", "2"], env=self.env, check=True)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(30)
        self.log.seek(0)
        return self.log.read()


def card_and_retry(shot):
    """The card's box and the centre of its first filled button, or None."""
    card = shot.card()
    if not card:
        return None
    bands = shot.filled_bands(card)
    if not bands:
        return None
    top, bottom, colour = bands[0]
    return card, ((card[0] + card[2]) // 2, (top + bottom) // 2), colour


def check_window_look(test, shot, card, primary):
    # The backdrop fills the window around the card, the card is centred and
    # at most 460 px wide, the warning icon is orange and the retry button
    # has the theme's primary colour (the progress bar's too).
    for x, y in [(5, 5), (shot.width - 5, shot.height - 5), (5, shot.height // 2)]:
        test.assertTrue(close(shot.at(x, y), BACKGROUND, 2), (x, y, shot.at(x, y)))
    left, top, right, bottom = card
    test.assertLessEqual(right - left, 462)
    test.assertGreater(right - left, 400)
    test.assertLessEqual(abs((left + right) // 2 - shot.width // 2), 3)
    test.assertLessEqual(abs((top + bottom) // 2 - shot.height // 2), 3)
    test.assertGreater(shot.count((left, top, right, top + 80), ORANGE, 30), 30, "no orange warning icon")
    test.assertGreater(max(primary) - min(primary), 40, "the retry button is not filled with a colour")


class RuntimeMissing(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="velorin-wine-events-")
        self.events = os.path.join(self.work, "events.txt")
        self.client = Client(ARGS.client, {"VELORIN_TEST_EVENTS": wine_path(self.events)})

    def tearDown(self):
        alive = self.client.proc.poll() is None
        log = self.client.stop()
        shutil.rmtree(self.work, ignore_errors=True)
        self.assertTrue(alive, "the client ended by itself:\n" + log)

    def queries(self):
        try:
            with open(self.events) as f:
                return f.read().count("version-query")
        except OSError:
            return 0

    def test_shows_the_card_with_the_windows_text_and_try_again_asks_again(self):
        shot, (card, retry, primary) = self.client.wait_shot("the card", card_and_retry, timeout=120)
        self.client.save("runtime-missing")
        check_window_look(self, shot, card, primary)
        self.assertEqual(self.queries(), 1)

        self.client.click(*retry)
        wait_for("a second version query", lambda: self.queries() == 2, timeout=30)
        again, (card_again, _, _) = self.client.wait_shot("the card again", card_and_retry, timeout=60)
        self.client.save("runtime-missing-after-try-again")
        self.assertEqual(card_again, card)
        self.assertEqual(self.queries(), 2)


class ScriptedEngine(unittest.TestCase):
    """One run through the client's life, step by step."""

    # A test build's watchdog, short enough to wait for, for the tests that
    # wait for it; the others keep the product's.
    EXTRA_ENV = {
        "test_a_hung_load_gets_the_timeout_card": {"VELORIN_TEST_WATCHDOG_SECONDS": "3"},
    }

    def setUp(self):
        self.script = tempfile.mkdtemp(prefix="velorin-wine-script-")
        self.sequence = 0
        # Every variable through which the loader would take another browser,
        # profile or channel, extra switches (a debugging port) or a script
        # debugger: the client starts with all of them set.
        engine_variables = {
            "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS": "--remote-debugging-port=9222",
            "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER": "C:\\elsewhere",
            "WEBVIEW2_USER_DATA_FOLDER": "C:\\elsewhere\\profile",
            "WEBVIEW2_RELEASE_CHANNEL_PREFERENCE": "1",
            "WEBVIEW2_PIPE_FOR_SCRIPT_DEBUGGER": "velorin-debugger",
            "WEBVIEW2_WAIT_FOR_SCRIPT_DEBUGGER": "1",
            "WEBVIEW2_CHANNEL_SEARCH_KIND": "1",
            "WEBVIEW2_RELEASE_CHANNELS": "3",
        }
        self.client = Client(ARGS.scripted_client, dict(engine_variables, **{
            "VELORIN_SCRIPTED_ENGINE_DIR": wine_path(self.script),
            "VELORIN_SCRIPTED_ENGINE_HOLD": "1",
        }, **self.EXTRA_ENV.get(self._testMethodName, {})))

    def tearDown(self):
        alive = self.client.proc.poll() is None
        log = self.client.stop()
        shutil.rmtree(self.script, ignore_errors=True)
        self.assertTrue(alive, "the client ended by itself:\n" + log)

    def send(self, *lines):
        self.sequence += 1
        path = os.path.join(self.script, "cmd-%04d.txt" % self.sequence)
        with open(path + ".part", "w") as f:
            f.write("\n".join(lines) + "\n")
        os.rename(path + ".part", path)

    def calls(self):
        try:
            with open(os.path.join(self.script, "calls.log")) as f:
                return f.read().splitlines()
        except OSError:
            return []

    def composed(self):
        """What Windows would show of the client area, as a Shot. The
        scripted engine, inside the client, draws the host window and then
        each of its visible child windows (the page, what floats over it) in
        Z order through WM_PRINTCLIENT, cut to their window regions. A
        screenshot cannot show this under wine: Direct2D presents the host
        window's own drawing above its child windows there, and a window
        that its page covers entirely is not painted again."""
        self.pictures = getattr(self, "pictures", 0) + 1
        path = os.path.join(self.script, "composed-%04d.ppm" % self.pictures)
        self.send("compose " + wine_path(path))
        wait_for("the composed picture", lambda: os.path.exists(path), timeout=30)
        with open(path, "rb") as f:
            magic, size, depth, data = f.read().split(b"\n", 3)
        width, height = (int(v) for v in size.split())
        self.assertEqual((magic, depth, len(data)), (b"P6", b"255", width * height * 3))
        return Shot(width, height, data), path

    def wait_composed(self, what, name, predicate):
        """The first composed picture for which predicate gives a value,
        kept as NAME.png among the screenshots; (picture, value)."""
        found = {}

        def attempt():
            shot, path = self.composed()
            value = predicate(shot)
            if value:
                found["path"] = path
                return shot, value
            found["last"] = path
            return None
        try:
            shot, value = wait_for(what, attempt, timeout=60)
        except AssertionError:
            if "last" in found:
                keep = os.path.join(ARGS.screenshots, "failed-" + what.replace(" ", "-") + ".png")
                subprocess.run(["convert", found["last"], keep], check=False)
                print("composed picture when it failed: " + keep, file=sys.stderr)
            raise
        os.makedirs(ARGS.screenshots, exist_ok=True)
        subprocess.run(["convert", found["path"], os.path.join(ARGS.screenshots, name + ".png")], check=True)
        return shot, value

    def wait_call(self, line, after=0):
        return wait_for("the engine to get " + repr(line),
                        lambda: any(c == line for c in self.calls()[after:]), timeout=30)

    def first_call(self, prefix):
        """The first line the engine logged that starts with `prefix`."""
        return wait_for("the engine to log " + repr(prefix),
                        lambda: next((c for c in self.calls() if c.startswith(prefix)), None), timeout=30)

    def test_start_failure_retry_back_and_permissions(self):
        client = self.client
        # Start-up: the runtime is there, the view is being made: the spinner
        # and the bar on the screen background.
        self.wait_call("CreateEnvironment")
        # The loader finds none of the variables the client was started with,
        # and the client's own options in their place.
        self.assertEqual(self.first_call("EngineVariables "), "EngineVariables none")
        self.assertEqual(self.first_call("Option Language "), "Option Language en-US")
        self.assertEqual(self.first_call("Option AdditionalBrowserArguments "),
                         "Option AdditionalBrowserArguments --accept-lang=en-US")

        def starting(shot):
            bar = any(max(p) - min(p) > 40 for p in shot.row(1, 0, shot.width))
            centre = (shot.width // 2 - 30, shot.height // 2 - 30, shot.width // 2 + 30, shot.height // 2 + 30)
            spinner = shot.bbox(centre, lambda p: max(p) - min(p) > 40)
            return bar and spinner is not None and close(shot.at(5, shot.height - 5), BACKGROUND, 2)
        client.wait_shot("the spinner and the bar", starting)
        client.save("scripted-starting")

        # The view is made in the client's window, over its whole client area,
        # and opens the start address.
        self.send("create")
        self.wait_call("Navigate https://localhost:8443/login")
        # Before the first navigation: no DevTools, no bridge into the host,
        # and the profile asked for the permission states it keeps.
        calls = self.calls()
        navigate = calls.index("Navigate https://localhost:8443/login")
        for line in ("Setting AreDevToolsEnabled 0", "Setting AreHostObjectsAllowed 0",
                     "Setting IsWebMessageEnabled 0", "GetNonDefaultPermissionSettings"):
            self.assertIn(line, calls[:navigate])
        shot = client.shot()
        self.wait_call("Bounds 0 0 %d %d" % (shot.width, shot.height))
        self.send("start 1 https://localhost:8443/login user", "complete 1 ok")
        self.wait_call("Command complete 1 ok")

        # A failed load: the card covers the page, which the renderer hides.
        mark = len(self.calls())
        self.send("start 2 https://localhost:8443/next user", "complete 2 fail 12")
        self.wait_call("Visible 0", mark)
        shot, (card, retry, primary) = client.wait_shot("the card", card_and_retry)
        client.save("scripted-load-failed")
        check_window_look(self, shot, card, primary)

        # History allows going back: the Back button floats over the card,
        # and a real click on it goes back.
        self.send("history 1 0")

        def back_button(shot):
            corner = (shot.width - 120, shot.height - 120, shot.width, shot.height)
            return shot.bbox(corner, lambda p: p == WHITE)
        _, back = client.wait_shot("the Back button", back_button)
        client.save("scripted-back-button")
        self.assertLess(back[2] - back[0], 80)
        mark = len(self.calls())
        client.click((back[0] + back[2]) // 2, (back[1] + back[3]) // 2)
        self.wait_call("GoBack", mark)

        # "Try again" asks for the address that failed (the page shown is
        # still the one before it), and the page is shown again.
        mark = len(self.calls())
        client.click(*retry)
        self.wait_call("Navigate https://localhost:8443/next", mark)
        self.wait_call("Visible 1", mark)

        # The page is shown and loaded, and history still allows going back:
        # the Back button floats over the page's window, and a real click on
        # it reaches the button, not the page beneath.
        self.send("start 3 https://localhost:8443/app user", "complete 3 ok")
        self.wait_call("Command complete 3 ok")
        # (Seen in the composed picture: see composed().)
        _, back = self.wait_composed("the Back button over the page", "scripted-back-over-page",
                                      lambda shot: close(shot.at(5, shot.height // 2), PAGE, 2)
                                      and back_button(shot))
        self.assertLess(back[2] - back[0], 80)
        mark = len(self.calls())
        client.click((back[0] + back[2]) // 2, (back[1] + back[3]) // 2)
        self.wait_call("GoBack", mark)
        self.assertNotIn("PageClicked", self.calls()[mark:])

        # A navigation in the shown page: the bar across its top edge, and
        # the page right beneath it.
        self.send("start 4 https://localhost:8443/next user")

        def bar_over_page(shot):
            on_top = shot.row(1, 0, shot.width)
            beneath = shot.row(8, 0, shot.width)
            # The Back button white again: the pointer left it for the page.
            return (not any(close(p, PAGE, 2) for p in on_top) and all(close(p, PAGE, 2) for p in beneath)
                    and back_button(shot))
        self.wait_composed("the bar over the page", "scripted-bar-over-page", bar_over_page)
        self.send("complete 4 ok")
        self.wait_call("Command complete 4 ok")

        # A permission request after a click in the page: the prompt, with the
        # page hidden under its scrim. "Allow", then "Deny", then a click
        # beside the prompt answer the engine.
        def prompt(shot):
            # "Allow" is the filled button: the run of columns, from the
            # rightmost primary pixel leftwards, that the colour fills.
            centre = (shot.width // 4, shot.height // 4, 3 * shot.width // 4, 3 * shot.height // 4)
            found = shot.bbox(centre, lambda p: close(p, primary, 6))
            if not found:
                return None
            left, top, right, bottom = found

            def filled(x):
                return sum(1 for y in range(top, bottom + 1) if close(shot.at(x, y), primary, 6)) >= 20
            x = right
            while x > left and filled(x - 1):
                x -= 1
            if right - x < 40:
                return None
            rows = [y for y in range(top, bottom + 1) if close(shot.at((x + right) // 2, y), primary, 6)]
            return x, rows[0], right, rows[-1]
        for answer in ("allow", "deny", "deny-by-scrim"):
            mark = len(self.calls())
            self.send("permission microphone https://localhost:8443/app user")
            self.wait_call("Visible 0", mark)
            shot, allow = client.wait_shot("the prompt", prompt)
            if answer == "allow":
                client.save("scripted-permission-prompt")
                client.click((allow[0] + allow[2]) // 2, (allow[1] + allow[3]) // 2)
                self.wait_call("PermissionAnswered allow", mark)
                # The "Allow" is for this request only: the engine must not
                # keep it in the profile.
                self.assertIn("SavesInProfile 0", self.calls()[mark:])
            elif answer == "deny":
                # "Deny" is the text button left of "Allow": its label in the
                # primary colour, on the same rows.
                row = (allow[0] - 200, allow[1], allow[0] - 4, allow[3])
                deny = shot.bbox(row, lambda p: close(p, primary, 60) and p != WHITE)
                self.assertIsNotNone(deny, "no Deny label left of Allow")
                client.click((deny[0] + deny[2]) // 2, (allow[1] + allow[3]) // 2)
                self.wait_call("PermissionAnswered deny", mark)
            else:
                client.click(20, shot.height // 2)
                self.wait_call("PermissionAnswered deny", mark)
            self.wait_call("Visible 1", mark)
        # A request that no click in the page asked for: refused, no prompt.
        mark = len(self.calls())
        self.send("permission camera https://localhost:8443/app script")
        self.wait_call("PermissionState deny", mark)
        self.assertNotIn("Visible 0", self.calls()[mark:])


    def show_first_page(self):
        self.send("create")
        self.wait_call("Navigate https://localhost:8443/login")
        self.send("start 1 https://localhost:8443/login user", "complete 1 ok")
        self.wait_call("Command complete 1 ok")

    def key(self, name):
        """A real key press, to the window with the keyboard."""
        subprocess.run(["xdotool", "key", "--window", self.client.id, name], env=self.client.env, check=True)

    def test_the_keyboard_goes_round_the_page_and_the_back_button(self):
        self.show_first_page()
        # The page has the keyboard once it shows.
        self.wait_call("MoveFocus programmatic")
        self.send("history 1 0")
        self.wait_call("Command history 1 0")
        # Tab past the page's last element: the Back button has the keyboard,
        # and Enter presses it.
        self.send("movefocus next")
        self.wait_call("Command movefocus next")
        mark = len(self.calls())
        self.key("Return")
        self.wait_call("GoBack", mark)
        # Tab on Back goes round into the page, at its first element.
        mark = len(self.calls())
        self.key("Tab")
        self.wait_call("MoveFocus next", mark)

        # Alt+Left in the page goes back, once.
        mark = len(self.calls())
        self.send("key LEFT alt")
        self.wait_call("KeyHandled 1", mark)
        self.send("history 1 0")  # a command after it: whatever the key did is done by then
        self.wait_call("Command history 1 0", mark)
        self.assertEqual(self.calls()[mark:].count("GoBack"), 1, self.calls()[mark:])

        # Another window takes the foreground and gives it back (Alt+Tab
        # and back): the page, which had the keyboard, has it again.
        mark = len(self.calls())
        self.send("deactivate")
        self.wait_call("Active other", mark)
        self.send("activate")
        self.wait_call("Active host", mark)
        self.wait_call("MoveFocus programmatic", mark)

    def test_a_second_start_raises_the_first_window_and_ends(self):
        self.show_first_page()
        second = subprocess.Popen(["wine", ARGS.scripted_client], cwd=os.path.dirname(ARGS.scripted_client),
                                  env=self.client.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            self.assertEqual(second.wait(90), 0)
        finally:
            if second.poll() is None:
                second.kill()
        windows = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % TITLE],
                                 env=self.client.env, capture_output=True, text=True).stdout.split()
        self.assertEqual(windows, [self.client.id])
        # The one profile's engine was made once.
        self.assertEqual(sum(1 for c in self.calls() if c == "CreateEnvironment"), 1)

    def test_find_in_page_from_the_keyboard(self):
        self.show_first_page()
        # The page has the keyboard: a letter pressed there is the page's,
        # Ctrl+F opens the bar, whose field takes the keyboard; what is typed
        # there is searched for by the engine, its own dialog suppressed.
        self.wait_call("MoveFocus programmatic")
        mark = len(self.calls())
        self.send("key L")
        self.wait_call("KeyHandled 0", mark)
        mark = len(self.calls())
        self.send("key F ctrl")
        self.wait_call("KeyHandled 1", mark)
        self.client.keys(type_text="ledger")
        self.wait_call("FindStart ledger case=0 word=0 highlight=1 suppressDialog=1", mark)
        self.send("found 0 3")

        def bar_with_count(shot):
            # The pill at the top right of the page, and the count's text
            # drawn in it just before the arrows.
            right = shot.width - 16
            pill = shot.count((right - 380, 14, right - 4, 66), FIND_BAR, 6)
            count = shot.count((right - 8 - 120 - 60, 24, right - 8 - 120, 56), FIND_BAR, 6)
            return pill > 5000 and count < 60 * 32 - 20
        self.wait_composed("the find bar with its count", "scripted-find-bar", bar_with_count)
        mark = len(self.calls())
        self.client.keys("Return")
        self.wait_call("FindNext", mark)
        self.client.keys("shift+Return")
        self.wait_call("FindPrevious", mark)
        # Escape closes it and gives the keyboard back to the page.
        self.client.keys("Escape")
        self.wait_call("FindStop", mark)
        self.wait_call("MoveFocus programmatic", mark)

    def test_a_dead_page_is_reloaded_once_then_the_card_shows(self):
        self.show_first_page()
        mark = len(self.calls())
        self.send("crash 1")
        self.wait_call("Reload", mark)
        self.send("start 2 https://localhost:8443/login user", "complete 2 ok")
        self.wait_call("Command complete 2 ok")
        # Dying again soon after: the card, not a reload loop.
        mark = len(self.calls())
        self.send("crash 1")
        self.wait_call("Visible 0", mark)
        self.client.wait_shot("the card", card_and_retry)
        self.client.save("scripted-page-died")
        self.assertNotIn("Reload", self.calls()[mark:])

    def test_a_redirect_to_plain_http_shows_the_card(self):
        self.show_first_page()
        mark = len(self.calls())
        # The same navigation again: the engine's redirect of it.
        self.send("start 2 https://localhost:8443/next user", "start 2 http://localhost:8443/clear user",
                  "complete 2 fail 14")
        self.wait_call("Visible 0", mark)
        self.client.wait_shot("the card", card_and_retry)
        self.client.save("scripted-redirect-refused")

    def test_a_hung_load_gets_the_timeout_card(self):
        self.show_first_page()
        mark = len(self.calls())
        self.send("start 2 https://localhost:8443/slow user")
        # No answer: the watchdog stops the load, and the engine ends it as cancelled.
        self.wait_call("Stop", mark)
        self.wait_call("Visible 0", mark)
        self.client.wait_shot("the card", card_and_retry)
        self.client.save("scripted-timeout")

    def test_a_download_shows_the_snackbar_and_lands_in_the_downloads_folder(self):
        self.show_first_page()
        mark = len(self.calls())
        self.send("start 2 https://localhost:8443/files/report.pdf user",
                  "download https://localhost:8443/files/report.pdf report.pdf 2048",
                  "downloaded 0 2048", "complete 2 fail 14")
        saved = self.first_call("DownloadSaveAs ")[len("DownloadSaveAs "):]
        self.assertTrue(saved.endswith("\\Downloads\\report.pdf"), saved)
        unix = subprocess.run(["winepath", "-u", saved], env=self.client.env, capture_output=True,
                              text=True, check=True).stdout.strip()
        wait_for("the saved file", lambda: os.path.exists(unix) and os.path.getsize(unix) == 2048, timeout=30)

        def snackbar(shot):
            # A dark surface along the bottom of the page: "Downloaded …" with its actions.
            rows = [y for y in range(shot.height - 140, shot.height, 2)
                    if sum(1 for x in range(0, shot.width, 4) if max(shot.at(x, y)) < 90) > 40]
            return len(rows) > 10
        self.wait_composed("the download's snackbar", "scripted-download-snackbar", snackbar)
        self.assertNotIn("Visible 0", self.calls()[mark:])
        os.remove(unix)

    def test_a_download_without_a_click_asks_first(self):
        self.send("create")
        self.wait_call("Navigate https://localhost:8443/login")
        self.send("start 1 https://localhost:8443/login script", "complete 1 ok")
        self.wait_call("Command complete 1 ok")
        mark = len(self.calls())
        self.send("start 2 https://localhost:8443/files/auto.bin script",
                  "download https://localhost:8443/files/auto.bin auto.bin 100", "complete 2 fail 14")
        # "Save this file?" over the page, which its scrim hides; nothing saved yet.
        self.wait_call("Visible 0", mark)

        def prompt(shot):
            # The dialog's light surface in the middle of the dimmed window.
            edge, middle = shot.at(5, shot.height // 2), shot.at(shot.width // 2, shot.height // 2)
            return not close(edge, PAGE, 2) and sum(middle) - sum(edge) > 150
        shot, _ = self.wait_composed("the download prompt", "scripted-download-prompt", prompt)
        self.assertFalse(any(c.startswith("DownloadSaveAs ") for c in self.calls()[mark:]))
        # A click beside the prompt is "Don't save".
        self.client.click(20, shot.height // 2)
        self.wait_call("DownloadCancelled", mark)
        self.wait_call("Visible 1", mark)
        self.assertFalse(any(c.startswith("DownloadSaveAs ") for c in self.calls()[mark:]))

    def test_a_lost_browser_process_gets_a_new_view_showing_the_page(self):
        self.show_first_page()
        mark = len(self.calls())
        self.send("crash 0")
        self.wait_call("Close", mark)
        self.wait_call("CreateEnvironment", mark)
        self.wait_call("Navigate https://localhost:8443/login", mark)


class Packages(unittest.TestCase):
    def test_the_zip_holds_the_program_the_loader_and_the_licences(self):
        if not ARGS.zip:
            self.skipTest("no zip given")
        with zipfile.ZipFile(ARGS.zip) as z:
            names = sorted(z.namelist())
        self.assertEqual(names, sorted([
            "Velorin Duvoru/velorin-duvoru.exe",
            "Velorin Duvoru/WebView2Loader.dll",
            "Velorin Duvoru/licenses/COPYRIGHT.txt",
            "Velorin Duvoru/licenses/material-icons/LICENSE.txt",
            "Velorin Duvoru/licenses/material-icons/NOTICE.txt",
            "Velorin Duvoru/licenses/webview2-loader/LICENSE.txt",
            "Velorin Duvoru/licenses/webview2-loader/NOTICE.txt",
        ]))

    def test_the_installer_installs_and_uninstalls_silently(self):
        if not ARGS.installer:
            self.skipTest("no installer given")
        env = dict(os.environ)
        local = subprocess.run(["wine", "cmd", "/c", "echo %LOCALAPPDATA%"], env=env, capture_output=True,
                               text=True).stdout.strip()
        unix = subprocess.run(["winepath", "-u", local], env=env, capture_output=True, text=True).stdout.strip()
        folder = os.path.join(unix, "Programs", "Velorin Duvoru")
        menu = subprocess.run(["winepath", "-u", subprocess.run(
            ["wine", "cmd", "/c", "echo %APPDATA%"], env=env, capture_output=True, text=True).stdout.strip()],
            env=env, capture_output=True, text=True).stdout.strip()
        shortcut = os.path.join(menu, "Microsoft", "Windows", "Start Menu", "Programs", "Velorin Duvoru.lnk")
        self.assertFalse(os.path.exists(folder), "installed already")

        subprocess.run(["wine", ARGS.installer, "/S"], env=env, check=True, timeout=120)
        for name in ("velorin-duvoru.exe", "WebView2Loader.dll", "uninstall.exe",
                     "licenses/webview2-loader/LICENSE.txt"):
            self.assertTrue(os.path.exists(os.path.join(folder, name)), name)
        self.assertTrue(os.path.exists(shortcut), "no Start menu entry")
        key = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\dev.velorin.Duvoru"
        listed = subprocess.run(["wine", "reg", "query", key, "/v", "DisplayName"], env=env, capture_output=True,
                                text=True).stdout
        self.assertIn("Velorin Duvoru", listed)

        # The uninstaller copies itself away and returns at once; its copy
        # removes the files.
        subprocess.run(["wine", os.path.join(folder, "uninstall.exe"), "/S"], env=env, check=True, timeout=120)
        wait_for("the uninstaller", lambda: not os.path.exists(folder), timeout=60)
        self.assertFalse(os.path.exists(shortcut))
        gone = subprocess.run(["wine", "reg", "query", key], env=env, capture_output=True, text=True)
        self.assertNotEqual(gone.returncode, 0, "still listed among the installed apps")


def wine(*argv, check=True, timeout=180):
    return subprocess.run(["wine", *argv], capture_output=True, text=True, check=check, timeout=timeout)


def unix_folder(variable):
    windows = wine("cmd", "/c", f"echo %{variable}%").stdout.strip()
    return subprocess.run(["winepath", "-u", windows], capture_output=True, text=True, check=True).stdout.strip()


def program_version(exe):
    """What the installed program says it is."""
    out = wine(exe, "--version").stdout
    assert out.startswith("Velorin Duvoru "), out
    return out.split()[-1]


def registry_value(key, name):
    out = wine("reg", "query", key, "/v", name, check=False).stdout
    for line in out.splitlines():
        parts = line.split(None, 2)
        if len(parts) == 3 and parts[0] == name:
            return parts[2].strip()
    return None


class Upgrades(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not all((ARGS.installer, ARGS.next_installer, ARGS.msi, ARGS.next_msi)):
            raise unittest.SkipTest("no installers of two versions given")
        local = unix_folder("LOCALAPPDATA")
        # A stand-in for what the engine keeps in the profile: any file
        # there must come through every install, upgrade and removal.
        cls.profile = os.path.join(local, "Velorin Duvoru", "User Data", "EBWebView", "Default", "Cookies")
        os.makedirs(os.path.dirname(cls.profile), exist_ok=True)
        with open(cls.profile, "wb") as f:
            f.write(os.urandom(4096))
        cls.profile_hash = cls.profile_digest()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(cls.profile)))),
                      ignore_errors=True)

    @classmethod
    def profile_digest(cls):
        with open(cls.profile, "rb") as f:
            return hashlib.sha256(f.read()).hexdigest()

    def assert_profile_kept(self, when):
        self.assertTrue(os.path.exists(self.profile), f"the profile is gone after {when}")
        self.assertEqual(self.profile_digest(), self.profile_hash, f"the profile changed in {when}")

    def test_the_installer_upgrades_in_place_closing_the_client_and_never_goes_back(self):
        folder = os.path.join(unix_folder("LOCALAPPDATA"), "Programs", "Velorin Duvoru")
        exe = os.path.join(folder, "velorin-duvoru.exe")
        key = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\dev.velorin.Duvoru"
        self.assertFalse(os.path.exists(folder), "installed already")
        wine(ARGS.installer, "/S")
        first = program_version(exe)
        self.assertEqual(registry_value(key, "DisplayVersion"), first)
        self.assert_profile_kept("the install")

        # The installed client runs (Microsoft's loader, no runtime: the card)
        # while the next version installs over it: silent, it asks the client
        # to close without a prompt.
        client = subprocess.Popen(["wine", exe], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_for("the installed client's window", lambda: subprocess.run(
                ["xdotool", "search", "--onlyvisible", "--name", f"^{TITLE}$"], capture_output=True).returncode == 0)
            # Not silent, it asks before closing the client; "Cancel" (Escape)
            # ends it with nothing changed and the client still open.
            asking = subprocess.Popen(["wine", ARGS.next_installer], stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL)
            try:
                def prompt():
                    # The message box has the installer's plain title; the
                    # installer's own window has it too until it shows its
                    # page, so only once that page is up is the box known.
                    found = {}
                    for title in (f"^{TITLE} Setup$", f"^{TITLE} Setup: Installing$"):
                        found[title] = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", title],
                                                      capture_output=True, text=True).stdout.split()
                    return all(found.values()) and found[f"^{TITLE} Setup$"][0]
                box = wait_for("the prompt to close the client", prompt)
                subprocess.run(["xdotool", "key", "--window", box, "Escape"], capture_output=True, check=True)
                self.assertEqual(asking.wait(timeout=60), 1)
            finally:
                if asking.poll() is None:
                    asking.kill()
            self.assertIsNone(client.poll(), "the client was closed without the user's OK")
            self.assertEqual(program_version(exe), first)
            wine(ARGS.next_installer, "/S")
            client.wait(timeout=60)
        finally:
            if client.poll() is None:
                client.kill()
        second = program_version(exe)
        self.assertNotEqual(second, first)
        self.assertEqual(registry_value(key, "DisplayVersion"), second)
        self.assert_profile_kept("the upgrade")

        # The older installer leaves the newer version as it is.
        refused = wine(ARGS.installer, "/S", check=False)
        self.assertEqual(refused.returncode, 2)
        self.assertEqual(program_version(exe), second)
        self.assertEqual(registry_value(key, "DisplayVersion"), second)

        wine(os.path.join(folder, "uninstall.exe"), "/S")
        wait_for("the uninstaller", lambda: not os.path.exists(folder), timeout=60)
        self.assert_profile_kept("the removal")

    def test_the_msi_installs_per_machine_upgrades_silently_and_never_goes_back(self):
        folder = os.path.join(unix_folder("ProgramW6432"), "Velorin Duvoru")
        exe = os.path.join(folder, "velorin-duvoru.exe")
        # Per machine, as the MSI's own tables say (msitools reads them):
        # wine's installer puts the Start menu entry of such an install in
        # the user's menu, where Windows uses the one of all users.
        tables = {table: subprocess.run(["msiinfo", "export", ARGS.msi, table], capture_output=True, text=True,
                                        check=True).stdout for table in ("Property", "Shortcut", "Directory")}
        self.assertIn("ALLUSERS\t1\n", tables["Property"])
        self.assertRegex(tables["Shortcut"], r"\nstart_menu\tProgramMenuFolder\tVelorin Duvoru\t")
        self.assertRegex(tables["Directory"], r"\nINSTALLDIR\tProgramFiles64Folder\tVelorin Duvoru\n")
        menus = [os.path.join(unix_folder(v), "Microsoft", "Windows", "Start Menu", "Programs", "Velorin Duvoru.lnk")
                 for v in ("ProgramData", "APPDATA")]
        self.assertFalse(os.path.exists(folder), "installed already")

        def products():
            """(name, version) of every installed product of ours."""
            out = wine("reg", "query", r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall", "/s",
                       check=False).stdout
            found, current = [], {}
            for line in out.splitlines() + [""]:
                if line.startswith("HKEY_"):
                    current = {}
                    continue
                parts = line.split(None, 2)
                if len(parts) == 3:
                    current[parts[0]] = parts[2].strip()
                if current.get("DisplayName") == TITLE and "DisplayVersion" in current:
                    found.append((current["DisplayName"], current["DisplayVersion"]))
                    current = {}
            return found

        wine("msiexec", "/i", ARGS.msi, "/qn")
        first = program_version(exe)
        self.assertEqual(products(), [(TITLE, first)])
        self.assertTrue(any(os.path.exists(m) for m in menus), "no Start menu entry")
        self.assertTrue(os.path.exists(os.path.join(folder, "licenses", "webview2-loader", "LICENSE.txt")))
        self.assert_profile_kept("the install")

        wine("msiexec", "/i", ARGS.next_msi, "/qn")
        second = program_version(exe)
        self.assertNotEqual(second, first)
        self.assertEqual(products(), [(TITLE, second)], "the older product is still registered")
        self.assert_profile_kept("the upgrade")

        refused = wine("msiexec", "/i", ARGS.msi, "/qn", check=False)
        self.assertNotEqual(refused.returncode, 0)
        self.assertEqual(program_version(exe), second)
        self.assertEqual(products(), [(TITLE, second)])

        wine("msiexec", "/x", ARGS.next_msi, "/qn")
        self.assertFalse(os.path.exists(exe))
        self.assertFalse(any(os.path.exists(m) for m in menus), "the Start menu entry is left")
        self.assertEqual(products(), [])
        self.assert_profile_kept("the removal")


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--client", required=True)
    parser.add_argument("--scripted-client", required=True)
    parser.add_argument("--screenshots", required=True)
    parser.add_argument("--zip", default="")
    parser.add_argument("--installer", default="")
    for option in ("--msi", "--next-installer", "--next-msi"):
        parser.add_argument(option, default="")
    ARGS, rest = parser.parse_known_args()
    if not os.environ.get("DISPLAY") or not os.environ.get("WINEPREFIX"):
        print("whole client: needs the display and the wine prefix of scripts/test-windows; skipped",
              file=sys.stderr)
        sys.exit(SKIP)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
