#!/usr/bin/python3
"""data/dg2.magic as file(1) reads it beside its own database: DG2 files by layout and size, and
text or other files that begin with the same two letters left as they were.

MAGIC_FRAGMENT (the fragment) and SAMPLES (the sample pictures) come from the environment.
"""
import os
import shutil
import subprocess
import tempfile
import unittest

FRAGMENT = os.environ.get("MAGIC_FRAGMENT", "data/dg2.magic")
SAMPLES = os.environ.get("SAMPLES", "samples")
DEFAULT = "/usr/share/misc/magic"


def header(magic, width, height):
    return magic + width.to_bytes(2, "big") + height.to_bytes(2, "big")


CASES = {
    # name: (bytes, what file says)
    "direct.dg2": (header(b"DC", 320, 224) + bytes(2 * 320 * 224),
                   "DG2 picture, direct colour, 320 x 224"),
    "palettized.dg2": (header(b"PP", 256, 192) + bytes(512 + 256 * 192),
                       "DG2 picture, palettized, 256 x 192"),
    "header-only.dg2": (header(b"DC", 8191, 1), "DG2 picture, direct colour, 8191 x 1"),
    "empty-picture.dg2": (header(b"PP", 0, 7) + bytes(512), "DG2 picture, palettized, 0 x 7"),
    "NOTES": (b"PPS: meeting notes\nbring the pictures\n", "ASCII text"),
    "dcim.txt": (b"DCIM/100CANON\n", "ASCII text"),
}


@unittest.skipUnless(shutil.which("file"), "file(1) is not installed")
class FileMagic(unittest.TestCase):
    def describe(self, path):
        result = subprocess.run(["file", "-b", "-m", FRAGMENT + ":" + DEFAULT, path],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout.strip()

    def test_files_made_here(self):
        with tempfile.TemporaryDirectory(prefix="dg2-magic-") as d:
            for name, (data, said) in CASES.items():
                with self.subTest(name):
                    path = os.path.join(d, name)
                    with open(path, "wb") as f:
                        f.write(data)
                    self.assertEqual(self.describe(path), said)

    def test_samples_and_the_variable(self):
        expected = {"b00.dg2": "direct colour, 512 x 96", "bars.dg2": "direct colour, 320 x 224",
                    "card.dg2": "direct colour, 704 x 120",
                    "gradient.dg2": "palettized, 256 x 192"}
        for name, said in expected.items():
            self.assertEqual(self.describe(os.path.join(SAMPLES, name)), "DG2 picture, " + said)
        # MAGIC does what -m does.
        result = subprocess.run(["file", "-b", os.path.join(SAMPLES, "bars.dg2")],
                                capture_output=True, text=True,
                                env={**os.environ, "MAGIC": FRAGMENT + ":" + DEFAULT})
        self.assertEqual(result.stdout.strip(), "DG2 picture, direct colour, 320 x 224")


if __name__ == "__main__":
    unittest.main()
