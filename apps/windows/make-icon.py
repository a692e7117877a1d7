#!/usr/bin/python3
"""make-icon.py PNG ICO: the installer's and the .dg2 type's icon from a picture (a thumbnail of
a sample), centred on a transparent square, at the sizes Explorer asks for."""
import sys

from PIL import Image

picture = Image.open(sys.argv[1]).convert("RGBA")
side = max(picture.size)
square = Image.new("RGBA", (side, side), (0, 0, 0, 0))
square.paste(picture, ((side - picture.width) // 2, (side - picture.height) // 2))
square.resize((256, 256), Image.LANCZOS).save(
    sys.argv[2], sizes=[(16, 16), (24, 24), (32, 32), (48, 48), (64, 64), (256, 256)])
