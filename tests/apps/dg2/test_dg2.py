#!/usr/bin/python3
"""Whole runs of build/dg2, checked against independent readers: Pillow for PNG and BMP files,
dgpeek -c for the BMP bytes, dgpeek-vm's screen snapshots for the views, and DG2 bytes built here.

The paths come from the environment: DG2, DGPEEK, DGPEEK_VM (the programs) and SAMPLES (the
sample pictures). Each TestCase class is one CTest test.
"""
import io
import json
import os
import pty
import random
import resource
import select
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest

from PIL import Image

from terminal import read_terminal

DG2 = os.environ.get("DG2", "build/dg2")
DGPEEK = os.environ.get("DGPEEK", "build/dgpeek")
DGPEEK_VM = os.environ.get("DGPEEK_VM", "build/dgpeek-vm")
SAMPLES = os.environ.get("SAMPLES", "samples")
SAMPLE_NAMES = ["b00.dg2", "bars.dg2", "card.dg2", "gradient.dg2"]


# ---- DG2 files built here -------------------------------------------------------------------

def header(magic, width, height):
    return magic + width.to_bytes(2, "big") + height.to_bytes(2, "big")


def random_words(count, seed, top_bit=False):
    rng = random.Random(seed)
    out = bytearray()
    for _ in range(count):
        word = rng.randrange(0x8000) | (0x8000 if top_bit and rng.random() < 0.3 else 0)
        out += word.to_bytes(2, "big")
    return bytes(out)


def direct_file(width, height, seed=1):
    return header(b"DC", width, height) + random_words(width * height, seed)


def palettized_file(width, height, seed=1):
    rng = random.Random(seed)
    indices = bytes(rng.randrange(256) for _ in range(width * height))
    return header(b"PP", width, height) + random_words(256, seed + 1) + indices


def scale5(v):
    return v * 255 // 31


def rgb_of_word(word):
    return (scale5(word & 31), scale5(word >> 5 & 31), scale5(word >> 10 & 31))


def bmp_size(magic, width, height):
    if magic == b"PP":
        return 1078 + ((width + 3) & ~3) * height
    return 54 + ((3 * width + 3) & ~3) * height


# ---- Running things -------------------------------------------------------------------------

def run(args, cwd=None, env=None, preexec=None, stdin=subprocess.DEVNULL):
    full_env = dict(os.environ)
    full_env.pop("NO_COLOR", None)
    full_env.update(env or {})
    return subprocess.run([DG2] + args, cwd=cwd, env=full_env, stdin=stdin,
                          capture_output=True, text=True, preexec_fn=preexec, timeout=120)


def slurp(path):
    with open(path, "rb") as f:
        return f.read()


def pixels(path):
    """A picture file's pixels as RGB bytes, with its size and mode."""
    with Image.open(path) as image:
        image.load()
        return image.size, image.mode, image.convert("RGB").tobytes()


def tree(root):
    """Every file under root, by relative path, with its bytes."""
    out = {}
    for base, _, files in os.walk(root):
        for name in files:
            path = os.path.join(base, name)
            out[os.path.relpath(path, root)] = slurp(path)
    return out


