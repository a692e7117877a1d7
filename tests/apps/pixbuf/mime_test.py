"""The MIME types in a private MIME database: gio and xdg-mime (as it runs on GNOME, where it
asks gio) class a file by its name alone: image/x-dg2 by its extension in any letter case,
image/x-dg2-split (a kind of image/x-dg2) for the four split-row names; the contents never make
a DG2 file, so a text file that begins like one stays text."""
import argparse
import os
import shutil
import subprocess
import sys
import unittest

import pixbuf_env

ARGS = None
SCRATCH = None
ENV = None


def setUpModule():
    global SCRATCH, ENV
    SCRATCH = pixbuf_env.scratch_directory("dg2-mime-test.")
    ENV = pixbuf_env.make_environment(SCRATCH, ARGS)


def tearDownModule():
    shutil.rmtree(SCRATCH, ignore_errors=True)


def content_type(path):
    out = subprocess.run(["gio", "info", "-a", "standard::content-type", path], env=ENV,
                         check=True, capture_output=True, text=True).stdout
    return out.rsplit("standard::content-type:", 1)[1].strip()


def xdg_mime(path):
    return subprocess.run(["xdg-mime", "query", "filetype", path],
                          env=dict(ENV, XDG_CURRENT_DESKTOP="GNOME"), check=True,
                          capture_output=True, text=True).stdout.strip()


class MimeType(unittest.TestCase):
    def test_files_are_classed_by_name_alone(self):
        def copy(sample, name):
            path = os.path.join(SCRATCH, name)
            shutil.copy(os.path.join(ARGS.samples, sample), path)
            return path

        def write(name, data):
            path = os.path.join(SCRATCH, name)
            with open(path, "wb") as f:
                f.write(data)
            return path

        cases = [
            (copy("bars.dg2", "bars.dg2"), "image/x-dg2"),
            (copy("gradient.dg2", "GRADIENT.DG2"), "image/x-dg2"),
            (copy("b00.dg2", "B00.Dg2"), "image/x-dg2-split"),
            (copy("b00.dg2", "b02.dg2"), "image/x-dg2-split"),
            (copy("b00.dg2", "b10.DG2"), "image/x-dg2-split"),
            (copy("b00.dg2", "b36.dg2"), "image/x-dg2-split"),
            (copy("b00.dg2", "xb00.dg2"), "image/x-dg2"),
            (copy("b00.dg2", "b00.dg2.x1"), "application/octet-stream"),
            (copy("bars.dg2", "direct-no-extension"), "application/octet-stream"),
            (copy("gradient.dg2", "palettized-no-extension"), "application/octet-stream"),
            (write("NOTES", b"PPS: meeting notes\n\nDC office, 3 pm.\n"), "text/plain"),
            (write("notes.txt", b"DC and PP are abbreviations.\n"), "text/plain"),
            (write("other-magic", b"XY\x00\x10\x00\x10" + bytes(64)), "application/octet-stream"),
        ]
        for path, expected in cases:
            with self.subTest(file=os.path.basename(path)):
                self.assertEqual(content_type(path), expected)
                self.assertEqual(xdg_mime(path), expected)

    def test_split_rows_are_a_kind_of_dg2_picture(self):
        # What takes image/x-dg2 takes the split-row type: the database says it is a subclass.
        with open(os.path.join(ENV["XDG_DATA_DIRS"].split(":")[0], "mime", "subclasses")) as f:
            self.assertIn("image/x-dg2-split image/x-dg2\n", f.read())


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    pixbuf_env.add_options(parser)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
