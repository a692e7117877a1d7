#!/usr/bin/python3
"""dg2.exe in cmd under wine, as a Windows user types it: it expands * and ? in its file
arguments itself (cmd leaves them), and every path it prints uses "\\", as typed with "/" or not.
The lines are those of the Linux build's dg2 for the same files, with "\\" for "/".

    dg2_test.py LINUX_BUILD WINDOWS_BUILD SAMPLES [unittest arguments]

wine runs with the prefix in WINEPREFIX (the caller starts its wineserver) and no display.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

LINUX = WINDOWS = SAMPLES = None
NAMES = ["b00.dg2", "bars.dg2", "card.dg2", "gradient.dg2"]


def environment():
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env.update(WINEDEBUG="-all", LANG="C.UTF-8", LC_ALL="C.UTF-8", NO_COLOR="1")
    return env


def setUpModule():
    # The first program of a session starts wine's services, which would keep the test's pipes
    # open: they start here, their streams on /dev/null.
    subprocess.run(["wine", "cmd", "/c", "exit"], stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=environment(),
                   timeout=120)


class InCmd(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="dg2-cmd-")
        os.makedirs(os.path.join(self.dir, "pics", "sub"))
        for name in NAMES:
            shutil.copy(os.path.join(SAMPLES, name), os.path.join(self.dir, name))
            shutil.copy(os.path.join(SAMPLES, name), os.path.join(self.dir, "pics", name))
        shutil.copy(os.path.join(SAMPLES, "bars.dg2"), os.path.join(self.dir, "pics", "sub",
                                                                    "deep.dg2"))
        with open(os.path.join(self.dir, "notes.txt"), "w") as f:
            f.write("not a picture\n")
        shutil.copy(os.path.join(WINDOWS, "dg2.exe"), os.path.join(self.dir, "dg2.exe"))

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def cmd(self, line):
        """(status, standard output's lines, standard error) of line run by cmd /c."""
        done = subprocess.run(["wine", "cmd", "/c", line], cwd=self.dir, capture_output=True,
                              stdin=subprocess.DEVNULL, env=environment(), timeout=120)
        return (done.returncode, done.stdout.decode().replace("\r\n", "\n").splitlines(),
                done.stderr.decode().replace("\r\n", "\n"))

    def linux(self, args):
        """The Linux dg2's lines for args, with "\\" for "/"."""
        done = subprocess.run([os.path.join(LINUX, "dg2")] + args, cwd=self.dir,
                              capture_output=True, text=True, env=environment())
        return done.returncode, [line.replace("/", "\\") for line in done.stdout.splitlines()]

    def test_info_expands_its_patterns(self):
        cases = {
            "dg2.exe info *.dg2": NAMES,
            "dg2.exe info pics\\*.dg2": ["pics/" + n for n in NAMES],
            "dg2.exe info pics/?a*.dg2 b0?.DG2": ["pics/bars.dg2", "pics/card.dg2", "b00.dg2"],
        }
        for line, names in cases.items():
            with self.subTest(line):
                status, lines, err = self.cmd(line)
                self.assertEqual(status, 0, err)
                self.assertEqual(len(lines), len(names))
                self.assertEqual((status, lines), self.linux(["info"] + names))

    def test_convert_prints_backslashes_only(self):
        for line, outputs in (
                ("dg2.exe convert pics/*.dg2 -o out/png", ["out/png/" + n[:-3] + "png"
                                                           for n in NAMES]),
                ("dg2.exe convert -r --format bmp pics -o Z:" + self.dir + "/deep",
                 ["Z:" + self.dir + "/deep/" + n[:-3] + "bmp" for n in NAMES] +
                 ["Z:" + self.dir + "/deep/sub/deep.bmp"]),
                ("dg2.exe convert bars.dg2 made/title.png", ["made/title.png"])):
            with self.subTest(line):
                status, lines, err = self.cmd(line)
                self.assertEqual(status, 0, err)
                self.assertEqual(len(lines), len(outputs), lines)
                for printed, output in zip(lines, outputs):
                    self.assertNotIn("/", printed)
                    self.assertTrue(printed.endswith(" -> " + output.replace("/", "\\")),
                                    (printed, output))
                    made = output[2:] if output.startswith("Z:") else os.path.join(self.dir,
                                                                                   output)
                    self.assertTrue(os.path.isfile(made), made)

    def test_patterns_that_match_nothing_say_so(self):
        status, lines, err = self.cmd("dg2.exe info none*.dg2 bars.dg2")
        self.assertEqual(status, 1)
        self.assertIn("none*.dg2: error: no file matches", err)
        self.assertEqual(lines, self.linux(["info", "bars.dg2"])[1])
        status, lines, err = self.cmd("dg2.exe convert pics\\sub\\*.png")
        self.assertEqual(status, 1)
        self.assertIn("pics\\sub\\*.png: error: no file matches", err)

    def test_help(self):
        status, lines, err = self.cmd("dg2.exe convert --help")
        self.assertEqual(status, 0, err)
        text = "\n".join(lines)
        for words in ("--output-dir", "--format", "--recursive", ".png or .bmp"):
            self.assertIn(words, text)


if __name__ == "__main__":
    LINUX, WINDOWS, SAMPLES = (os.path.abspath(a) for a in sys.argv[1:4])
    unittest.main(argv=sys.argv[:1] + sys.argv[4:])
