"""DG2 pictures in Python: headers, numpy arrays, and files written back.

    import dg2
    info = dg2.inspect("bars.dg2")        # layout, width, height, bytes, missing, bmp
    rgb = dg2.decode("bars.dg2")          # (height, width, 3) uint8 for direct colour
    indices, palette = dg2.decode("logo.dg2")   # palettized: dg2.Indexed
    open("copy.dg2", "wb").write(dg2.encode(rgb))

A source is a path (str or os.PathLike), a bytes-like object holding the file, or a binary file
object read from its current position. The name decides the split-row layout of 512-wide
direct-colour pictures (b00, b02, b10, b36, any extension): a path's own name, a file object's
`name`, or name= (which wins).

Readers refuse a file whose header promises far more than it holds (dg2.Error, a ValueError,
"cut short: ..."), unless cut=True; a file that lacks less reads with its missing bytes as zero.
A picture that would take more than half the memory at hand raises MemoryError.

`import dg2.pillow` registers the format with Pillow (Image.open, Image.save).
"""
import os
from collections import namedtuple

from . import _dg2
from ._dg2 import Error, Info

__all__ = ["Error", "Indexed", "Info", "decode", "encode", "inspect", "render", "version"]

version = _dg2.version


class Indexed(namedtuple("Indexed", "indices palette")):
    """A palettized picture or screen: indices (height, width) uint8 into palette (256, 3) uint8
    of red, green, blue. A tuple: `indices, palette = dg2.decode(...)` unpacks it."""

    __slots__ = ()

    def to_rgb(self):
        """The picture as (height, width, 3) uint8 colours."""
        return self.palette[self.indices]


def _numpy():
    import numpy

    return numpy


def _encoded_name(name):
    return None if name is None else os.fsencode(name)


def _file_name(fileobj):
    name = getattr(fileobj, "name", None)
    return name if isinstance(name, (str, bytes)) else None


def _read(source, name):
    """(data, file, name): a bytes-like object as it is, with file None; or, for a path, data
    None and file the encoded path, which the extension reads with the GIL released; a file
    object's bytes from its current position."""
    if isinstance(source, (str, os.PathLike)):
        path = os.fspath(source)
        return None, os.fsencode(path), path if name is None else name
    if hasattr(source, "read"):
        return source.read(), None, _file_name(source) if name is None else name
    return source, None, name


def inspect(source, *, name=None):
    """What the file's header says, as a dg2.Info: layout ("direct", "split", "palettized", or
    "unknown" with the reason in error), width, height, bytes, missing and bmp. A path or a
    seekable file object is read no further than its header."""
    if isinstance(source, (str, os.PathLike)):
        path = os.fspath(source)
        with open(path, "rb") as f:
            head = f.read(_dg2.HEADER_SIZE)
            size = os.fstat(f.fileno()).st_size
        return _dg2.inspect_header(
            head, max(size, len(head)), _encoded_name(path if name is None else name), False, False
        )
    if hasattr(source, "read"):
        if name is None:
            name = _file_name(source)
        seekable = getattr(source, "seekable", None)
        if seekable is not None and seekable():
            start = source.tell()
            head = source.read(_dg2.HEADER_SIZE)
            end = source.seek(0, os.SEEK_END)
            source.seek(start)
            return _dg2.inspect_header(
                head, max(end - start, len(head)), _encoded_name(name), False, False
            )
        source = source.read()
    return _dg2.inspect(source, _encoded_name(name))


def decode(source, *, name=None, cut=False, rgb=False):
    """The picture as numpy arrays: (height, width, 3) uint8 red, green, blue for direct colour
    (either layout); for a palettized picture a dg2.Indexed of its indices and palette, unless
    rgb=True, which gives every picture as colours. The arrays are writable and own no copy of
    the file. cut=True reads a file the cut-short rule refuses (its missing bytes read as zero)."""
    np = _numpy()
    data, file, name = _read(source, name)
    width, height, channels, pixels, palette = _dg2.decode(
        data, file, _encoded_name(name), cut, 1 if rgb else 0, True
    )
    array = np.frombuffer(pixels, np.uint8)
    if channels == 1:
        return Indexed(
            array.reshape(height, width), np.frombuffer(palette, np.uint8).reshape(256, 3)
        )
    return array.reshape(height, width, channels)


def render(source, view="pc9821", screen=False, *, name=None, cut=False):
    """What the machine shows for the file as the first picture of a viewing run: the part of
    its 640 x 480 screen the picture covers, or the whole screen (screen=True).

    view="pc9821": a dg2.Indexed of the screen's indices and hardware palette (direct colour
    dithered onto the 6 x 6 x 6 cube). view="board": a dg2.Indexed for palettized pictures, else
    (height, width) uint16 RGB565 words (red in the top 5 bits), as the board holds them."""
    if view not in ("pc9821", "board"):
        raise ValueError(f'view must be "pc9821" or "board", not {view!r}')
    np = _numpy()
    data, file, name = _read(source, name)
    width, height, indexed, pixels, palette = _dg2.render(
        data, file, _encoded_name(name), cut, view == "board", screen
    )
    if indexed:
        indices = np.frombuffer(pixels, np.uint8).reshape(height, width)
        return Indexed(indices, np.frombuffer(palette, np.uint8).reshape(256, 3))
    return np.frombuffer(pixels, np.uint16).reshape(height, width)


