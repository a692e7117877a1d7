"""eog (Eye of GNOME) opens DG2 pictures through the loader module: under an Xvfb server of its
own (a free display picked with -displayfd), in the private loader cache and MIME database, a
screenshot of the screen shows the picture's pixels exactly as libdg2 decodes them under the
file's name (b00.dg2 with its right halves in place). Run inside
dbus-run-session, which ends the session bus with the test."""
import argparse
import os
import shutil
import subprocess
import sys
import unittest

from PIL import Image

import desktop
import pixbuf_env

ARGS = None


class Eog(unittest.TestCase):
    def test_eog_shows_the_pixels(self):
        scratch = pixbuf_env.scratch_directory("dg2-eog-test.")
        self.addCleanup(shutil.rmtree, scratch, True)
        env = pixbuf_env.make_environment(scratch, ARGS)
        env["DBUS_SESSION_BUS_ADDRESS"] = os.environ["DBUS_SESSION_BUS_ADDRESS"]
        env["GDK_BACKEND"] = "x11"
        xvfb = desktop.Xvfb()
        self.addCleanup(xvfb.close)
        env["DISPLAY"] = xvfb.display
        libdg2 = pixbuf_env.Libdg2(ARGS.libdg2)

        # Direct colour, a palettized picture through its palette, and split rows by the name.
        for name in ("bars.dg2", "gradient.dg2", "b00.dg2"):
            with self.subTest(name=name):
                path = os.path.join(scratch, name)
                shutil.copy(os.path.join(ARGS.samples, name), path)
                with open(path, "rb") as f:
                    width, height, rgb = libdg2.decode(f.read(), name)
                self.assertShown(env, xvfb.display, scratch, path,
                                 Image.frombytes("RGB", (width, height), rgb))

    def assertShown(self, env, display, scratch, path, picture):
        name = os.path.basename(path)
        eog = subprocess.Popen(["eog", "--new-instance", path], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            shot = os.path.join(scratch, "screen.png")
            found = desktop.wait_for_picture(display, env, shot, picture, eog, margin=8)
            if found is None:
                if eog.poll() is not None:
                    self.fail("eog ended (status %s): %s" % (eog.returncode, eog.stderr.read()))
                kept = os.path.join(os.getcwd(), "eog-screen-%s.png" % name)
                shutil.copy(shot, kept)
                self.fail("%s: the picture's pixels are not on the screen (kept as %s)"
                          % (name, kept))
            title = subprocess.run(["xdotool", "search", "--name", name], env=env,
                                   capture_output=True, text=True).stdout
            self.assertTrue(title.strip(), "no window titled %s" % name)
        finally:
            eog.terminate()
            eog.wait()


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    pixbuf_env.add_options(parser)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
