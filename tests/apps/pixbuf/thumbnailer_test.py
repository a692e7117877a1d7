"""gdk-pixbuf-thumbnailer (through the loader, in the private loader cache and MIME database)
against `dg2 thumbnail`, which the thumbnailer entry runs. Where neither scales (the box as large
as the picture), the pixels are equal; the split-row sample equals dg2's thumbnail of the same
bytes under a name that does not select the layout, since a loader never sees the name, while
dg2 thumbnail, given the path, shows it in its layout. Shrunk into a 128-pixel box, both give
the same size and the same picture; their pixels differ by the two scalers' filters only."""
import argparse
import os
import shutil
import subprocess
import sys
import unittest

from PIL import Image, ImageChops, ImageStat

import pixbuf_env

ARGS = None
SCRATCH = None
ENV = None
SAMPLES = {"bars.dg2": 320, "b00.dg2": 512, "gradient.dg2": 256, "card.dg2": 704}


def setUpModule():
    global SCRATCH, ENV
    SCRATCH = pixbuf_env.scratch_directory("dg2-thumbnailer-test.")
    ENV = pixbuf_env.make_environment(SCRATCH, ARGS.query_loaders, ARGS.system_moduledir,
                                      ARGS.module, ARGS.mime_xml)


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


def plain_copy(name):
    """The sample under a name that selects no split-row layout."""
    path = os.path.join(SCRATCH, "plain-" + name)
    shutil.copy(os.path.join(ARGS.samples, name), path)
    return path


class Thumbnailer(unittest.TestCase):
    def test_unscaled_pixels_equal(self):
        for name, side in SAMPLES.items():
            with self.subTest(name=name):
                got = gdk(side, os.path.join(ARGS.samples, name))
                want = dg2(side, plain_copy(name))
                self.assertEqual(got.size, want.size)
                self.assertIsNone(ImageChops.difference(got, want).getbbox(),
                                  "%s: the thumbnails' pixels differ" % name)
        # dg2 has the path: b00 in its split-row layout, unlike the loader.
        split = dg2(512, os.path.join(ARGS.samples, "b00.dg2"))
        self.assertIsNotNone(ImageChops.difference(split, dg2(512, plain_copy("b00.dg2")))
                             .getbbox())

    def test_shrunk_thumbnails_show_the_same_picture(self):
        for name in SAMPLES:
            with self.subTest(name=name):
                got = gdk(128, os.path.join(ARGS.samples, name))
                want = dg2(128, plain_copy(name))
                self.assertEqual(got.size, want.size)
                self.assertEqual(max(got.size), 128)
                mean = ImageStat.Stat(ImageChops.difference(got, want)).mean
                self.assertLess(max(mean), 8, "%s: mean difference %s" % (name, mean))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    for option in ("libdg2", "module", "query-loaders", "system-moduledir", "mime-xml",
                   "samples", "dg2"):
        parser.add_argument("--" + option, required=True)
    ARGS, rest = parser.parse_known_args()
    if not os.path.exists(ARGS.dg2):
        sys.exit("%s is missing: build the dg2 target" % ARGS.dg2)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
