#!/usr/bin/python3
"""A DG2 to BMP batch converter written with Pillow, as a user of it would write one.

    peer_pillow.py INDIR OUTDIR

Every *.dg2 file of INDIR becomes OUTDIR/NAME.bmp: direct-colour pictures through Pillow's raw
mode "RGB;15" once the two bytes of each word are swapped (it scales 5-bit channels as
v x 255 / 31 rounded down), the split-row pictures rebuilt row by row first, palettized pictures as
8-bit files with their palette. Bytes a short file lacks count as zero.
"""
import os
import sys

from PIL import Image

SPLIT_ROW_NAMES = {"b00", "b02", "b10", "b36"}


def swapped(words):
    """The colour words low byte first, as "RGB;15" reads them."""
    out = bytearray(len(words))
    out[0::2] = words[1::2]
    out[1::2] = words[0::2]
    return bytes(out)


def convert(path, outdir):
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 6:
        return
    magic = data[:2]
    width = int.from_bytes(data[2:4], "big")
    height = int.from_bytes(data[4:6], "big")
    name = os.path.basename(path)[:-4]
    target = os.path.join(outdir, name + ".bmp")
    if magic == b"DC":
        size = 2 * width * height
        body = data[6 : 6 + size].ljust(size, b"\0")
        if width == 512 and name.lower() in SPLIT_ROW_NAMES:
            # Each stored row holds columns 192 to 511 first, then 0 to 191.
            body = b"".join(
                body[r * 1024 + 640 : r * 1024 + 1024] + body[r * 1024 : r * 1024 + 640]
                for r in range(height)
            )
        image = Image.frombytes("RGB", (width, height), swapped(body), "raw", "RGB;15")
        image.save(target, "BMP")
    elif magic == b"PP":
        block = data[6:518].ljust(512, b"\0")
        palette = Image.frombytes("RGB", (256, 1), swapped(block), "raw", "RGB;15")
        size = width * height
        image = Image.frombytes("P", (width, height), data[518 : 518 + size].ljust(size, b"\0"))
        image.putpalette(palette.tobytes())
        image.save(target, "BMP")


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: peer_pillow.py INDIR OUTDIR")
    indir, outdir = sys.argv[1], sys.argv[2]
    for name in sorted(os.listdir(indir)):
        if name.lower().endswith(".dg2"):
            convert(os.path.join(indir, name), outdir)


if __name__ == "__main__":
    main()
