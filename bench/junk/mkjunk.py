#!/usr/bin/env python3
"""Writes COUNT files of random bytes named NNNN.dg2, from a fixed seed: the trial of junk headers.

    mkjunk.py DIR [COUNT [SEED]]   (COUNT 2000, SEED 24 by default)

About a third of the files begin with "DC" or "PP", so that their next four random bytes are a
header (width and height each 0 to 65,535: four in ten promise more than 10^9 pixels); the rest
begin with any two bytes. Sizes run from 0 to 64 KiB, one file in eight exactly the 6 bytes of a
header. The same arguments always give the same files.
"""
import os
import random
import sys


def main():
    if len(sys.argv) < 2 or len(sys.argv) > 4:
        sys.exit(__doc__)
    out = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 2000
    rng = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else 24)
    os.makedirs(out, exist_ok=True)
    for n in range(count):
        roll = rng.random()
        if rng.random() < 0.125:
            size = 6
        else:
            size = min(int(2 ** rng.uniform(0, 16)), 65536)
        data = bytearray(rng.getrandbits(8) for _ in range(size))
        if roll < 0.36 and size >= 6:
            data[0:2] = rng.choice((b"DC", b"PP"))
        with open(os.path.join(out, f"{n:04d}.dg2"), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
