"""The Pillow plugin: Image.open as dg2 convert sees the files, the header read alone, files
written back byte for byte, and Image.save by the rules of dg2 encode."""
import io
import os

import numpy as np
import pytest
from PIL import Image, ImageFile, UnidentifiedImageError

import dg2
import dg2.pillow  # noqa: F401  (registers the format)
from conftest import bmp_pixels, convert, direct_file, header, palettized_file, run_dg2


class CountingReader(io.RawIOBase):
    """A file object with no descriptor and no buffer of its own that counts the bytes read."""

    def __init__(self, data):
        self.inner = io.BytesIO(data)
        self.taken = 0

    def readable(self):
        return True

    def seekable(self):
        return True

    def seek(self, offset, whence=os.SEEK_SET):
        return self.inner.seek(offset, whence)

    def tell(self):
        return self.inner.tell()

    def readinto(self, buffer):
        count = self.inner.readinto(buffer)
        self.taken += count
        return count


def test_open_gives_the_pixels_of_dg2_convert(tmp_path, write):
    files = [
        write("w641.dg2", direct_file(641, 3, seed=1)),
        write("b00.dg2", direct_file(512, 3, seed=2)),
        write("p513.dg2", palettized_file(513, 2, seed=3)),
        write("cut.dg2", direct_file(704, 4, seed=4)[: 6 + 777]),
        write("cut-p.dg2", palettized_file(1, 9, seed=5)[: 6 + 300]),
    ]
    for path, bmp in zip(files, convert(tmp_path, files)):
        with Image.open(path) as im:
            assert im.format == "DG2"
            assert im.info["dg2"] == dg2.inspect(path)
            expected = bmp_pixels(bmp)
            assert im.mode == expected[0]
            np.testing.assert_array_equal(np.asarray(im), expected[1], err_msg=path)
            if im.mode == "P":
                palette = np.array(im.getpalette("RGB"), np.uint8).reshape(-1, 3)
                np.testing.assert_array_equal(palette, expected[2], err_msg=path)


def test_open_reads_the_header_alone():
    # Pillow itself reads 16 bytes to find the format; the plugin reads the header after them,
    # and a palettized picture's palette.
    for data, most in [(direct_file(640, 400), 16 + 6), (palettized_file(640, 400), 16 + 518)]:
        reader = CountingReader(data)
        im = Image.open(reader)
        assert im.size == (640, 400)
        assert reader.taken <= most
        im.load()
        decoded = dg2.decode(data)
        expected = decoded.indices if isinstance(decoded, dg2.Indexed) else decoded
        np.testing.assert_array_equal(np.asarray(im), expected)


def test_open_refuses_what_is_no_picture_and_junk_headers():
    for data in (b"DC\x00\x01", b"PPAP, a text file\n"[:5], b"XY\x00\x01\x00\x01\x00\x00"):
        with pytest.raises(UnidentifiedImageError):
            Image.open(io.BytesIO(data))
    junk = header(b"DC", 4096, 4096) + b"\0" * 10
    with pytest.raises(dg2.Error, match="^cut short: holds 16 of 33,554,438 bytes$"):
        Image.open(io.BytesIO(junk))
    ImageFile.LOAD_TRUNCATED_IMAGES = True
    try:
        with Image.open(io.BytesIO(junk)) as im:
            assert im.size == (4096, 4096) and im.getextrema() == ((0, 0),) * 3
    finally:
        ImageFile.LOAD_TRUNCATED_IMAGES = False


def test_empty_pictures_are_pillows_to_refuse():
    # Pillow opens no file of a picture without pixels; dg2.decode gives the empty array.
    for data in (direct_file(0, 5), palettized_file(7, 0)):
        with pytest.raises(UnidentifiedImageError):
            Image.open(io.BytesIO(data))


def test_exact_files_are_written_back_byte_for_byte(tmp_path):
    exact = [
        ("w513.dg2", direct_file(513, 3, seed=1, clear_bit15=True)),
        ("p640.dg2", palettized_file(640, 2, seed=2, clear_bit15=True)),
        ("b02.dg2", direct_file(512, 3, seed=3, clear_bit15=True)),
        ("w1.dg2", direct_file(1, 1, clear_bit15=True)),
    ]
    for name, data in exact:
        path = tmp_path / name
        path.write_bytes(data)
        with Image.open(path) as im:
            out = io.BytesIO()
            im.save(out, "DG2", name=name)
            assert out.getvalue() == data, name
            copy = tmp_path / "copy" / name
            copy.parent.mkdir(exist_ok=True)
            im.save(copy)
            assert copy.read_bytes() == data, name
        decoded = dg2.decode(data, name=name)
        if isinstance(decoded, dg2.Indexed):
            assert dg2.encode(decoded.indices, palette=decoded.palette) == data, name
        else:
            assert dg2.encode(decoded, name=name) == data, name


