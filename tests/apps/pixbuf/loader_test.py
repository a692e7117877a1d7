"""The loader module through gdk-pixbuf itself (Python-GObject), with the private loader cache
and MIME database: pixels equal to libdg2's decode for every sample, loaded from a file (the
loader chosen by content type, with and without the extension) and fed in small pieces; a cut
file with its zeros; broken files as errors; only the two entry points exported."""
import argparse
import os
import shutil
import subprocess
import sys
import unittest

import pixbuf_env

ARGS = None
LIBDG2 = None
SCRATCH = None


def setUpModule():
    global LIBDG2, SCRATCH, GdkPixbuf, GLib
    SCRATCH = pixbuf_env.scratch_directory("dg2-loader-test.")
    env = pixbuf_env.make_environment(SCRATCH, ARGS.query_loaders, ARGS.system_moduledir,
                                      ARGS.module, ARGS.mime_xml)
    # gdk-pixbuf and GIO read these when first used, which is after the import below.
    os.environ.clear()
    os.environ.update(env)
    import warnings
    warnings.simplefilter("ignore", ImportWarning)
    import gi
    gi.require_version("GdkPixbuf", "2.0")
    from gi.repository import GdkPixbuf, GLib  # noqa: F811
    LIBDG2 = pixbuf_env.Libdg2(ARGS.libdg2)


def tearDownModule():
    shutil.rmtree(SCRATCH, ignore_errors=True)


def sample(name):
    with open(os.path.join(ARGS.samples, name), "rb") as f:
        return f.read()


def load_in_pieces(data, piece):
    loader = GdkPixbuf.PixbufLoader.new_with_mime_type("image/x-dg2")
    for start in range(0, len(data), piece):
        loader.write(data[start:start + piece])
    loader.close()
    return loader.get_pixbuf()


def direct(width, height, words):
    return b"DC" + width.to_bytes(2, "big") + height.to_bytes(2, "big") + b"".join(
        w.to_bytes(2, "big") for w in words)


