"""dg2.decode and dg2.render against dg2 convert's BMP files, for every layout and the widths
around the split rows' and the screen's edges, files cut short, and headers that are broken."""
import io
import os
import pathlib
import subprocess
import sys

import numpy as np
import pytest

import dg2
from conftest import (
    PACKAGE_ENV,
    WIDTHS,
    bmp_pixels,
    convert,
    direct_file,
    header,
    palettized_file,
    run_dg2,
)

# (name, bytes): every layout, the widths of WIDTHS, a picture with no rows, and files cut short
# (inside a colour word, inside the palette block, inside the indices, a split-row file).
PICTURES = (
    [(f"w{w}.dg2", direct_file(w, 3, seed=w)) for w in WIDTHS]
    + [(f"p{w}.dg2", palettized_file(w, 3, seed=w)) for w in WIDTHS]
    + [("b00.dg2", direct_file(512, 4, seed=1)), ("B36.Dg2", direct_file(512, 2, seed=2))]
    + [("rows0.dg2", direct_file(640, 0))]
    + [("cut-direct.dg2", direct_file(641, 5, seed=3)[: 6 + 1001])]
    + [("cut-palette.dg2", palettized_file(300, 2, seed=4)[: 6 + 101])]
    + [("cut-indices.dg2", palettized_file(513, 3, seed=5)[: 518 + 700])]
    + [("b02.dg2", direct_file(512, 4, seed=6)[: 6 + 1500])]
)


@pytest.fixture
def pictures(tmp_path):
    paths = []
    for name, data in PICTURES:
        (tmp_path / name).write_bytes(data)
        paths.append(str(tmp_path / name))
    return paths


def empty(array):
    return array.shape[0] == 0 or array.shape[1] == 0


def test_pixels_equal_dg2_convert(tmp_path, pictures):
    for path, bmp in zip(pictures, convert(tmp_path, pictures)):
        name = pathlib.Path(path).name
        decoded = dg2.decode(path)
        colours = dg2.decode(path, rgb=True)
        if isinstance(decoded, dg2.Indexed):
            assert decoded.indices.shape == (dg2.inspect(path).height, dg2.inspect(path).width)
            if empty(decoded.indices):
                continue
            mode, indices, palette = bmp_pixels(bmp)
            assert mode == "P", name
            np.testing.assert_array_equal(decoded.indices, indices, err_msg=name)
            np.testing.assert_array_equal(decoded.palette, palette, err_msg=name)
            np.testing.assert_array_equal(colours, palette[indices], err_msg=name)
        else:
            assert decoded.shape[2] == 3 and decoded.dtype == np.uint8
            np.testing.assert_array_equal(colours, decoded)
            if empty(decoded):
                continue
            mode, expected = bmp_pixels(bmp)
            np.testing.assert_array_equal(decoded, expected, err_msg=name)


def test_sources_and_names_decide_the_layout(write):
    data = direct_file(512, 3, seed=9)
    split = dg2.decode(write("b10.dg2", data))
    plain = dg2.decode(write("plain.dg2", data))
    assert not np.array_equal(split, plain)
    for source, name, expected in [
        (data, None, plain),
        (data, "B10.X", split),
        (bytearray(data), "b10", split),
        (memoryview(data), None, plain),
        (np.frombuffer(data, np.uint8), "dir/b10.dg2", split),
        (io.BytesIO(data), None, plain),
        (io.BytesIO(data), "b10", split),
        (pathlib.Path(write("b10.bin", data)), None, split),
        (write("b10.bin", data), "other.dg2", plain),
    ]:
        np.testing.assert_array_equal(dg2.decode(source, name=name), expected)
        assert dg2.inspect(
            source.getvalue() if isinstance(source, io.BytesIO) else source, name=name
        ).layout == ("split" if expected is split else "direct")
    with open(write("b36.dg2", data), "rb") as f:
        np.testing.assert_array_equal(dg2.decode(f), dg2.decode(data, name="b36"))


def test_arrays_are_writable_and_cut_files_read_as_zero():
    data = direct_file(100, 4, seed=1)
    cut = data[: 6 + 2 * 250]
    array = dg2.decode(cut)
    assert array.flags.writeable
    np.testing.assert_array_equal(array.reshape(-1, 3)[:250], dg2.decode(data).reshape(-1, 3)[:250])
    assert not array.reshape(-1, 3)[250:].any()
    info = dg2.inspect(cut)
    assert (info.layout, info.width, info.height, info.bytes, info.missing, info.bmp) == (
        "direct",
        100,
        4,
        len(cut),
        300,
        True,
    )
    indexed = dg2.decode(palettized_file(8, 8)[: 6 + 10])
    assert not indexed.palette[5:].any() and not indexed.indices.any()
    assert indexed.indices.flags.writeable and indexed.palette.flags.writeable


# A header that promises 32 MiB of pixels the file does not hold: refused unless asked.
JUNK = header(b"DC", 4096, 4096)

