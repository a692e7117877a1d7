"""The loader modules through gdk-pixbuf itself (Python-GObject), with the private loader cache
and MIME database: pixels equal to libdg2's decode for every sample, loaded from a file (the
loader chosen by the content type, that is by the name: the split-row names decode in their
layout, other names plain, a file without a DG2 name not at all) and fed in small pieces; a cut
file with its zeros; junk headers refused at once at no cost; scaled loads that never hold the
picture at full size; broken files as errors; only the two entry points exported."""
import argparse
import os
import shutil
import subprocess
import sys
import textwrap
import unittest

import pixbuf_env

ARGS = None
LIBDG2 = None
SCRATCH = None


def setUpModule():
    global LIBDG2, SCRATCH, GdkPixbuf, GLib
    SCRATCH = pixbuf_env.scratch_directory("dg2-loader-test.")
    env = pixbuf_env.make_environment(SCRATCH, ARGS)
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


def load_in_pieces(data, piece, mime_type="image/x-dg2"):
    loader = GdkPixbuf.PixbufLoader.new_with_mime_type(mime_type)
    for start in range(0, len(data), piece):
        loader.write(data[start:start + piece])
    loader.close()
    return loader.get_pixbuf()


def run_child(code, *args):
    """Runs code in a fresh Python with gdk-pixbuf (the private cache); its stdout."""
    prelude = textwrap.dedent("""
        import resource, sys, time
        import gi
        gi.require_version("GdkPixbuf", "2.0")
        from gi.repository import GdkPixbuf, GLib
        def peak():
            return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
        """)
    result = subprocess.run([sys.executable, "-c", prelude + textwrap.dedent(code)] + list(args),
                            capture_output=True, text=True, timeout=120)
    if result.returncode != 0:
        raise AssertionError(result.stderr)
    return result.stdout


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
        # The split-row sample's name gives it the split-row type and its layout; under another
        # name it is plain direct colour.
        for name in self.SAMPLES:
            with self.subTest(name=name):
                pixbuf = GdkPixbuf.Pixbuf.new_from_file(os.path.join(ARGS.samples, name))
                self.assertSamePixels(pixbuf, LIBDG2.decode(sample(name), name), name)
        plain = os.path.join(SCRATCH, "plain-b00.dg2")
        shutil.copy(os.path.join(ARGS.samples, "b00.dg2"), plain)
        self.assertSamePixels(GdkPixbuf.Pixbuf.new_from_file(plain),
                              LIBDG2.decode(sample("b00.dg2")), plain)
        self.assertNotEqual(LIBDG2.decode(sample("b00.dg2"), "b00.dg2"),
                            LIBDG2.decode(sample("b00.dg2")))

    def test_the_name_decides(self):
        # Any letter case; the four split-row names exactly; no DG2 name, no DG2 picture.
        cases = [("UPPER.DG2", "bars.dg2", "dg2"), ("B36.Dg2", "b00.dg2", "dg2-split"),
                 ("b10.dg2", "b00.dg2", "dg2-split"), ("xb00.dg2", "b00.dg2", "dg2"),
                 ("b00.dg2.bak", "b00.dg2", None), ("picture-bars", "bars.dg2", None)]
        for name, source, expected in cases:
            with self.subTest(name=name):
                path = os.path.join(SCRATCH, name)
                shutil.copy(os.path.join(ARGS.samples, source), path)
                info = GdkPixbuf.Pixbuf.get_file_info(path)
                if expected is None:
                    self.assertIsNone(info[0])
                    with self.assertRaises(GLib.Error):
                        GdkPixbuf.Pixbuf.new_from_file(path)
                else:
                    self.assertEqual((info[0].get_name(), info[1], info[2]),
                                     (expected, sample(source)[3] | sample(source)[2] << 8,
                                      sample(source)[5] | sample(source)[4] << 8))

    def test_fed_in_small_pieces(self):
        # Pieces that split the header, the palette block and the rows at every place.
        cases = [("gradient.dg2", 1), ("bars.dg2", 2), ("gradient.dg2", 5), ("b00.dg2", 7),
                 ("card.dg2", 4093), ("bars.dg2", 1 << 20)]
        for name, piece in cases:
            with self.subTest(name=name, piece=piece):
                data = sample(name)
                self.assertSamePixels(load_in_pieces(data, piece), LIBDG2.decode(data),
                                      "%s in pieces of %d" % (name, piece))
        # The split-row type's loader: its rows un-split; a picture that is not 512 wide (or
        # palettized) has no split rows and stays as it is.
        for name, piece in [("b00.dg2", 3), ("b00.dg2", 1001), ("bars.dg2", 640)]:
            with self.subTest(name=name, piece=piece, split=True):
                data = sample(name)
                self.assertSamePixels(load_in_pieces(data, piece, "image/x-dg2-split"),
                                      LIBDG2.decode(data, "b00.dg2"),
                                      "%s as split rows in pieces of %d" % (name, piece))
        self.assertEqual(LIBDG2.decode(sample("bars.dg2"), "b00.dg2"),
                         LIBDG2.decode(sample("bars.dg2")))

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
        out = run_child("""
            resource.setrlimit(resource.RLIMIT_AS, (2 << 30, 2 << 30))
            try:
                GdkPixbuf.Pixbuf.new_from_file(sys.argv[1])
                print("loaded")
            except GLib.Error as error:
                print(error.message)
            """, path)
        self.assertIn("refused: needs 1,680,000,000 bytes of memory, more than half of the "
                      "2,147,483,648 at hand", out)

    def test_junk_headers_are_refused_at_once(self):
        # Headers whose picture fits in memory but whose file holds next to none of it: refused
        # with libdg2's line, fast, and the memory they promise never taken (a full-size pixbuf
        # of 8,000 x 8,000 would be 192 MB; a scaled one would be made only from the data).
        cases = [(8000, 8000, 0, 1000, "cut short: holds 6 of 128,000,006 bytes"),
                 (8000, 8000, 3 << 20, 512, "cut short: holds 3,145,734 of 128,000,006 bytes"),
                 (40959, 40959, 0, 0, "refused: ")]
        for width, height, extra, scale, words in cases:
            with self.subTest(width=width, extra=extra, scale=scale):
                path = os.path.join(SCRATCH, "junk.dg2")
                with open(path, "wb") as f:
                    f.write(b"DC" + width.to_bytes(2, "big") + height.to_bytes(2, "big"))
                    f.write(bytes(range(256)) * (extra // 256))
                out = run_child("""
                    before = peak()
                    started = time.monotonic()
                    try:
                        if int(sys.argv[2]):
                            GdkPixbuf.Pixbuf.new_from_file_at_scale(sys.argv[1], int(sys.argv[2]),
                                                                    int(sys.argv[2]), True)
                        else:
                            GdkPixbuf.Pixbuf.new_from_file(sys.argv[1])
                        print("loaded")
                    except GLib.Error as error:
                        print(error.message)
                    print(time.monotonic() - started, peak() - before)
                    """, path, str(scale))
                message, figures = out.strip().rsplit("\n", 1)
                seconds, grown = figures.split()
                self.assertIn(words, message)
                self.assertLess(float(seconds), 0.5)
                self.assertLess(int(grown), 16 << 20, "peak RSS grew by %s bytes" % grown)

    def test_scaled_loads_shrink_as_they_decode(self):
        path = os.path.join(ARGS.samples, "card.dg2")
        pixbuf = GdkPixbuf.Pixbuf.new_from_file_at_scale(path, 176, 176, True)
        self.assertEqual((pixbuf.get_width(), pixbuf.get_height()), (176, 30))
        # Each pixel the mean of its box of whole source pixels (card.dg2 is 704 x 120: 4 x 4
        # boxes), so equal to Pillow's box filter on libdg2's decode within rounding.
        from PIL import Image
        width, height, rgb = LIBDG2.decode(sample("card.dg2"))
        want = Image.frombytes("RGB", (width, height), rgb).resize((176, 30), Image.BOX)
        got = Image.frombytes("RGB", (176, 30), pixbuf_env.pixbuf_rgb(pixbuf))
        worst = max(max(abs(a - b) for a, b in zip(p, q))
                    for p, q in zip(got.getdata(), want.getdata()))
        self.assertLessEqual(worst, 1)
        # The split-row sample scaled keeps its layout.
        b00 = LIBDG2.decode(sample("b00.dg2"), "b00.dg2")
        want = Image.frombytes("RGB", b00[:2], b00[2]).resize((128, 128 * b00[1] // 512),
                                                               Image.BOX)
        pixbuf = GdkPixbuf.Pixbuf.new_from_file_at_scale(os.path.join(ARGS.samples, "b00.dg2"),
                                                         128, 128, True)
        got = Image.frombytes("RGB", want.size, pixbuf_env.pixbuf_rgb(pixbuf))
        self.assertLessEqual(max(max(abs(a - b) for a, b in zip(p, q))
                                 for p, q in zip(got.getdata(), want.getdata())), 1)
        # A complete picture of 8,192 x 8,192 (192 MB at full size) loaded into 128 x 128 from a
        # file (sparse: its pixels black) grows the process by no more than a few megabytes.
        big = os.path.join(SCRATCH, "big.dg2")
        with open(big, "wb") as f:
            f.write(b"DC\x20\x00\x20\x00")
            f.truncate(6 + 2 * 8192 * 8192)
        out = run_child("""
            before = peak()
            pixbuf = GdkPixbuf.Pixbuf.new_from_file_at_scale(sys.argv[1], 128, 128, True)
            print(pixbuf.get_width(), pixbuf.get_height(), peak() - before)
            """, big)
        width, height, grown = map(int, out.split())
        self.assertEqual((width, height), (128, 128))
        self.assertLess(grown, 24 << 20, "peak RSS grew by %d bytes" % grown)

    def test_progressive_updates_for_real_pictures(self):
        # Rows are shown as they come once the picture can no longer be refused: for a picture
        # of 32 MiB of pixel data, after half of it (the most a file may lack), well before the
        # end; small pictures from their first rows.
        for width, height, piece in [(4096, 4096, 1 << 20), (320, 224, 6 + 640 * 10)]:
            with self.subTest(width=width):
                data = (b"DC" + width.to_bytes(2, "big") + height.to_bytes(2, "big") +
                        bytes([0x12, 0x34]) * (width * height))
                loader = GdkPixbuf.PixbufLoader.new_with_mime_type("image/x-dg2")
                updated = []
                loader.connect("area-updated", lambda _l, x, y, w, h: updated.append(y + h))
                written = 0
                first = None
                for start in range(0, len(data), piece):
                    loader.write(data[start:start + piece])
                    written += len(data[start:start + piece])
                    if first is None and updated:
                        first = written
                loader.close()
                self.assertIsNotNone(first)
                self.assertLess(first, len(data) * 3 // 4)
                self.assertEqual(max(updated), height)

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
    pixbuf_env.add_options(parser)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