_LAYOUTS = ("auto", "direct", "palettized")
_KIND_RGB, _KIND_RGBA, _KIND_INDEXED = 0, 1, 2


def _opaque(colours, flatten, where):
    """colours (..., 4) with alpha composed on black when flatten, else refused if any pixel is
    not opaque; where(i) names the i-th non-opaque pixel. Returns (..., 3) or the input."""
    np = _numpy()
    alpha = colours[..., 3]
    clear = np.flatnonzero(alpha != 255)
    if clear.size == 0:
        return colours
    if not flatten:
        raise Error(
            f"the picture has transparent pixels ({where(int(clear[0]))}); DG2 pictures are "
            "opaque: flatten=True composes them on black"
        )
    wide = colours[..., :3].astype(np.uint32)
    return ((wide * alpha[..., None] + 127) // 255).astype(np.uint8)


def encode(array, *, palette=None, layout="auto", name=None, flatten=False):
    """A DG2 file (bytes) of a picture, by the rules of `dg2 encode`.

    array: (height, width, 3) RGB or (height, width, 4) RGBA uint8; (height, width) uint8 indices
    with palette= ((n, 3) RGB or (n, 4) RGBA uint8, n <= 256), or grey levels without one.
    layout: "auto" (palettized for indices with a palette, else direct colour), "direct" or
    "palettized" (a true-colour picture of at most 256 colours gets a palette of them in the
    order they first appear). A 512-wide direct-colour picture is written in the split-row
    layout when name is one of b00, b02, b10, b36. Pixels not opaque are refused unless
    flatten=True, which composes them on black."""
    np = _numpy()
    if layout not in _LAYOUTS:
        raise ValueError(f"layout must be one of {', '.join(_LAYOUTS)}, not {layout!r}")
    pixels = np.asarray(array)
    if pixels.dtype != np.uint8:
        raise TypeError(f"the pixels must be uint8, not {pixels.dtype}")
    if pixels.ndim == 3 and pixels.shape[2] == 1:
        pixels = pixels[..., 0]
    if pixels.ndim not in (2, 3) or (pixels.ndim == 3 and pixels.shape[2] not in (3, 4)):
        raise ValueError(
            "the pixels must be (height, width), (height, width, 3) or (height, width, 4), "
            f"not {pixels.shape}"
        )
    height, width = pixels.shape[:2]

    def at(i):
        return f"at {i % width}, {i // width}" if width else "at 0, 0"

    if pixels.ndim == 2 and palette is not None:
        colours = np.asarray(palette)
        if colours.dtype != np.uint8:
            raise TypeError(f"the palette must be uint8, not {colours.dtype}")
        if colours.ndim != 2 or colours.shape[1] not in (3, 4) or not 1 <= colours.shape[0] <= 256:
            raise ValueError(
                f"the palette must be (n, 3) or (n, 4) with n from 1 to 256, not {colours.shape}"
            )
        used = np.zeros(256, bool)
        used[np.unique(pixels)] = True
        if used[colours.shape[0] :].any():
            first = colours.shape[0] + int(np.flatnonzero(used[colours.shape[0] :])[0])
            raise Error(
                f"the picture uses palette entry {first}; the palette has {colours.shape[0]}"
            )
        if colours.shape[1] == 4:
            opaque_where_used = np.where(used[: colours.shape[0], None], colours, 255)
            colours = _opaque(
                np.concatenate([colours[:, :3], opaque_where_used[:, 3:]], axis=1),
                flatten,
                lambda i: f"palette entry {i}",
            )[:, :3]
        full = np.zeros((256, 3), np.uint8)
        full[: colours.shape[0]] = colours
        if layout == "direct":
            pixels = full[pixels]
        else:
            return _encode_rows(np, pixels, width, height, _KIND_INDEXED, full, name, True)
    elif pixels.ndim == 2:
        pixels = np.repeat(pixels[..., None], 3, axis=2)
    kind = _KIND_RGB
    if pixels.shape[2] == 4:
        pixels = _opaque(pixels, flatten, at)
        kind = _KIND_RGBA if pixels.shape[2] == 4 else _KIND_RGB
    return _encode_rows(np, pixels, width, height, kind, None, name, layout == "palettized")


def _encode_rows(np, pixels, width, height, kind, palette, name, palettized):
    pixels = np.ascontiguousarray(pixels)
    palette = None if palette is None else np.ascontiguousarray(palette)
    stride = pixels.strides[0] if height else 0
    return _dg2.encode(
        pixels, width, height, stride, kind, palette, _encoded_name(name), palettized
    )
