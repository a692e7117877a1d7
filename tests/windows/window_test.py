#!/usr/bin/python3
"""dgpeek.exe's window under wine on an Xvfb display.

The window must show what the virtual machine's monitor shows (the dgpeek-vm snapshot of the
same picture's wait, scaled by the window's whole factor), carry the file's path as typed (drive
letter and all) and the keys in its title, save with S the same BMP file that -c writes and say
so in its title, end the run with status 0 on ESC (typed into it, or through standard input),
take its close request (Alt+F4) as ESC, and show a file dropped on it next (dropped from the X
side by the Linux build's XDND client, which wine turns into WM_DROPFILES).

    window_test.py LINUX_BUILD WINDOWS_BUILD SAMPLES [unittest arguments]

The display is DGPEEK_TEST_DISPLAY; the wineserver of WINEPREFIX must have been started on it
(wine's desktop keeps the display it first met).
"""
import os
import subprocess
import sys
import tempfile
import time
import unittest

from PIL import Image

LINUX = WINDOWS = SAMPLES = None
KEYS = "S: save, Esc: end, any key: next"


def windows_path(path):
    """A Linux path as a Windows program under wine names it (wine's Z: drive is /)."""
    return "Z:" + path.replace("/", "\\")


def environment():
    env = dict(os.environ)
    env.update(DISPLAY=os.environ["DGPEEK_TEST_DISPLAY"], WINEDEBUG="-all", LANG="C.UTF-8")
    return env


def xdotool(*args):
    done = subprocess.run(["xdotool"] + list(args), env=environment(), stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, timeout=30)
    return done.stdout.decode().split()


def scaled(image, factor):
    return image.resize((image.width * factor, image.height * factor), Image.NEAREST)


def window_titled(title):
    """The window whose title is exactly title, or None."""
    for window in xdotool("search", "--name", "dg2"):
        names = xdotool("getwindowname", window)
        if " ".join(names) == title:
            return window
    return None


def wait_for(condition, seconds, what):
    deadline = time.time() + seconds
    while time.time() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.2)
    raise AssertionError("timed out waiting for " + what)


class Window(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory(prefix="dgpeek-win-window-")
        self.dir = self.scratch.name
        with open(os.path.join(SAMPLES, "gradient.dg2"), "rb") as f:
            self.picture = f.read()
        for sub in ("run", "run/out", "vm", "vm/out", "ref"):
            os.makedirs(os.path.join(self.dir, sub))
        for sub in ("run", "vm", "ref"):
            with open(os.path.join(self.dir, sub, "gradient.dg2"), "wb") as f:
                f.write(self.picture)
        # What the window must show, and what S must save.
        subprocess.run([os.path.join(LINUX, "dgpeek-vm"), "--snapshot", "snap", "--keys", "x",
                        "--", "gradient.dg2", "out"], cwd=os.path.join(self.dir, "vm"),
                       stdout=subprocess.DEVNULL, check=True, timeout=60)
        self.expected = Image.open(os.path.join(self.dir, "vm/snap/wait-001.png")).convert("RGB")
        subprocess.run([os.path.join(LINUX, "dgpeek"), "-c", "gradient.dg2"],
                       cwd=os.path.join(self.dir, "ref"), stdout=subprocess.DEVNULL, check=True,
                       timeout=60, env={"PATH": os.environ.get("PATH", "")})
        with open(os.path.join(self.dir, "ref/gradient.bmp"), "rb") as f:
            self.bmp = f.read()
        # Standard input is a pipe that stays open: keys can come through it too.
        # The picture named by its full path, drive and all: the title holds it as typed.
        self.typed = windows_path(os.path.join(self.dir, "run", "gradient.dg2"))
        self.process = subprocess.Popen(
            ["wine", os.path.join(WINDOWS, "dgpeek.exe"), self.typed, "out"],
            cwd=os.path.join(self.dir, "run"), env=environment(), stdin=subprocess.PIPE,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        title = self.typed + " - " + KEYS
        self.window = wait_for(lambda: window_titled(title), 60, "the window named " + title)

    def tearDown(self):
        self.process.stdin.close()
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.scratch.cleanup()

    def screenshot(self):
        path = os.path.join(self.dir, "shot.png")
        subprocess.run(["import", "-window", self.window, path], env=environment(),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
        return Image.open(path).convert("RGB") if os.path.exists(path) else None

    def shows_the_picture(self):
        shot = self.screenshot()
        if shot is None or shot.width % 640 != 0 or shot.width * 3 != shot.height * 4:
            return False
        return shot.tobytes() == scaled(self.expected, shot.width // 640).tobytes()

    def ended(self):
        return self.process.poll() is not None

    def test_shows_the_monitor_saves_with_s_and_ends_with_escape(self):
        wait_for(self.shows_the_picture, 30, "the window to show the vm snapshot")
        xdotool("key", "--window", self.window, "s")
        saved = os.path.join(self.dir, "run/out/gradient.bmp")

        def saved_whole():
            if not os.path.exists(saved):
                return False
            with open(saved, "rb") as f:
                return f.read() == self.bmp
        wait_for(saved_whole, 30, "S to save the same BMP file as -c")
        title = self.typed + " - saved out\\gradient.bmp - " + KEYS
        wait_for(lambda: window_titled(title), 30, "the title " + title)
        self.assertIsNone(self.process.poll(), "S must not end the run")
        xdotool("key", "--window", self.window, "Escape")
        wait_for(self.ended, 30, "ESC to end the run")
        self.assertEqual(self.process.returncode, 0)

    def test_close_request_is_escape(self):
        wait_for(self.shows_the_picture, 30, "the window to show the vm snapshot")
        xdotool("key", "--window", self.window, "alt+F4")
        wait_for(self.ended, 30, "the close request to end the run")
        self.assertEqual(self.process.returncode, 0)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "run/out/gradient.bmp")))


    def test_a_dropped_file_is_shown_next(self):
        wait_for(self.shows_the_picture, 30, "the window to show the vm snapshot")
        client = os.path.join(LINUX, "tests", "window", "xdnd_drop")
        if not os.path.exists(client):
            self.skipTest("the Linux build has no XDND client (built with the SDL2 window)")
        other = os.path.join(self.dir, "ref", "gradient.dg2")
        dropped = subprocess.run([client, self.window, other], env=environment(), timeout=30)
        self.assertEqual(dropped.returncode, 0, "the window did not take the drop")
        title = windows_path(other) + " - " + KEYS
        shown = wait_for(lambda: window_titled(title), 60, "the window named " + title)
        self.window = shown
        wait_for(self.shows_the_picture, 30, "the dropped file's picture")
        xdotool("key", "--window", shown, "Escape")
        wait_for(self.ended, 30, "ESC to end the dropped file's run")
        self.assertEqual(self.process.returncode, 0)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "run/out/gradient.bmp")))

    def test_escape_through_standard_input_ends_the_wait(self):
        wait_for(self.shows_the_picture, 30, "the window to show the vm snapshot")
        self.process.stdin.write(b"\x1b")
        self.process.stdin.flush()
        wait_for(self.ended, 30, "ESC from the pipe to end the run")
        self.assertEqual(self.process.returncode, 0)


if __name__ == "__main__":
    LINUX, WINDOWS, SAMPLES = (os.path.abspath(p) for p in sys.argv[1:4])
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)
