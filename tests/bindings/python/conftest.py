"""Shared fixtures of the dg2 package's tests: DG2 files made byte by byte, and the dg2 command
(DG2_BINARY), whose outputs are what the package must give. Run with the built package first on
PYTHONPATH (BUILD/python), as the ctest entry and `make test-python` do."""
import os
import subprocess

import numpy as np
import pytest
from PIL import Image

import dg2

SOURCE = os.environ.get("DGPEEK_SOURCE", os.path.join(os.path.dirname(__file__), "..", "..", ".."))
DG2 = os.path.abspath(os.environ.get("DG2_BINARY", os.path.join(SOURCE, "build", "dg2")))

# The package as this run imports it, for child processes started elsewhere.
PACKAGE_ENV = dict(
    os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(os.path.abspath(dg2.__file__)))
)

WIDTHS = [0, 1, 511, 512, 513, 640, 641, 704]


def header(magic, width, height):
    return magic + width.to_bytes(2, "big") + height.to_bytes(2, "big")


def direct_file(width, height, seed=0, clear_bit15=False):
    """A direct-colour file of random colour words (bit 15 set at random unless clear_bit15)."""
    words = np.random.default_rng(seed).integers(0, 1 << 16, width * height, dtype=np.uint16)
    if clear_bit15:
        words &= 0x7FFF
    return header(b"DC", width, height) + words.astype(">u2").tobytes()


def palettized_file(width, height, seed=0, clear_bit15=False):
    rng = np.random.default_rng(seed)
    words = rng.integers(0, 1 << 16, 256, dtype=np.uint16)
    if clear_bit15:
        words &= 0x7FFF
    indices = rng.integers(0, 256, width * height, dtype=np.uint8)
    return header(b"PP", width, height) + words.astype(">u2").tobytes() + indices.tobytes()


def run_dg2(*args, **kwargs):
    return subprocess.run([DG2, *map(str, args)], capture_output=True, **kwargs)


def convert(directory, paths, *options):
    """dg2 convert's BMP files for paths (all in directory), opened with Pillow, in order."""
    out = os.path.join(directory, "converted")
    result = run_dg2("convert", "-q", "-j", "1", "--format", "bmp", "-o", out, *options, *paths)
    assert result.returncode == 0, result.stderr.decode()
    images = []
    for path in paths:
        stem = os.path.splitext(os.path.basename(path))[0]
        images.append(os.path.join(out, stem + ".bmp"))
    return images


def bmp_pixels(path):
    """A BMP file's pixels as ("P", indices, palette (256, 3)) or ("RGB", colours)."""
    with Image.open(path) as im:
        if im.mode == "P":
            palette = np.array(im.getpalette("RGB")[:768], np.uint8).reshape(-1, 3)
            return "P", np.asarray(im), palette
        if im.mode == "L":
            # Pillow opens an 8-bit file whose palette is the grey ramp as grey levels.
            return (
                "P",
                np.asarray(im),
                np.repeat(np.arange(256, dtype=np.uint8)[:, None], 3, axis=1),
            )
        return "RGB", np.asarray(im.convert("RGB"))


@pytest.fixture
def write(tmp_path):
    """write(name, data) -> the path of a file of data in a fresh directory."""

    def write_file(name, data):
        path = tmp_path / name
        path.write_bytes(data)
        return str(path)

    return write_file
