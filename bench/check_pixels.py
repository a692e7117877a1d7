#!/usr/bin/python3
"""Checks that the BMP files of each peer show the same pixels as dgpeek's.

    check_pixels.py REFDIR OTHERDIR...

Every BMP file of REFDIR must exist in each OTHERDIR with the same size in pixels and the same
colour at every pixel (decoded by Pillow; the file layouts may differ, e.g. in their palettes).
Exits with status 1 at the first difference.
"""
import os
import sys

from PIL import Image


def pixels(path):
    with Image.open(path) as image:
        return image.size, image.convert("RGB").tobytes()


def main():
    if len(sys.argv) < 3:
        sys.exit("usage: check_pixels.py REFDIR OTHERDIR...")
    ref = sys.argv[1]
    names = sorted(n for n in os.listdir(ref) if n.endswith(".bmp"))
    if not names:
        sys.exit(f"check_pixels: no BMP files in {ref}")
    for other in sys.argv[2:]:
        for name in names:
            want = pixels(os.path.join(ref, name))
            path = os.path.join(other, name)
            if not os.path.exists(path):
                sys.exit(f"check_pixels: {path} is missing")
            got = pixels(path)
            if got[0] != want[0]:
                sys.exit(f"check_pixels: {path} is {got[0]}, {name} of {ref} is {want[0]}")
            if got[1] != want[1]:
                first = next(i for i in range(len(want[1])) if got[1][i] != want[1][i]) // 3
                x, y = first % want[0][0], first // want[0][0]
                sys.exit(f"check_pixels: {path} differs from {ref} first at pixel ({x}, {y})")
        print(f"{other}: {len(names)} files, every pixel as in {ref}")


if __name__ == "__main__":
    main()
