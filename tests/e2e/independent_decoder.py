#!/usr/bin/python3
"""Converts the sample pictures with dgpeek and decodes every BMP file with Pillow, an independent
decoder, comparing each pixel with what the DG2 file itself holds (decoded here, in Python)."""
import os
import shutil
import subprocess
import sys
import tempfile

from PIL import Image

SPLIT_NAMES = {"b00", "b02", "b10", "b36"}


def scale(v):
    return v * 255 // 31


def word_rgb(hi, lo):
    w = hi << 8 | lo
    return (scale(w & 31), scale((w >> 5) & 31), scale((w >> 10) & 31))


def decode_dg2(path):
    """The picture as rows of (r, g, b) tuples, or None for an unsupported kind."""
    data = open(path, "rb").read()
    magic, width, height = data[:2], data[2] << 8 | data[3], data[4] << 8 | data[5]
    name = os.path.splitext(os.path.basename(path))[0].lower()
    rows = []
    if magic == b"DC":
        split = width == 512 and name in SPLIT_NAMES
        for y in range(height):
            raw = data[6 + 2 * width * y: 6 + 2 * width * (y + 1)]
            words = [word_rgb(raw[2 * i], raw[2 * i + 1]) for i in range(width)]
            rows.append(words[320:] + words[:320] if split else words)
    elif magic == b"PP":
        palette = [word_rgb(data[6 + 2 * i], data[7 + 2 * i]) for i in range(256)]
        for y in range(height):
            rows.append([palette[b] for b in data[518 + width * y: 518 + width * (y + 1)]])
    else:
        return None
    return width, height, rows


def main():
    dgpeek, samples = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix="dgpeek-pillow-")
    try:
        for name in os.listdir(samples):
            if name.endswith(".dg2"):
                shutil.copy(os.path.join(samples, name), work)
        result = subprocess.run([dgpeek, "-c", "*.dg2"], cwd=work, stdin=subprocess.DEVNULL,
                                capture_output=True)
        if result.returncode != 0:
            print("dgpeek failed with status", result.returncode)
            return 1
        checked = 0
        for name in sorted(os.listdir(work)):
            if not name.endswith(".dg2"):
                continue
            expected = decode_dg2(os.path.join(work, name))
            width, height, rows = expected
            image = Image.open(os.path.join(work, name[:-4] + ".bmp"))
            image.load()
            if image.size != (width, height):
                print(name, "size", image.size, "expected", (width, height))
                return 1
            pixels = image.convert("RGB").load()
            for y in range(height):
                for x in range(width):
                    if pixels[x, y] != rows[y][x]:
                        print(name, "pixel", (x, y), pixels[x, y], "expected", rows[y][x])
                        return 1
            print(f"{name}: {width} x {height}, mode {image.mode}, every pixel matches")
            checked += 1
        if checked == 0:
            print("no samples found in", samples)
            return 1
        return 0
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    sys.exit(main())
