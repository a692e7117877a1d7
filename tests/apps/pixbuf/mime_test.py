"""The MIME type in a private MIME database: gio and xdg-mime (as it runs on GNOME, where it
asks gio) class a DG2 file as image/x-dg2 by its extension in any letter case and, without an
extension, by its magic; the two-letter magic weighs less than another type's extension."""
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
    ENV = pixbuf_env.make_environment(SCRATCH, ARGS.query_loaders, ARGS.system_moduledir,
                                      ARGS.module, ARGS.mime_xml)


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
    def test_files_are_classed_by_name_and_by_magic(self):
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
            (copy("b00.dg2", "B00.Dg2"), "image/x-dg2"),
            (copy("bars.dg2", "direct-no-extension"), "image/x-dg2"),
            (copy("gradient.dg2", "palettized-no-extension"), "image/x-dg2"),
            (copy("bars.dg2", "bars.png.bin"), "image/x-dg2"),
            (write("notes.txt", b"DC and PP are abbreviations.\n"), "text/plain"),
            (write("other-magic", b"XY\x00\x10\x00\x10" + bytes(64)), "application/octet-stream"),
        ]
        for path, expected in cases:
            with self.subTest(file=os.path.basename(path)):
                self.assertEqual(content_type(path), expected)
                self.assertEqual(xdg_mime(path), expected)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    for option in ("libdg2", "module", "query-loaders", "system-moduledir", "mime-xml",
                   "samples"):
        parser.add_argument("--" + option, required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