@pytest.fixture
def pictures(tmp_path):
    """PNG files of each kind dg2 encode takes, as (name, path, image)."""
    rng = np.random.default_rng(7)
    few = rng.integers(0, 256, (6, 3), dtype=np.uint8)
    rgb = Image.fromarray(few[rng.integers(0, 6, (5, 9))])
    rgba = Image.fromarray(np.dstack([np.asarray(rgb), np.full((5, 9), 255, np.uint8)]))
    seethrough = rgba.copy()
    seethrough.putpixel((4, 2), (200, 100, 50, 77))
    many = Image.fromarray(rng.integers(0, 256, (20, 30, 3), dtype=np.uint8))
    grey = Image.fromarray(rng.integers(0, 256, (4, 6), dtype=np.uint8))
    palette_image = Image.fromarray(rng.integers(0, 16, (6, 7), dtype=np.uint8), "P")
    palette_image.putpalette(rng.integers(0, 256, 48, dtype=np.uint8).tobytes())
    clear_entry = palette_image.copy()
    clear_entry.info["transparency"] = 3
    wide = Image.fromarray(rng.integers(0, 256, (3, 512, 3), dtype=np.uint8))
    images = {
        "rgb": rgb,
        "rgba": rgba,
        "seethrough": seethrough,
        "many": many,
        "grey": grey,
        "palette": palette_image,
        "clear-entry": clear_entry,
        "b36": wide,
    }
    found = []
    for name, image in images.items():
        path = tmp_path / f"{name}.png"
        image.save(
            path, transparency=image.info["transparency"]
        ) if "transparency" in image.info else image.save(path)
        found.append((name, str(path), Image.open(path)))
    return found


def test_save_follows_dg2_encode(tmp_path, pictures):
    refused = set()
    for name, path, image in pictures:
        for layout in ("auto", "direct", "palettized"):
            for flatten in (False, True):
                label = f"{name} {layout} flatten={flatten}"
                target = str(tmp_path / f"{name}-{layout}-{flatten}.dg2")
                if name == "b36":
                    target = str(tmp_path / f"{layout}{flatten}" / "b36.dg2")
                    os.makedirs(os.path.dirname(target), exist_ok=True)
                expected = target + ".expected"
                if name == "b36":
                    expected = os.path.join(os.path.dirname(target), "o", "B36.dg2")
                    os.makedirs(os.path.dirname(expected), exist_ok=True)
                options = ["--layout", layout] + (["--flatten"] if flatten else [])
                result = run_dg2("encode", *options, "-o", expected, path)
                try:
                    image.save(target, layout=layout, flatten=flatten)
                except dg2.Error as error:
                    assert result.returncode == 1, label
                    words = result.stderr.decode().split(": error: ", 1)[1].strip()
                    assert str(error) == words.replace("--flatten", "flatten=True").replace(
                        "--layout direct", 'layout="direct"'
                    ), label
                    refused.add((name, layout, flatten))
                    continue
                assert result.returncode == 0, f"{label}: {result.stderr.decode()}"
                with open(target, "rb") as ours, open(expected, "rb") as theirs:
                    assert ours.read() == theirs.read(), label
    # Transparent pixels without flatten, and too many colours for a palette.
    assert refused == {
        ("seethrough", layout, False) for layout in ("auto", "direct", "palettized")
    } | {("clear-entry", layout, False) for layout in ("auto", "direct", "palettized")} | {
        (name, "palettized", flatten) for name in ("many", "b36") for flatten in (False, True)
    }


def test_save_modes():
    # Grey levels (L, 1, LA) become direct colour with the three channels alike.
    rgb = Image.fromarray(np.random.default_rng(8).integers(0, 256, (3, 4, 3), dtype=np.uint8))
    for image in (rgb.convert("L"), rgb.convert("1"), rgb.convert("LA")):
        out = io.BytesIO()
        image.save(out, "DG2")
        decoded = dg2.decode(out.getvalue())
        grey = np.asarray(image.convert("L"))
        expected = dg2.decode(dg2.encode(np.dstack([grey] * 3)))
        np.testing.assert_array_equal(decoded, expected, err_msg=image.mode)
        assert (decoded == decoded[..., :1]).all(), image.mode
    for mode in ("I", "F", "CMYK"):
        with pytest.raises(OSError, match=f"cannot write mode {mode} as DG2"):
            Image.new(mode, (2, 2)).save(io.BytesIO(), "DG2")


def test_pictures_over_pillows_blocks_open_too():
    # Pillow keeps an image of more than 16 MiB in several blocks: the rows are filled through
    # its raw decoder then, with the same pixels.
    for data in (direct_file(2100, 2100, seed=9), palettized_file(4200, 4100, seed=10)):
        with Image.open(io.BytesIO(data)) as im:
            decoded = dg2.decode(data)
            expected = decoded.indices if isinstance(decoded, dg2.Indexed) else decoded
            np.testing.assert_array_equal(np.asarray(im), expected)


def test_ordinary_images_are_filled_in_place():
    # The fast path (no copy between libdg2 and Pillow's rows) is taken for images in one block.
    from dg2 import _dg2

    for data, mode in [(direct_file(64, 48), "RGB"), (palettized_file(64, 48), "P")]:
        im = Image.new(mode, (64, 48))
        assert _dg2.decode_into(im.im.ptr, data, None, None, False) is True
        decoded = dg2.decode(data)
        expected = decoded.indices if isinstance(decoded, dg2.Indexed) else decoded
        np.testing.assert_array_equal(np.asarray(im), expected)
    # An image of another size or mode is left alone.
    im = Image.new("L", (64, 48), 7)
    assert _dg2.decode_into(im.im.ptr, direct_file(64, 48), None, None, False) is False
    assert im.getextrema() == (7, 7)


def test_a_file_objects_name_decides_the_split_row_layout():
    data = direct_file(512, 3, seed=11)
    named = io.BytesIO(data)
    named.name = "B02.DG2"
    for source, layout in [(io.BytesIO(data), "direct"), (named, "split")]:
        with Image.open(source) as im:
            assert im.info["dg2"].layout == layout
            expected = dg2.decode(data, name="b02" if layout == "split" else None)
            np.testing.assert_array_equal(np.asarray(im), expected)