class Loader(unittest.TestCase):
    SAMPLES = ["bars.dg2", "b00.dg2", "gradient.dg2", "card.dg2"]

    def assertSamePixels(self, pixbuf, reference, what):
        width, height, rgb = reference
        self.assertEqual((pixbuf.get_width(), pixbuf.get_height()), (width, height), what)
        got = pixbuf_env.pixbuf_rgb(pixbuf)
        if got != rgb:
            first = next(i for i in range(len(rgb)) if got[i] != rgb[i]) // 3
            self.fail("%s: pixel (%d, %d) differs" % (what, first % width, first // width))

    def test_samples_from_files_equal_libdg2(self):
        # The name reaches no loader: the split-row sample comes out as plain direct colour.
        for name in self.SAMPLES:
            with self.subTest(name=name):
                pixbuf = GdkPixbuf.Pixbuf.new_from_file(os.path.join(ARGS.samples, name))
                self.assertSamePixels(pixbuf, LIBDG2.decode(sample(name)), name)
        split = LIBDG2.decode(sample("b00.dg2"), "b00.dg2")
        self.assertNotEqual(split, LIBDG2.decode(sample("b00.dg2")))

    def test_content_type_found_without_the_extension(self):
        for name in ("bars.dg2", "gradient.dg2"):
            with self.subTest(name=name):
                bare = os.path.join(SCRATCH, "picture-" + name[:-4])
                shutil.copy(os.path.join(ARGS.samples, name), bare)
                pixbuf = GdkPixbuf.Pixbuf.new_from_file(bare)
                self.assertSamePixels(pixbuf, LIBDG2.decode(sample(name)), bare)
        upper = os.path.join(SCRATCH, "UPPER.DG2")
        shutil.copy(os.path.join(ARGS.samples, "bars.dg2"), upper)
        info = GdkPixbuf.Pixbuf.get_file_info(upper)
        self.assertEqual((info[0].get_name(), info[1], info[2]), ("dg2", 320, 224))

    def test_fed_in_small_pieces(self):
        # Pieces that split the header, the palette block and the rows at every place.
        cases = [("gradient.dg2", 1), ("bars.dg2", 2), ("gradient.dg2", 5), ("b00.dg2", 7),
                 ("card.dg2", 4093), ("bars.dg2", 1 << 20)]
        for name, piece in cases:
            with self.subTest(name=name, piece=piece):
                data = sample(name)
                self.assertSamePixels(load_in_pieces(data, piece), LIBDG2.decode(data),
                                      "%s in pieces of %d" % (name, piece))

    def test_colour_words_and_palette(self):
        # Independent of libdg2: 5-bit intensities v become v * 255 / 31, bit 15 is ignored,
        # blue in bits 14-10, green 9-5, red 4-0; palettized pixels through their palette.
        pixbuf = load_in_pieces(direct(3, 1, [0x001F, 0x83E0, 0x7C01]), 3)
        self.assertEqual(pixbuf_env.pixbuf_rgb(pixbuf),
                         bytes([255, 0, 0, 0, 255, 0, 8, 0, 255]))
        palette = [0] * 256
        palette[0], palette[7] = 0x7FFF, 0x0010
        data = (b"PP" + (2).to_bytes(2, "big") + (1).to_bytes(2, "big") +
                b"".join(w.to_bytes(2, "big") for w in palette) + bytes([7, 0]))
        self.assertEqual(pixbuf_env.pixbuf_rgb(load_in_pieces(data, 100)),
                         bytes([131, 0, 0, 255, 255, 255]))

    def test_cut_file_loads_with_its_zeros(self):
        # The bytes a cut file lacks are zeros: black for direct colour, index 0 (through the
        # palette's first entry) for a palettized picture, the rest of the palette black.
        for name, keep in [("bars.dg2", 6 + 2 * 320 * 100 + 3), ("gradient.dg2", 300),
                           ("gradient.dg2", 518 + 256 * 50), ("bars.dg2", 6)]:
            with self.subTest(name=name, keep=keep):
                data = sample(name)[:keep]
                self.assertSamePixels(load_in_pieces(data, 4096), LIBDG2.decode(data),
                                      "%s cut" % name)
        # The rows that are in, intact; from the cut on, black.
        rgb = pixbuf_env.pixbuf_rgb(load_in_pieces(sample("bars.dg2")[:6 + 2 * 320 * 100], 999))
        whole = LIBDG2.decode(sample("bars.dg2"))[2]
        self.assertEqual(rgb[:320 * 3 * 100], whole[:320 * 3 * 100])
        self.assertEqual(rgb[320 * 3 * 100:], bytes(320 * 3 * 124))
        rgb = pixbuf_env.pixbuf_rgb(load_in_pieces(sample("gradient.dg2")[:518 + 256 * 50], 999))
        entry0 = LIBDG2.decode(b"PP\x00\x01\x00\x01" + sample("gradient.dg2")[6:518] + b"\x00")[2]
        self.assertEqual(rgb[256 * 3 * 50:], entry0 * (256 * 142))

    def test_broken_files_fail_with_an_error(self):
        cases = [("unknown magic", b"XY\x00\x10\x00\x10" + bytes(512)),
                 ("lower-case magic", b"dc\x00\x02\x00\x02" + bytes(8)),
                 ("three bytes", b"DC\x00"),
                 ("empty file", b""),
                 ("no pixels", b"DC\x00\x00\x00\x05"),
                 ("no rows", b"PP\x00\x05\x00\x00" + bytes(512))]
        for what, data in cases:
            with self.subTest(what=what):
                path = os.path.join(SCRATCH, "broken.dg2")
                with open(path, "wb") as f:
                    f.write(data)
                with self.assertRaises(GLib.Error) as raised:
                    GdkPixbuf.Pixbuf.new_from_file(path)
                self.assertTrue(raised.exception.message, what)
                with self.assertRaises(GLib.Error):
                    load_in_pieces(data, 1)

    def test_huge_promises_are_refused_before_any_memory_is_taken(self):
        # Six bytes that promise 20,000 x 21,000 pixels: a pixbuf of 1.26 GB, which fits in an
        # address space of 2 GiB but not in the half of it that one load may take.
        if "ASAN_OPTIONS" in os.environ:
            self.skipTest("an address-space limit cannot hold a sanitizer build")
        # Complete (a sparse file of its full size), so that only the memory refuses it.
        path = os.path.join(SCRATCH, "huge.dg2")
        header = b"DC" + (20000).to_bytes(2, "big") + (21000).to_bytes(2, "big")
        with open(path, "wb") as f:
            f.write(header)
            f.truncate(6 + 2 * 20000 * 21000)
        child = """if True:
            import resource, sys
            resource.setrlimit(resource.RLIMIT_AS, (2 << 30, 2 << 30))
            import gi
            gi.require_version("GdkPixbuf", "2.0")
            from gi.repository import GdkPixbuf, GLib
            try:
                GdkPixbuf.Pixbuf.new_from_file(sys.argv[1])
                print("loaded")
            except GLib.Error as error:
                print(error.message)
            """
        result = subprocess.run([sys.executable, "-c", child, path], capture_output=True,
                                text=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("refused: needs 1,680,000,000 bytes of memory, more than half of the "
                      "2,147,483,648 at hand", result.stdout)


    def test_scaled_loads(self):
        path = os.path.join(ARGS.samples, "card.dg2")
        pixbuf = GdkPixbuf.Pixbuf.new_from_file_at_scale(path, 176, 176, True)
        self.assertEqual((pixbuf.get_width(), pixbuf.get_height()), (176, 30))

    def test_only_the_entry_points_are_exported(self):
        out = subprocess.run(["nm", "-D", "--defined-only", ARGS.module], check=True,
                             capture_output=True, text=True).stdout
        symbols = sorted(line.split()[-1] for line in out.splitlines() if line.strip())
        self.assertEqual(symbols, ["fill_info", "fill_vtable"])
        needed = subprocess.run(["readelf", "-d", ARGS.module], check=True, capture_output=True,
                                text=True).stdout
        self.assertIn("libdg2.so.1", needed)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    for option in ("libdg2", "module", "query-loaders", "system-moduledir", "mime-xml",
                   "samples"):
        parser.add_argument("--" + option, required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
