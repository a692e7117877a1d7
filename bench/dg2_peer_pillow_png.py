#!/usr/bin/python3
"""The PNG peer of dg2 convert: a DG2 to PNG batch converter written with Pillow, as a user of it
would write one, at a given zlib level.

    dg2_peer_pillow_png.py LEVEL INDIR OUTDIR

Every *.dg2 file of INDIR becomes OUTDIR/NAME.png: direct-colour pictures as RGB through Pillow's
raw mode "RGB;15" once the two bytes of each word are swapped, the split-row pictures rebuilt row
by row first; palettized pictures as palette pictures with their 256 colours. Bytes a short file
lacks count as zero.
"""
import os
import sys

from PIL import Image

SPLIT_ROW_NAMES = {"b00", "b02", "b10", "b36"}


def swapped(words):
    out = bytearray(len(words))
    out[0::2] = words[1::2]
    out[1::2] = words[0::2]
    return bytes(out)


def picture(path):
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 6:
        return None
    width = int.from_bytes(data[2:4], "big")
    height = int.from_bytes(data[4:6], "big")
    name = os.path.basename(path)[:-4].lower()
    if data[:2] == b"DC":
        size = 2 * width * height
        body = data[6 : 6 + size].ljust(size, b"\0")
        if width == 512 and name in SPLIT_ROW_NAMES:
            body = b"".join(
                body[r * 1024 + 640 : r * 1024 + 1024] + body[r * 1024 : r * 1024 + 640]
                for r in range(height)
            )
        return Image.frombytes("RGB", (width, height), swapped(body), "raw", "RGB;15")
    if data[:2] == b"PP":
        block = data[6:518].ljust(512, b"\0")
        palette = Image.frombytes("RGB", (256, 1), swapped(block), "raw", "RGB;15")
        size = width * height
        image = Image.frombytes("P", (width, height), data[518 : 518 + size].ljust(size, b"\0"))
        image.putpalette(palette.tobytes())
        return image
    return None


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: dg2_peer_pillow_png.py LEVEL INDIR OUTDIR")
    level, indir, outdir = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    for name in sorted(os.listdir(indir)):
        if name.lower().endswith(".dg2"):
            image = picture(os.path.join(indir, name))
            if image is not None:
                image.save(os.path.join(outdir, name[:-4] + ".png"), "PNG", compress_level=level)


if __name__ == "__main__":
    main()