BROKEN = [
    (b"", "not a DG2 file: fewer than 6 bytes"),
    (b"DC\x00\x01", "not a DG2 file: fewer than 6 bytes"),
    (b"XY\x00\x01\x00\x01\x00\x00", 'not a DG2 file: it begins neither with "DC" nor with "PP"'),
    (b"dc\x00\x01\x00\x01\x00\x00", 'not a DG2 file: it begins neither with "DC" nor with "PP"'),
    (JUNK, "cut short: holds 6 of 33,554,438 bytes"),
    (header(b"PP", 8000, 8000) + b"\0" * 600, "cut short: holds 606 of 64,000,518 bytes"),
]


def test_broken_headers_raise_with_libdg2s_words(write):
    for data, words in BROKEN:
        for call in (dg2.decode, lambda s: dg2.render(s, "board")):
            with pytest.raises(dg2.Error) as raised:
                call(data)
            assert str(raised.value) == words
            assert isinstance(raised.value, ValueError)
        if not words.startswith("cut short"):
            # dg2 convert refuses them too.
            path = write("broken.dg2", data)
            assert (
                run_dg2(
                    "convert", "-q", "-o", str(pathlib.Path(path).parent / "o"), path
                ).returncode
                == 1
            )
            assert dg2.inspect(data).layout == "unknown" and dg2.inspect(data).error


def test_cut_true_reads_a_junk_header_as_black():
    info = dg2.inspect(JUNK)
    assert (info.layout, info.width, info.height, info.missing) == (
        "direct",
        4096,
        4096,
        2 * 4096 * 4096,
    )
    picture = dg2.decode(JUNK, cut=True)
    assert picture.shape == (4096, 4096, 3) and not picture.any()
    # Half of the pixel data present passes the rule: the files a broken copy leaves.
    half = direct_file(4096, 4096)[: 6 + 4096 * 4096]
    assert dg2.decode(half).shape == (4096, 4096, 3)


@pytest.mark.skipif(
    "DG2_SANITIZED" in os.environ, reason="AddressSanitizer takes more address space than the limit"
)
def test_memory_rule_raises_memory_error():
    # systemMemoryAtHand() honours the address-space limit: 4 GiB at hand, so a picture that needs
    # 17 GB is refused before anything is allocated.
    code = (
        "import resource, dg2\n"
        "resource.setrlimit(resource.RLIMIT_AS, (4 << 30, 4 << 30))\n"
        "try:\n"
        "    dg2.decode(b'DC\\xff\\xff\\xff\\xff', cut=True)\n"
        "except MemoryError as e:\n"
        "    print(e)\n"
    )
    result = subprocess.run(
        [sys.executable, "-c", code], capture_output=True, text=True, env=PACKAGE_ENV
    )
    assert result.stdout.strip() == (
        "needs 17,179,344,900 bytes of memory, more than half of the 4,294,967,296 at hand"
    ), result.stderr


def widened(words):
    """The board's RGB565 words as the monitor shows them: each channel's top bits repeated."""
    words = words.astype(np.uint32)
    red, green, blue = words >> 11 & 31, words >> 5 & 63, words & 31
    return np.stack([red << 3 | red >> 2, green << 2 | green >> 4, blue << 3 | blue >> 2], axis=2)


def test_render_equals_dg2_convert_views(tmp_path, pictures):
    chosen = [
        p
        for p in pictures
        if pathlib.Path(p).name
        in (
            "w704.dg2",
            "w1.dg2",
            "p513.dg2",
            "p0.dg2",
            "b00.dg2",
            "rows0.dg2",
            "cut-direct.dg2",
            "cut-indices.dg2",
        )
    ]
    for view in ("pc9821", "board"):
        for screen in (False, True):
            options = ["--view", view] + (["--screen"] if screen else [])
            out = tmp_path / f"{view}-{screen}"
            out.mkdir()
            bmps = convert(out, chosen, *options)
            for path, bmp in zip(chosen, bmps):
                label = f"{pathlib.Path(path).name} {options}"
                shown = dg2.render(path, view, screen)
                if isinstance(shown, dg2.Indexed):
                    if empty(shown.indices):
                        continue
                    mode, *pixels = bmp_pixels(bmp)
                    assert mode == "P", label
                    indices, palette = pixels
                    np.testing.assert_array_equal(shown.indices, indices, err_msg=label)
                    np.testing.assert_array_equal(shown.palette, palette, err_msg=label)
                else:
                    assert view == "board" and shown.dtype == np.uint16
                    if empty(shown):
                        continue
                    mode, colours = bmp_pixels(bmp)
                    np.testing.assert_array_equal(widened(shown), colours, err_msg=label)
                if screen:
                    shape = shown.indices.shape if isinstance(shown, dg2.Indexed) else shown.shape
                    assert shape == (480, 640)
    with pytest.raises(ValueError):
        dg2.render(pictures[0], "vga")
