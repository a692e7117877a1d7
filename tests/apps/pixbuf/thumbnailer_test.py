"""Thumbnails of DG2 files as desktops make them, against libdg2's decode (in the private loader
cache and MIME database):
  - gdk-pixbuf-thumbnailer (through the loaders, as tumbler's and PCManFM's do) and `dg2
    thumbnail` give the same pixels where neither scales, and the same picture when shrunk;
  - the thumbnailer entries, run as Nautilus runs them: the entry that the file's MIME type (of
    its real name) selects, on a copy named gnome-desktop-file-to-thumbnail.dg2 in another
    directory, so the name never reaches dg2; the split-row picture still shows its right halves;
  - a text file gets no DG2 thumbnail."""
import argparse
import os
import shutil
import subprocess
import sys
import unittest
import configparser

from PIL import Image, ImageChops, ImageStat

import pixbuf_env

ARGS = None
SCRATCH = None
ENV = None
SAMPLES = {"bars.dg2": 320, "b00.dg2": 512, "gradient.dg2": 256, "card.dg2": 704}


def setUpModule():
    global SCRATCH, ENV
    SCRATCH = pixbuf_env.scratch_directory("dg2-thumbnailer-test.")
    ENV = pixbuf_env.make_environment(SCRATCH, ARGS)


def tearDownModule():
    shutil.rmtree(SCRATCH, ignore_errors=True)


def thumbnail(command, size, source):
    out = os.path.join(SCRATCH, "thumbnail-%d.png" % len(os.listdir(SCRATCH)))
    subprocess.run(command + ["-s", str(size), source, out], env=ENV, check=True,
                   capture_output=True)
    with Image.open(out) as image:
        return image.convert("RGB")


def gdk(size, source):
    return thumbnail(["gdk-pixbuf-thumbnailer"], size, source)


def dg2(size, source):
    return thumbnail([ARGS.dg2, "thumbnail"], size, source)


def content_type(path):
    out = subprocess.run(["gio", "info", "-a", "standard::content-type", path], env=ENV,
                         check=True, capture_output=True, text=True).stdout
    return out.rsplit("standard::content-type:", 1)[1].strip()


def entries():
    """The thumbnailer entries by MIME type: their Exec lines with dg2's path put in."""
    data = os.path.dirname(ARGS.mime_xml)
    found = {}
    for name in sorted(os.listdir(data)):
        if name.endswith(".thumbnailer.in"):
            parser = configparser.ConfigParser(interpolation=None)
            parser.read(os.path.join(data, name))
            entry = parser["Thumbnailer Entry"]
            command = entry["Exec"].replace("@DG2_COMMAND@", ARGS.dg2)
            for mime_type in filter(None, entry["MimeType"].split(";")):
                found[mime_type] = command
    return found


def as_nautilus(path, size):
    """The thumbnail of path as Nautilus makes it: the entry of path's MIME type run on a copy
    under its own name in a directory of its own; None when no entry takes the type."""
    command = entries().get(content_type(path))
    if command is None:
        return None
    directory = pixbuf_env.scratch_directory("dg2-nautilus.")
    try:
        copy = os.path.join(directory, "gnome-desktop-file-to-thumbnail.dg2")
        shutil.copy(path, copy)
        out = os.path.join(directory, "thumbnail.png")
        words = [{"%s": str(size), "%i": copy, "%o": out}.get(w, w) for w in command.split()]
        subprocess.run(words, env=ENV, check=True, capture_output=True)
        with Image.open(out) as image:
            return image.convert("RGB")
    finally:
        shutil.rmtree(directory, ignore_errors=True)


def decoded(name, as_name=None):
    with open(os.path.join(ARGS.samples, name), "rb") as f:
        width, height, rgb = pixbuf_env.Libdg2(ARGS.libdg2).decode(f.read(), as_name or name)
    return Image.frombytes("RGB", (width, height), rgb)


class Thumbnailer(unittest.TestCase):
    def assertSame(self, got, want, what):
        self.assertEqual(got.size, want.size, what)
        self.assertIsNone(ImageChops.difference(got, want).getbbox(),
                          "%s: the pixels differ" % what)

    def assertLike(self, got, want, what):
        self.assertEqual(got.size, want.size, what)
        mean = ImageStat.Stat(ImageChops.difference(got, want)).mean
        self.assertLess(max(mean), 8, "%s: mean difference %s" % (what, mean))

    def test_unscaled_pixels_equal(self):
        for name, side in SAMPLES.items():
            with self.subTest(name=name):
                path = os.path.join(ARGS.samples, name)
                want = decoded(name)
                self.assertSame(gdk(side, path), want, "gdk-pixbuf-thumbnailer " + name)
                self.assertSame(dg2(side, path), want, "dg2 thumbnail " + name)
                self.assertSame(as_nautilus(path, side), want, "the entry on a copy of " + name)

    def test_shrunk_thumbnails_show_the_same_picture(self):
        for name in SAMPLES:
            with self.subTest(name=name):
                path = os.path.join(ARGS.samples, name)
                got = gdk(128, path)
                self.assertEqual(max(got.size), 128)
                self.assertLike(got, dg2(128, path), name)
                self.assertLike(as_nautilus(path, 128), got, name)
        # The split-row picture's right halves are where they belong, not where a plain decode
        # puts them.
        got = gdk(128, os.path.join(ARGS.samples, "b00.dg2"))
        plain = decoded("b00.dg2", "plain.dg2").resize(got.size, Image.BOX)
        right = decoded("b00.dg2").resize(got.size, Image.BOX)
        self.assertLike(got, right, "b00.dg2")
        self.assertGreater(max(ImageStat.Stat(ImageChops.difference(got, plain)).mean), 8)

    def test_layout_option(self):
        # --layout tells dg2 what the name would: split or plain whatever the name.
        b00 = os.path.join(ARGS.samples, "b00.dg2")
        copy = os.path.join(SCRATCH, "copy.dg2")
        shutil.copy(b00, copy)
        split, plain = decoded("b00.dg2"), decoded("b00.dg2", "plain.dg2")
        cases = [(["--layout", "split"], copy, split), (["--layout", "plain"], b00, plain),
                 (["--layout", "auto"], b00, split), ([], copy, plain),
                 (["--layout", "split"], os.path.join(ARGS.samples, "bars.dg2"),
                  decoded("bars.dg2"))]
        for options, source, want in cases:
            with self.subTest(options=options, source=os.path.basename(source)):
                self.assertSame(thumbnail([ARGS.dg2, "thumbnail"] + options, 512, source), want,
                                " ".join(options))

    def test_text_files_get_no_thumbnail(self):
        notes = os.path.join(SCRATCH, "NOTES")
        with open(notes, "wb") as f:
            f.write(b"PPS: meeting notes\n\nDC office, 3 pm.\n" * 20)
        self.assertEqual(content_type(notes), "text/plain")
        self.assertIsNone(as_nautilus(notes, 128))
        result = subprocess.run(["gdk-pixbuf-thumbnailer", "-s", "128", notes,
                                 os.path.join(SCRATCH, "notes.png")], env=ENV,
                                capture_output=True)
        self.assertNotEqual(result.returncode, 0)
        self.assertFalse(os.path.exists(os.path.join(SCRATCH, "notes.png")))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    pixbuf_env.add_options(parser, "dg2")
    ARGS, rest = parser.parse_known_args()
    if not os.path.exists(ARGS.dg2):
        sys.exit("%s is missing: build the dg2 target" % ARGS.dg2)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
