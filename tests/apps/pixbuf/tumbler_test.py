"""tumbler, the thumbnail service of Thunar, in the private loader cache and MIME database: its
gdk-pixbuf plugin, which outranks its thumbnailer-entry plugin, makes the thumbnails through the
loaders. Asked over D-Bus as Thunar asks it, and by Thunar itself showing a folder on an Xvfb
display of its own: the split-row picture shows its right halves, a plain one its pixels, and a
text file that begins like a DG2 header gets no thumbnail. Run inside dbus-run-session, which
ends the session bus (and the services it started) with the test."""
import argparse
import hashlib
import os
import shutil
import subprocess
import sys
import time
import unittest

from PIL import Image, ImageChops, ImageStat

import desktop
import pixbuf_env

ARGS = None
BUS_NAME = "org.freedesktop.thumbnails.Thumbnailer1"
BUS_PATH = "/org/freedesktop/thumbnails/Thumbnailer1"


class Tumbler(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = pixbuf_env.scratch_directory("dg2-tumbler-test.")
        env = pixbuf_env.make_environment(cls.scratch, ARGS)
        env["DBUS_SESSION_BUS_ADDRESS"] = os.environ["DBUS_SESSION_BUS_ADDRESS"]
        # tumblerd and this process (its D-Bus client) in the same private environment.
        os.environ.clear()
        os.environ.update(env)
        cls.env = env
        cls.tumblerd = subprocess.Popen([ARGS.tumblerd], env=env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        import gi
        gi.require_version("Gio", "2.0")
        from gi.repository import Gio, GLib
        cls.Gio, cls.GLib = Gio, GLib
        cls.bus = Gio.bus_get_sync(Gio.BusType.SESSION)
        # The bus would start a tumblerd of its own (with the bus's environment) for a call
        # that comes before this one holds the name: the calls wait, and never start one.
        for _ in range(200):
            owned = cls.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                      "org.freedesktop.DBus", "NameHasOwner",
                                      GLib.Variant("(s)", (BUS_NAME,)), None,
                                      Gio.DBusCallFlags.NONE, 5000, None).unpack()[0]
            if owned or cls.tumblerd.poll() is not None:
                break
            time.sleep(0.05)
        if not owned:
            raise RuntimeError("tumblerd did not take %s" % BUS_NAME)

    @classmethod
    def tearDownClass(cls):
        cls.tumblerd.terminate()
        cls.tumblerd.wait()
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def queue(self, paths):
        """Asks for normal (128-pixel) thumbnails of paths, each with its content type as Thunar
        passes it; the URIs tumbler said ready and those it said failed, once it is finished."""
        GLib, Gio = self.GLib, self.Gio
        uris = ["file://" + path for path in paths]
        types = [Gio.content_type_guess(path, None)[0] for path in paths]
        loop = GLib.MainLoop()
        ready, failed, handle = [], [], []

        def on_signal(_conn, _sender, _path, _iface, name, params):
            values = params.unpack()
            if not handle or values[0] != handle[0]:
                return
            if name == "Ready":
                ready.extend(values[1])
            elif name == "Error":
                failed.extend(values[1])
            elif name == "Finished":
                loop.quit()

        subscription = self.bus.signal_subscribe(None, BUS_NAME, None, BUS_PATH, None,
                                                 Gio.DBusSignalFlags.NONE, on_signal)
        reply = self.bus.call_sync(BUS_NAME, BUS_PATH, BUS_NAME, "Queue",
                                   GLib.Variant("(asasssu)", (uris, types, "normal", "default",
                                                              0)),
                                   None, Gio.DBusCallFlags.NO_AUTO_START, 30000, None)
        handle.append(reply.unpack()[0])
        timeout = GLib.timeout_add_seconds(30, loop.quit)
        loop.run()
        GLib.source_remove(timeout)
        self.bus.signal_unsubscribe(subscription)
        return ready, failed

    def thumbnail_of(self, path):
        digest = hashlib.md5(("file://" + path).encode()).hexdigest()
        return os.path.join(self.env["XDG_CACHE_HOME"], "thumbnails", "normal", digest + ".png")

    def folder(self, name):
        """A folder of DG2 pictures and a text file that begins like a DG2 header; the paths of
        the pictures, by name, and of the text file."""
        folder = os.path.join(self.scratch, name)
        os.makedirs(folder)
        paths = {}
        for picture in ("b00.dg2", "bars.dg2", "gradient.dg2"):
            paths[picture] = os.path.join(folder, picture)
            shutil.copy(os.path.join(ARGS.samples, picture), paths[picture])
        notes = os.path.join(folder, "NOTES")
        with open(notes, "wb") as f:
            f.write(b"PPS: meeting notes\n\nDC office, 3 pm.\n" * 20)
        return paths, notes

    def assertThumbnailsShow(self, paths):
        """Each picture's normal thumbnail is the picture shrunk, split rows in their layout."""
        libdg2 = pixbuf_env.Libdg2(ARGS.libdg2)
        for name, path in paths.items():
            with self.subTest(name=name):
                with open(path, "rb") as f:
                    data = f.read()
                with Image.open(self.thumbnail_of(path)) as image:
                    got = image.convert("RGB")
                self.assertEqual(max(got.size), 128)

                def shrunk(as_name):
                    width, height, rgb = libdg2.decode(data, as_name)
                    return Image.frombytes("RGB", (width, height), rgb).resize(got.size,
                                                                                Image.BOX)

                mean = ImageStat.Stat(ImageChops.difference(got, shrunk(name))).mean
                self.assertLess(max(mean), 8, "%s: mean difference %s" % (name, mean))
                if name == "b00.dg2":
                    plain = ImageStat.Stat(ImageChops.difference(got, shrunk(None))).mean
                    self.assertGreater(max(plain), 8, "b00.dg2 shows plain rows")

    def test_thumbnails_asked_over_d_bus(self):
        paths, notes = self.folder("asked")
        ready, failed = self.queue(list(paths.values()) + [notes])
        self.assertEqual(sorted(ready), sorted("file://" + p for p in paths.values()))
        self.assertFalse(os.path.exists(self.thumbnail_of(notes)))
        self.assertThumbnailsShow(paths)

    def test_thunar_shows_the_thumbnails(self):
        if not ARGS.thunar:
            self.skipTest("Thunar is not installed")
        # The files come into the folder Thunar shows once it has settled, as a download or a
        # copy would: Thunar asks for the thumbnails of what comes (while it lays out a folder
        # it lets its first requests go, and tumbler leaves them half made).
        staged, notes_staged = self.folder("staged")
        shown = os.path.join(self.scratch, "shown")
        os.makedirs(shown)
        xvfb = desktop.Xvfb()
        self.addCleanup(xvfb.close)
        env = dict(self.env, DISPLAY=xvfb.display)
        thunar = subprocess.Popen([ARGS.thunar, shown], env=env, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        self.addCleanup(thunar.wait)
        self.addCleanup(thunar.terminate)
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and not subprocess.run(
                ["xdotool", "search", "--onlyvisible", "--class", "Thunar"], env=env,
                capture_output=True).stdout:
            time.sleep(0.2)
        paths = {}
        for name, path in staged.items():
            paths[name] = os.path.join(shown, name)
            os.rename(path, paths[name])
        notes = os.path.join(shown, "NOTES")
        os.rename(notes_staged, notes)
        # Thunar may let a request go while it is still laying the folder out (more so on a busy
        # machine): a file whose thumbnail has not come is touched again every few seconds, as a
        # file being written would be, and Thunar asks for it anew. The verdict waits on the
        # thumbnails themselves, never on time alone.
        deadline = time.monotonic() + 60
        touched = time.monotonic()
        while time.monotonic() < deadline:
            late = [p for p in paths.values() if not os.path.exists(self.thumbnail_of(p))]
            if not late:
                break
            if time.monotonic() - touched > 3:
                for path in late:
                    os.utime(path)
                touched = time.monotonic()
            time.sleep(0.2)
        missing = [p for p in paths if not os.path.exists(self.thumbnail_of(paths[p]))]
        self.assertEqual(missing, [], "Thunar shows no thumbnail of these")
        self.assertFalse(os.path.exists(self.thumbnail_of(notes)))
        self.assertThumbnailsShow(paths)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    pixbuf_env.add_options(parser, "tumblerd")
    parser.add_argument("--thunar", default="")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