class Scratch(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="dg2-test-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def write(self, name, data):
        path = self.path(name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def samples(self, names=SAMPLE_NAMES, into="in"):
        os.makedirs(self.path(into), exist_ok=True)
        for name in names:
            shutil.copy(os.path.join(SAMPLES, name), self.path(into, name))
        return [self.path(into, name) for name in names]

    def dgpeek_bmp(self, path):
        """What dgpeek -c writes for path."""
        out = self.path("dgpeek-out")
        os.makedirs(out, exist_ok=True)
        subprocess.run([DGPEEK, "-c", path, out], check=True, capture_output=True,
                       env={**os.environ, "DISPLAY": "", "WAYLAND_DISPLAY": ""})
        stem = os.path.splitext(os.path.basename(path))[0]
        return slurp(os.path.join(out, stem + ".bmp"))


# ---- info ----------------------------------------------------------------------------------

class Info(Scratch):
    def broken_files(self):
        short = direct_file(40, 30)[:1000]
        return {
            "short.dg2": short,
            "magic.dg2": b"XY" + direct_file(4, 4)[2:],
            "tiny.dg2": b"DC\x00",
            "huge.dg2": header(b"DC", 65535, 65535),
        }

    def test_text_line_for_each_layout_and_broken_files(self):
        paths = self.samples()
        for name, data in self.broken_files().items():
            paths.append(self.write(name, data))
        missing = self.path("absent.dg2")
        result = run(["info"] + paths + [missing])
        self.assertEqual(result.returncode, 1, result.stderr)
        lines = result.stdout.splitlines()
        short_full = 6 + 2 * 40 * 30
        expected = [
            f"{paths[0]}: split-row, 512 x 96, 98310 bytes, 0 missing, BMP: yes",
            f"{paths[1]}: direct, 320 x 224, 143366 bytes, 0 missing, BMP: yes",
            f"{paths[2]}: direct, 704 x 120, 168966 bytes, 0 missing, BMP: yes",
            f"{paths[3]}: palettized, 256 x 192, 49670 bytes, 0 missing, BMP: yes",
            f"{paths[4]}: direct, 40 x 30, 1000 bytes, {short_full - 1000} missing, BMP: yes; "
            f"lacks 1,406 of 2,406 bytes; they come out black",
        ]
        self.assertEqual(lines[:5], expected)
        self.assertRegex(lines[5], rf"^{paths[5]}: unknown \(.+\), {6 + 2 * 16} bytes, BMP: no$")
        self.assertRegex(lines[6], rf"^{paths[6]}: unknown \(.+\), 3 bytes, BMP: no$")
        huge_missing = 6 + 2 * 65535 * 65535 - 6
        self.assertEqual(lines[7], f"{paths[7]}: direct, 65535 x 65535, 6 bytes, "
                                   f"{huge_missing} missing, BMP: no (it would pass 2 GiB); "
                                   f"cut short: holds 6 of 8,589,672,456 bytes")
        self.assertEqual(len(lines), 8)
        self.assertIn(missing, result.stderr)
        self.assertIn("error", result.stderr)

    def test_all_good_files_give_status_0(self):
        result = run(["info"] + self.samples())
        self.assertEqual((result.returncode, result.stderr), (0, ""))

    def test_json_objects_match_the_headers(self):
        paths = self.samples()
        broken = self.broken_files()
        for name, data in broken.items():
            paths.append(self.write(name, data))
        missing = self.path("absent.dg2")
        result = run(["info", "--json"] + paths + [missing])
        self.assertEqual(result.returncode, 1)
        entries = json.loads(result.stdout)
        self.assertEqual(len(entries), len(paths) + 1)
        layouts = ["split", "direct", "direct", "palettized", "direct", "unknown", "unknown",
                   "direct"]
        for path, entry, layout in zip(paths, entries, layouts):
            data = slurp(path)
            self.assertEqual(entry["file"], path)
            self.assertEqual(entry["layout"], layout)
            self.assertEqual(entry["bytes"], len(data))
            if layout == "unknown":
                self.assertFalse(entry["bmp"])
                self.assertIn("error", entry)
                continue
            width, height = data[2] << 8 | data[3], data[4] << 8 | data[5]
            full = 518 + width * height if data[:2] == b"PP" else 6 + 2 * width * height
            self.assertEqual((entry["width"], entry["height"]), (width, height))
            self.assertEqual(entry["missing"], max(0, full - len(data)))
            self.assertEqual(entry["bmp"], bmp_size(data[:2], width, height) <= 2**31 - 1)
            # A file that lacks bytes has the words the converters say of it: a note, or the
            # error of a file cut short.
            words = {"short.dg2": ("note", "lacks 1,406 of 2,406 bytes; they come out black"),
                     "huge.dg2": ("error", "cut short: holds 6 of 8,589,672,456 bytes")}
            extra = words.get(os.path.basename(path))
            if extra:
                self.assertEqual(entry[extra[0]], extra[1])
            self.assertEqual(set(entry), {"file", "layout", "width", "height", "bytes",
                                          "missing", "bmp"} | ({extra[0]} if extra else set()))
        self.assertEqual(entries[-1]["file"], missing)
        self.assertIn("error", entries[-1])

    def test_json_keeps_names_that_are_not_utf8(self):
        name = os.fsencode(self.dir) + b"/caf\xe9.dg2"
        with open(name, "wb") as f:
            f.write(direct_file(2, 2))
        result = subprocess.run([os.fsencode(DG2), b"info", b"--json", name],
                                capture_output=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        entries = json.loads(result.stdout.decode("utf-8"))
        self.assertTrue(entries[0]["file"].endswith("caf\ufffd.dg2"))
        self.assertEqual(entries[0]["width"], 2)


# ---- convert: pixels and bytes ----------------------------------------------------------------

class ConvertPixels(Scratch):
    def inputs(self):
        paths = self.samples()
        paths.append(self.write("in/short.dg2", direct_file(33, 17, seed=5)[:700]))
        paths.append(self.write("in/shortpp.dg2", palettized_file(31, 9, seed=6)[:600]))
        return paths

    def test_png_pixels_equal_dgpeek_bmp_pixels(self):
        paths = self.inputs()
        result = run(["convert", "-q", "-o", self.path("png"), *paths])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, "")
        for path in paths:
            stem = os.path.splitext(os.path.basename(path))[0]
            bmp = self.path(stem + ".bmp")
            with open(bmp, "wb") as f:
                f.write(self.dgpeek_bmp(path))
            png = self.path("png", stem + ".png")
            size, mode, rgb = pixels(png)
            bsize, bmode, brgb = pixels(bmp)
            self.assertEqual(size, bsize, stem)
            self.assertEqual(mode, bmode, stem)  # P for palettized pictures, RGB for the rest
            self.assertTrue(rgb == brgb, stem)
            if mode == "P":
                with Image.open(png) as image, Image.open(bmp) as reference:
                    self.assertEqual(image.getpalette(), reference.getpalette())
                    self.assertEqual(image.tobytes(), reference.tobytes())

    def test_bmp_identical_to_dgpeek(self):
        paths = self.inputs()
        paths.append(self.write("in/empty.dg2", header(b"DC", 0, 7)))
        result = run(["convert", "--format", "bmp", "-o", self.path("bmp"), *paths])
        self.assertEqual(result.returncode, 0, result.stderr)
        for path in paths:
            stem = os.path.splitext(os.path.basename(path))[0]
            produced = slurp(self.path("bmp", stem + ".bmp"))
            self.assertTrue(produced == self.dgpeek_bmp(path), stem)

    def test_lines_name_each_output_and_short_files_warn(self):
        paths = self.inputs()
        result = run(["convert", "-j", "3", "-o", self.path("png"), *paths])
        self.assertEqual(result.returncode, 0)
        expected = [f"{p} -> {self.path('png', os.path.splitext(os.path.basename(p))[0])}.png"
                    for p in paths]
        self.assertEqual(result.stdout.splitlines(), expected)
        warnings = result.stderr.splitlines()
        self.assertEqual(len(warnings), 2)
        self.assertIn(paths[4], warnings[0])
        self.assertIn(f"lacks {6 + 2 * 33 * 17 - 700} of {6 + 2 * 33 * 17:,} bytes; they come out "
                      f"black", warnings[0])
        self.assertIn(paths[5], warnings[1])

    def test_junk_headers_are_refused_at_once_unless_asked(self):
        # Six bytes that promise 65,535 x 65,535 pixels, and 5,000 x 5,000: each lacks more than
        # half of its pixel data and more than 16 MiB. The other files still convert.
        huge = self.write("in/huge.dg2", header(b"DC", 65535, 65535))
        junk = self.write("in/junk.dg2", header(b"PP", 5000, 5000) + b"\x12" * 700)
        fine = self.write("in/fine.dg2", direct_file(30, 20))
        for fmt in ("bmp", "png"):
            result = run(["convert", "--format", fmt, "-o", self.path(fmt), huge, junk, fine])
            self.assertEqual(result.returncode, 1, result.stderr)
            self.assertEqual(result.stderr.splitlines(), [
                f"{huge}: error: cut short: holds 6 of 8,589,672,456 bytes",
                f"{junk}: error: cut short: holds 706 of 25,000,518 bytes"])
            self.assertEqual(os.listdir(self.path(fmt)), ["fine." + fmt])
        # Asked for, the file converts with its missing rows black, as dgpeek -c shows it; the
        # picture too large for a BMP file is still refused for BMP.
        result = run(["convert", "--cut", "--format", "bmp", "-o", self.path("cut"), huge, junk])
        self.assertEqual(result.returncode, 1, result.stderr)
        lines = result.stderr.splitlines()
        self.assertEqual(len(lines), 2, result.stderr)
        self.assertEqual(lines[0], f"{huge}: error: its BMP file would pass 2 GiB "
                                   f"(2,147,483,647 bytes)")
        self.assertEqual(lines[1],
                         f"{junk}: warning: lacks 24,999,812 of 25,000,518 bytes; they come out "
                         f"black")
        self.assertTrue(slurp(self.path("cut", "junk.bmp")) == self.dgpeek_bmp(junk))

    def test_rows_stream_memory_grows_with_the_width_only(self):
        # 6,000 x 4,000 pixels promised by six bytes: 72 MB of RGB held whole; row by row a
        # few megabytes. The child's own peak is measured in a process of its own.
        huge = self.write("wide.dg2", header(b"DC", 6000, 4000))
        out = self.path("wide.png")
        probe = ("import resource, subprocess, sys\n"
                 "status = subprocess.run(sys.argv[1:]).returncode\n"
                 "print(status, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n")
        result = subprocess.run(["/usr/bin/python3", "-c", probe, DG2, "convert", "--cut", "-q",
                                 "-j", "1", "-o", self.dir, huge],
                                capture_output=True, text=True, timeout=120)
        status, peak_kb = map(int, result.stdout.split())
        self.assertEqual(status, 0, result.stderr)
        self.assertLess(peak_kb, 40 * 1024)
        (w, h), _, rgb = pixels(out)
        self.assertEqual((w, h), (6000, 4000))
        self.assertEqual(rgb.count(0), len(rgb))

    def test_empty_picture_cannot_be_png(self):
        path = self.write("empty.dg2", header(b"DC", 0, 7))
        result = run(["convert", path])
        self.assertEqual(result.returncode, 1)
        self.assertIn("0 x 7", result.stderr)
        self.assertFalse(os.path.exists(self.path("empty.png")))

    def test_level_changes_size_not_pixels(self):
        path = self.samples(["bars.dg2"])[0]
        for level in ("0", "9"):
            result = run(["convert", "--level", level, "-o", self.path(level), path])
            self.assertEqual(result.returncode, 0, result.stderr)
        fast, small = self.path("0", "bars.png"), self.path("9", "bars.png")
        self.assertGreater(os.path.getsize(fast), 3 * 320 * 224)
        self.assertLess(os.path.getsize(small), os.path.getsize(fast))
        self.assertEqual(pixels(fast), pixels(small))


class Views(Scratch):
    """The views against the virtual machine's screen at the first wait of a run."""

    def snapshot(self, path, machine):
        snap = self.path("snap-" + machine + "-" + os.path.basename(path))
        out = self.path("vm-out")
        os.makedirs(out, exist_ok=True)
        subprocess.run([DGPEEK_VM, "--machine", machine, "--snapshot", snap, "--keys", "x", "--",
                        path, out], check=True, capture_output=True)
        raw = os.path.join(snap, "wait-001.raw")
        indices = slurp(raw) if os.path.exists(raw) else None
        return pixels(os.path.join(snap, "wait-001.png"))[2], indices

    def check(self, view, machine):
        paths = self.samples()
        for screen in (["--screen"], []):
            out = self.path(view + "".join(screen))
            result = run(["convert", "--view", view, *screen, "-o", out, *paths])
            self.assertEqual(result.returncode, 0, result.stderr)
        for path in paths:
            stem = os.path.splitext(os.path.basename(path))[0]
            rgb, indices = self.snapshot(path, machine)
            screen_png = self.path(view + "--screen", stem + ".png")
            size, mode, got = pixels(screen_png)
            self.assertEqual(size, (640, 480))
            self.assertTrue(got == rgb, f"{view} {stem}: screen differs from the snapshot")
            if indices is not None:
                with Image.open(screen_png) as image:
                    self.assertEqual(image.mode, "P")
                    self.assertTrue(image.tobytes() == indices, f"{view} {stem}: indices")
            # The picture alone is the screen's part that the picture covers.
            data = slurp(path)
            width, height = data[2] << 8 | data[3], data[4] << 8 | data[5]
            left, top = max(0, 320 - width // 2), max(0, 224 - height // 2)
            with Image.open(screen_png) as image:
                alone = self.path(view, stem + ".png")
                with Image.open(alone) as picture:
                    w, h = picture.size
                    self.assertEqual((w, h), (min(width, 640), min(height, 480 - top)))
                    crop = image.convert("RGB").crop((left, top, left + w, top + h))
                    self.assertTrue(picture.convert("RGB").tobytes() == crop.tobytes(), stem)

    def test_pc9821(self):
        self.check("pc9821", "pc9821")

    def test_board(self):
        self.check("board", "pc98-board")

    def test_view_as_bmp_shows_the_same_pixels(self):
        paths = self.samples(["bars.dg2", "gradient.dg2"])
        for fmt in ("png", "bmp"):
            result = run(["convert", "--view", "board", "--screen", "--format", fmt,
                          "-o", self.path(fmt), *paths])
            self.assertEqual(result.returncode, 0, result.stderr)
        for stem in ("bars", "gradient"):
            self.assertEqual(pixels(self.path("png", stem + ".png"))[2],
                             pixels(self.path("bmp", stem + ".bmp"))[2])


# ---- encode -------------------------------------------------------------------------------------

class Encode(Scratch):
    def round_trip(self, name, data, fmt):
        source = self.write(os.path.join(fmt, name), data)
        result = run(["convert", "--format", fmt, source])
        self.assertEqual(result.returncode, 0, result.stderr)
        picture = os.path.splitext(source)[0] + "." + fmt
        back = self.path(fmt, "back", name)
        os.makedirs(os.path.dirname(back), exist_ok=True)
        result = run(["encode", picture, "-o", back])
        self.assertEqual(result.returncode, 0, result.stderr)
        return slurp(back)

    def test_round_trips_give_the_original_bytes(self):
        cases = {name: slurp(os.path.join(SAMPLES, name)) for name in SAMPLE_NAMES}
        cases["B36.dg2"] = header(b"DC", 512, 3) + random_words(512 * 3, 9)
        cases["wide.dg2"] = direct_file(700, 5, seed=3)
        cases["odd.dg2"] = palettized_file(13, 7, seed=4)
        for fmt in ("png", "bmp"):
            for name, data in cases.items():
                self.assertTrue(self.round_trip(name, data, fmt) == data, f"{fmt} {name}")

    def test_split_row_layout_follows_the_output_name(self):
        source = self.write("b10.dg2", header(b"DC", 512, 2) + random_words(1024, 11))
        self.assertEqual(run(["convert", source]).returncode, 0)
        png = self.path("b10.png")
        run(["encode", png, "-o", self.path("plain.dg2")])
        run(["encode", png, "-o", self.path("B10.DG2")])
        plain = slurp(self.path("plain.dg2"))
        split = slurp(self.path("B10.DG2"))
        self.assertEqual(split, slurp(source))
        self.assertNotEqual(plain, split)
        # The same pixels either way, as each name reads them.
        self.assertEqual(run(["convert", "-o", self.path("a"), self.path("plain.dg2")]).returncode, 0)
        self.assertEqual(pixels(self.path("a", "plain.png")), pixels(png))

    def encode_picture(self, image, *args, suffix=".png"):
        path = self.path("picture" + suffix)
        image.save(path)
        out = self.path("out.dg2")
        if os.path.exists(out):
            os.remove(out)
        return run(["encode", *args, path, "-o", out]), out

    def test_layouts_chosen_and_forced(self):
        rgb = Image.new("RGB", (4, 3), (10, 200, 30))
        rgb.putpixel((1, 1), (255, 0, 0))
        indexed = rgb.convert("P")
        grey = Image.new("L", (5, 2), 90)
        for image, args, magic in [(rgb, [], b"DC"), (indexed, [], b"PP"), (grey, [], b"DC"),
                                   (rgb, ["--layout", "palettized"], b"PP"),
                                   (indexed, ["--layout", "direct"], b"DC")]:
            result, out = self.encode_picture(image, *args)
            self.assertEqual(result.returncode, 0, result.stderr)
            data = slurp(out)
            self.assertEqual(data[:2], magic, (image.mode, args))
            self.assertEqual(data[2:6], header(b"", *image.size))
            result = run(["convert", "-o", self.path("check"), out])
            self.assertEqual(result.returncode, 0, result.stderr)
            # 8-bit values come back as the nearest the 5-bit words hold.
            got = pixels(self.path("check", "out.png"))[2]
            want = image.convert("RGB").tobytes()
            self.assertTrue(all(abs(a - b) <= 4 for a, b in zip(got, want)))

    def test_refusals(self):
        # 300 colours that stay apart as 5-bit colour words.
        many = Image.new("RGB", (300, 1))
        for x in range(300):
            many.putpixel((x, 0), (x % 32 * 8, x // 32 * 8, 7))
        result, out = self.encode_picture(many, "--layout", "palettized")
        self.assertEqual(result.returncode, 1)
        self.assertIn("256 colours", result.stderr)
        self.assertFalse(os.path.exists(out))

        result, out = self.encode_picture(Image.new("L", (65536, 1)))
        self.assertEqual(result.returncode, 1)
        self.assertIn("65536 x 1", result.stderr)
        self.assertIn("65535", result.stderr)

        seen = Image.new("RGBA", (3, 2), (200, 100, 50, 255))
        seen.putpixel((2, 1), (200, 100, 50, 128))
        result, out = self.encode_picture(seen)
        self.assertEqual(result.returncode, 1)
        self.assertIn("transparent", result.stderr)
        self.assertIn("--flatten", result.stderr)
        self.assertFalse(os.path.exists(out))

        not_picture = self.write("text.png", b"hello, this is not a picture")
        result = run(["encode", not_picture, "-o", self.path("x.dg2")])
        self.assertEqual(result.returncode, 1)
        self.assertIn("neither a PNG nor a BMP", result.stderr)

        truncated = io.BytesIO()
        Image.new("RGB", (50, 50), (1, 2, 3)).save(truncated, "PNG")
        cut = self.write("cut.png", truncated.getvalue()[:-30])
        result = run(["encode", cut, "-o", self.path("x.dg2")])
        self.assertEqual(result.returncode, 1)
        self.assertFalse(os.path.exists(self.path("x.dg2")))

    def test_flatten_composes_on_black(self):
        image = Image.new("RGBA", (2, 1), (255, 131, 0, 255))
        image.putpixel((1, 0), (255, 255, 255, 0))
        result, out = self.encode_picture(image, "--flatten")
        self.assertEqual(result.returncode, 0, result.stderr)
        run(["convert", "-o", self.path("check"), out])
        got = pixels(self.path("check", "out.png"))[2]
        self.assertEqual(got, bytes([scale5(31), scale5(16), 0, 0, 0, 0]))
        # A palette picture whose transparent entry is in use.
        p = Image.new("P", (2, 1))
        p.putpalette([255, 255, 255, 0, 0, 255] + [0] * 762)
        p.putpixel((1, 0), 1)
        p.info["transparency"] = 0
        result, _ = self.encode_picture(p)
        self.assertEqual(result.returncode, 1)
        self.assertIn("transparent", result.stderr)
        result, out = self.encode_picture(p, "--flatten")
        self.assertEqual(result.returncode, 0, result.stderr)
        run(["convert", "-o", self.path("check"), out])
        self.assertEqual(pixels(self.path("check", "out.png"))[2], bytes([0, 0, 0, 0, 0, 255]))

    def test_bmp_forms_in(self):
        rng = random.Random(3)
        rgb = Image.frombytes("RGB", (7, 5), bytes(rng.randrange(256) for _ in range(105)))
        # A top-down 4-bit file of 3 x 2 pixels with a 3-entry palette, made by hand.
        palette = bytes([0, 0, 255, 0, 255, 0, 0, 0, 0, 255, 0, 0])
        rows = bytes([0x01, 0x20, 0, 0, 0x21, 0x00, 0, 0])
        offset = 14 + 40 + len(palette)
        four = (b"BM" + (offset + len(rows)).to_bytes(4, "little") + bytes(4)
                + offset.to_bytes(4, "little") + (40).to_bytes(4, "little")
                + (3).to_bytes(4, "little") + (-2).to_bytes(4, "little", signed=True)
                + (1).to_bytes(2, "little") + (4).to_bytes(2, "little") + bytes(4)
                + len(rows).to_bytes(4, "little") + bytes(8) + (3).to_bytes(4, "little")
                + bytes(4) + palette + rows)
        for image, mode, magic in [(rgb, "RGB", b"DC"), (rgb.quantize(16), "P", b"PP"),
                                   (rgb.convert("1"), "1", b"PP"), (rgb.convert("L"), "L", b"PP"),
                                   (rgb.convert("RGBA"), "RGBA", b"DC"), (four, "4", b"PP")]:
            path = self.path(f"in-{mode}.bmp")
            if mode == "4":
                self.write(path, image)
            else:
                image.save(path)
            out = self.path(f"out-{mode}.dg2")
            result = run(["encode", path, "-o", out])
            self.assertEqual(result.returncode, 0, (mode, result.stderr))
            self.assertEqual(slurp(out)[:2], magic, mode)
            run(["convert", "-o", self.path("check"), out])
            got = pixels(self.path("check", f"out-{mode}.png"))[2]
            want = pixels(path)[2]
            self.assertEqual(len(got), len(want), mode)
            self.assertTrue(all(abs(a - b) <= 4 for a, b in zip(got, want)), mode)
        # The hand-made file: red, blue, green / green, blue, red.
        self.assertEqual(pixels(self.path("check", "out-4.png"))[2],
                         bytes([255, 0, 0, 0, 0, 255, 0, 255, 0, 0, 255, 0, 0, 0, 255, 255, 0, 0]))


# ---- batches ------------------------------------------------------------------------------------

class Batch(Scratch):
    def make_tree(self):
        rng = random.Random(7)
        names = []
        for i in range(36):
            sub = ["", "a", "a/deep", "b"][i % 4]
            ext = [".dg2", ".DG2", ".Dg2"][i % 3]
            name = os.path.join("tree", sub, f"pic{i:02d}{ext}")
            if i % 5 == 0:
                data = palettized_file(rng.randrange(1, 90), rng.randrange(1, 60), seed=i)
            else:
                data = direct_file(rng.randrange(1, 90), rng.randrange(1, 60), seed=i)
            self.write(name, data)
            names.append(name)
        self.write("tree/readme.txt", b"not a picture")
        self.write("tree/a/notes.dg2.txt", b"not a picture either")
        return names

    def test_directories_recursion_and_relative_paths(self):
        names = self.make_tree()
        result = run(["convert", "-r", "-o", self.path("out"), self.path("tree")])
        self.assertEqual(result.returncode, 0, result.stderr)
        expected = sorted(os.path.splitext(os.path.relpath(self.path(n), self.path("tree")))[0]
                          + ".png" for n in names)
        self.assertEqual(sorted(tree(self.path("out"))), expected)
        # Without -r only the directory's own files; without -o beside each input.
        flat = run(["convert", self.path("tree")])
        self.assertEqual(flat.returncode, 0, flat.stderr)
        beside = [n for n in tree(self.path("tree")) if n.endswith(".png")]
        self.assertEqual(sorted(beside), sorted(e for e in expected if "/" not in e))

    def test_jobs_give_the_same_outputs_and_lines(self):
        self.make_tree()
        outputs = {}
        for fmt in ("png", "bmp"):
            for jobs in ("1", "8"):
                out = self.path(f"out-{fmt}-{jobs}")
                result = run(["convert", "-r", "--format", fmt, "-j", jobs, "-o", out,
                              self.path("tree")])
                self.assertEqual(result.returncode, 0, result.stderr)
                outputs[fmt, jobs] = (tree(out), result.stdout.replace(out, "OUT"))
            self.assertEqual(len(outputs[fmt, "1"][0]), 36)
            self.assertTrue(outputs[fmt, "1"] == outputs[fmt, "8"], fmt)
        lines = outputs["png", "1"][1].splitlines()
        inputs = [line.split(" -> ")[0] for line in lines]
        self.assertEqual(inputs[0], os.path.join(self.path("tree"), "a", "deep", "pic02.Dg2"))
        self.assertEqual(len(inputs), 36)

    def test_failed_file_mid_batch(self):
        first = self.write("in/first.dg2", direct_file(20, 20, seed=1))
        big = self.write("in/big.dg2", direct_file(400, 300, seed=2))
        bad = self.write("in/bad.dg2", b"BM" + bytes(100))
        blocked = self.write("in/blocked.dg2", direct_file(8, 8, seed=3))
        last = self.write("in/last.dg2", direct_file(20, 20, seed=4))
        os.makedirs(self.path("out", "blocked.bmp"))  # the output's name is taken by a directory

        def limit():
            # Files may not pass 100,000 bytes: the big picture's BMP fails in mid-write.
            resource.setrlimit(resource.RLIMIT_FSIZE, (100000, 100000))
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)

        for jobs in ("1", "4"):
            for name in ("first.bmp", "last.bmp"):
                if os.path.exists(self.path("out", name)):
                    os.remove(self.path("out", name))
            result = run(["convert", "--format", "bmp", "-j", jobs, "-o", self.path("out"),
                          first, big, bad, blocked, last], preexec=limit)
            self.assertEqual(result.returncode, 1)
            self.assertEqual(result.stdout.splitlines(),
                             [f"{first} -> {self.path('out', 'first.bmp')}",
                              f"{last} -> {self.path('out', 'last.bmp')}"])
            errors = result.stderr.splitlines()
            self.assertEqual(len(errors), 3, result.stderr)
            self.assertTrue(errors[0].startswith(big + ": error: "), errors[0])
            self.assertIn("too large", errors[0].lower())
            self.assertTrue(errors[1].startswith(bad + ": error: "))
            self.assertTrue(errors[2].startswith(blocked + ": error: "))
            # Nothing half-written, no temporary file left.
            self.assertEqual(sorted(os.listdir(self.path("out"))),
                             ["blocked.bmp", "first.bmp", "last.bmp"])
            self.assertEqual(os.listdir(self.path("out", "blocked.bmp")), [])
            self.assertEqual(slurp(self.path("out", "first.bmp")),
                             self.dgpeek_bmp(first))

    def test_outputs_replace_old_files_whole_and_keep_the_umask(self):
        path = self.write("in/p.dg2", direct_file(9, 9))
        os.makedirs(self.path("out"))
        self.write("out/p.png", b"old contents that are longer than nothing at all" * 100)
        result = run(["convert", "-o", self.path("out"), path],
                     preexec=lambda: os.umask(0o027))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(pixels(self.path("out", "p.png"))[0], (9, 9))
        self.assertEqual(os.stat(self.path("out", "p.png")).st_mode & 0o777, 0o640)

    def test_planning_errors_in_their_place(self):
        a = self.write("x/a.dg2", direct_file(3, 3))
        b = self.write("y/a.dg2", direct_file(4, 4))
        empty = self.path("empty")
        os.makedirs(empty)
        masked = self.write("z/pic.png", direct_file(2, 2))  # a DG2 file named like its output
        result = run(["convert", "-o", self.path("out"), a, self.path("nothing.dg2"), b, empty,
                      a, masked])
        self.assertEqual(result.returncode, 1)
        errors = result.stderr.splitlines()
        self.assertEqual(len(errors), 3, result.stderr)
        self.assertTrue(errors[0].startswith(self.path("nothing.dg2") + ": error: "))
        self.assertTrue(errors[1].startswith(b + ": error: "))
        self.assertIn(self.path("out", "a.png") + " is also that of an earlier file", errors[1])
        self.assertTrue(errors[2].startswith(empty + ": error: "))
        self.assertIn("-r", errors[2])
        self.assertEqual(result.stdout.splitlines(),
                         [f"{a} -> {self.path('out', 'a.png')}",
                          f"{masked} -> {self.path('out', 'pic.png')}"])
        self.assertIn("replace the file it is made from", run(["convert", masked]).stderr)
        self.assertEqual(slurp(masked), direct_file(2, 2))
        self.assertEqual(pixels(self.path("out", "a.png"))[0], (3, 3))


# ---- the terminal: progress bar and colour ---------------------------------------------------------

class Terminal(Scratch):
    """The bar shows from the first file on with DG2_PROGRESS_AT_ONCE (a test switch), so each
    verdict waits on what the batch has done, never on time passing: the second input is a pipe
    fed only once the first file is through (its line printed, its output made, or the bar up)."""

    def slow_batch(self, args, stderr_tty, first_done):
        """A batch of a quick file and a pipe; first_done(out_so_far, err_so_far) tells when the
        pipe may deliver its picture. Returns the status and everything printed."""
        quick = self.write("quick.dg2", direct_file(16, 16))
        fifo = self.path("slow.dg2")
        os.mkfifo(fifo)
        env = {k: v for k, v in os.environ.items() if k != "NO_COLOR"}
        env["DG2_PROGRESS_AT_ONCE"] = "1"
        master = slave = None
        if stderr_tty:
            master, slave = pty.openpty()
        process = subprocess.Popen([DG2, "convert", *args, quick, fifo], stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE,
                                   stderr=slave if stderr_tty else subprocess.PIPE, env=env)
        if slave is not None:
            os.close(slave)
        err_fd = master if stderr_tty else process.stderr.fileno()
        out_fd = process.stdout.fileno()
        out, err = b"", b""
        fed = False
        open_fds = {out_fd, err_fd}
        deadline = time.monotonic() + 60
        while open_fds:
            if not fed and first_done(out, err):
                with open(fifo, "wb") as f:
                    f.write(direct_file(16, 16, seed=2))
                fed = True
            self.assertLess(time.monotonic(), deadline, (out, err))
            ready, _, _ = select.select(list(open_fds), [], [], 0.1)
            for fd in ready:
                try:
                    chunk = os.read(fd, 4096)
                except OSError:  # EIO once a terminal's other side is gone
                    chunk = b""
                if not chunk:
                    open_fds.discard(fd)
                elif fd == out_fd:
                    out += chunk
                else:
                    err += chunk
        if master is not None:
            os.close(master)
        self.assertTrue(fed)
        return process.wait(timeout=30), out.decode(), err.decode()

    def test_progress_bar_on_a_terminal(self):
        status, out, err = self.slow_batch(["-o", self.path("out")], stderr_tty=True,
                                           first_done=lambda out, err: b"1/2 files" in err)
        self.assertEqual(status, 0, err)
        self.assertIn("1/2 files", err)
        self.assertIn("MB/s", err)
        self.assertIn("left", err)
        self.assertTrue(err.endswith("\r\x1b[K"), repr(err[-40:]))
        self.assertEqual(len(out.splitlines()), 2)

    def test_no_progress_bar_without_a_terminal_or_with_q(self):
        # Fed once the first file's line is out: by then a bar would have been drawn.
        status, out, err = self.slow_batch(["-o", self.path("out")], stderr_tty=False,
                                           first_done=lambda out, err: b"quick.dg2 ->" in out)
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(len(out.splitlines()), 2)
        shutil.rmtree(self.path("out"))
        os.remove(self.path("slow.dg2"))
        made = self.path("out", "quick.png")
        status, out, err = self.slow_batch(["-q", "-o", self.path("out")], stderr_tty=True,
                                           first_done=lambda out, err: os.path.exists(made))
        self.assertEqual((status, out, err), (0, "", ""))

    def test_colour_only_on_a_terminal_without_no_color(self):
        bad = self.write("bad.dg2", b"nothing")
        for env, coloured in [({}, True), ({"NO_COLOR": "1"}, False), ({"NO_COLOR": ""}, True)]:
            master, slave = pty.openpty()
            process = subprocess.Popen([DG2, "convert", bad], stderr=slave,
                                       stdout=subprocess.DEVNULL,
                                       env={**{k: v for k, v in os.environ.items()
                                               if k != "NO_COLOR"}, **env})
            os.close(slave)
            err = read_terminal(master)
            self.assertEqual(process.wait(timeout=30), 1)
            self.assertEqual(b"\x1b[" in err, coloured, (env, err))
            self.assertIn(b"bad.dg2", err)
        piped = run(["convert", bad])
        self.assertNotIn("\x1b", piped.stderr)


# ---- thumbnails ---------------------------------------------------------------------------------

class Thumbnail(Scratch):
    def test_fits_the_box_and_averages(self):
        path = self.write("p.dg2", direct_file(64, 40, seed=8))
        result = run(["thumbnail", "-s", "16", path, self.path("t.png")])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(run(["convert", "-o", self.path("full"), path]).returncode, 0)
        (w, h), mode, small = pixels(self.path("t.png"))
        self.assertEqual(((w, h), mode), ((16, 10), "RGB"))
        _, _, big = pixels(self.path("full", "p.png"))
        # Each pixel: the rounded mean of the 4 x 4 block it covers.
        for y in range(h):
            for x in range(w):
                for c in range(3):
                    block = [big[((4 * y + j) * 64 + 4 * x + i) * 3 + c]
                             for j in range(4) for i in range(4)]
                    self.assertEqual(small[(y * w + x) * 3 + c], (sum(block) + 8) // 16)

    def test_sizes(self):
        cases = {"b00.dg2": (128, 24), "card.dg2": (128, 22), "gradient.dg2": (128, 96)}
        for name, size in cases.items():
            out = self.path(name + ".png")
            result = run(["thumbnail", os.path.join(SAMPLES, name), out])
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(pixels(out)[0], size, name)
        # Never enlarged: the picture as it is.
        out = self.path("big.png")
        self.assertEqual(run(["thumbnail", "-s", "1024", os.path.join(SAMPLES, "bars.dg2"),
                              out]).returncode, 0)
        self.assertEqual(run(["convert", "-o", self.path("c"),
                              os.path.join(SAMPLES, "bars.dg2")]).returncode, 0)
        self.assertEqual(pixels(out), pixels(self.path("c", "bars.png")))
        # The split-row layout follows the input's name here too.
        self.assertEqual(run(["thumbnail", "-s", "512", os.path.join(SAMPLES, "b00.dg2"),
                              self.path("b.png")]).returncode, 0)
        run(["convert", "-o", self.path("c"), os.path.join(SAMPLES, "b00.dg2")])
        self.assertEqual(pixels(self.path("b.png")), pixels(self.path("c", "b00.png")))

    def test_failures(self):
        bad = self.write("bad.dg2", b"XYZ")
        result = run(["thumbnail", bad, self.path("t.png")])
        self.assertEqual(result.returncode, 1)
        self.assertFalse(os.path.exists(self.path("t.png")))
        result = run(["thumbnail", os.path.join(SAMPLES, "bars.dg2"),
                      self.path("no", "such", "dir", "t.png")])
        self.assertEqual(result.returncode, 1)
        self.assertIn("t.png", result.stderr)

    def test_junk_headers_are_refused_at_once(self):
        # Six bytes that promise 16,000 x 14,600 pixels: refused without reading on, in one line.
        huge = self.write("huge.dg2", header(b"DC", 16000, 14600))
        started = time.monotonic()
        result = run(["thumbnail", huge, self.path("t.png")])
        self.assertLess(time.monotonic() - started, 5)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(result.stderr, f"{huge}: error: cut short: holds 6 of 467,200,006 "
                                        f"bytes\n")
        self.assertFalse(os.path.exists(self.path("t.png")))

    def test_short_files_show_their_rows_black(self):
        # A file that lacks part of its rows (less than half): the rows it holds are shrunk as
        # they are, the missing ones black; the same as the thumbnail of the file made whole
        # with zero bytes.
        whole = direct_file(90, 60, seed=3)
        short = self.write("short.dg2", whole[:6 + 2 * 90 * 41 + 3])
        padded = self.write("padded.dg2", whole[:6 + 2 * 90 * 41 + 3].ljust(len(whole), b"\0"))
        for path in (short, padded):
            result = run(["thumbnail", "-s", "30", path, path + ".png"])
            self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(pixels(short + ".png"), pixels(padded + ".png"))
        (w, h), _, rgb = pixels(short + ".png")
        self.assertEqual((w, h), (30, 20))
        self.assertEqual(rgb[-3 * 30 * 6:].count(0), 3 * 30 * 6)  # the last 6 rows: black
        self.assertNotEqual(rgb[:3 * 30].count(0), 3 * 30)


# ---- the command line ---------------------------------------------------------------------------

class Usage(Scratch):
    def test_usage_errors_give_status_2(self):
        sample = os.path.join(SAMPLES, "bars.dg2")
        cases = [[], ["frobnicate"], ["info"], ["convert"], ["convert", "--format", "gif", sample],
                 ["convert", "--view", "tv", sample], ["convert", "-j", "0", sample],
                 ["convert", "--level", "10", sample], ["convert", "--screen", sample],
                 ["encode", sample], ["encode", "-o", "x.dg2"], ["thumbnail", sample],
                 ["thumbnail", "-s", "0", sample, "t.png"], ["info", "--bogus", sample]]
        for args in cases:
            result = run(args, cwd=self.dir)
            self.assertEqual(result.returncode, 2, args)
            self.assertIn("error", result.stderr, args)
            command = "dg2 " + args[0] if args and args[0] != "frobnicate" else "dg2"
            self.assertIn(f"Run '{command} --help'", result.stderr, args)
            self.assertEqual(result.stdout, "", args)
        self.assertEqual(os.listdir(self.dir), [])

    def test_help_and_version(self):
        result = run(["--help"])
        self.assertEqual(result.returncode, 0)
        for command in ("info", "convert", "encode", "thumbnail"):
            self.assertIn(command, result.stdout)
        result = run(["convert", "--help"])
        self.assertEqual(result.returncode, 0)
        for option in ("--format", "--view", "--screen", "--jobs", "--recursive", "--quiet"):
            self.assertIn(option, result.stdout)
        result = run(["--version"])
        self.assertEqual(result.returncode, 0)
        self.assertRegex(result.stdout, r"^dg2 \d+\.\d+\.\d+ \(libdg2 \d+\.\d+\.\d+\)\n$")


if __name__ == "__main__":
    unittest.main()
