"""The DG2 format for Pillow: `import dg2.pillow`, then Image.open and Image.save know it.

    from PIL import Image
    import dg2.pillow
    im = Image.open("bars.dg2")           # mode "RGB", or "P" with the picture's palette
    im.save("bars.png")
    Image.open("logo.png").save("logo.dg2")

Image.open reads the header (and a palettized picture's palette) until the pixels are needed; a
file cut short opens with its missing bytes as zero (black). A file whose header promises far
more than it holds is refused with dg2.Error (a ValueError) unless ImageFile.LOAD_TRUNCATED_IMAGES
is set; one that would take more than half the memory at hand raises MemoryError.
im.info["dg2"] is the file's dg2.Info.

Saving writes direct colour from RGB, RGBA, L, LA and 1 images and a palettized file from P
images, as `dg2 encode` does. Keywords: layout="auto"|"direct"|"palettized", flatten=True
(compose pixels that are not opaque on black instead of refusing them), name= (the name that
decides the split-row layout when writing to a file object; a file name decides it otherwise).
"""
import io
import os

from PIL import Image, ImageFile, ImagePalette

from . import _dg2, encode


def _accept(prefix):
    return _dg2.inspect(prefix, None).error is None


def _file_size(fp):
    try:
        return os.fstat(fp.fileno()).st_size
    except (AttributeError, OSError, ValueError):
        start = fp.tell()
        end = fp.seek(0, os.SEEK_END)
        fp.seek(start)
        return end


class DG2ImageFile(ImageFile.ImageFile):
    format = "DG2"
    format_description = "DG2 picture"

    def _open(self):
        head = self.fp.read(_dg2.HEADER_SIZE)
        name = self.filename or getattr(self.fp, "name", None)
        if not isinstance(name, (str, bytes)) or not name:
            name = None
        name = None if name is None else os.fsencode(name)
        size = max(_file_size(self.fp), len(head))
        info = _dg2.inspect_header(head, size, name, False, False)
        if info.error is not None:
            raise SyntaxError(info.error)
        # A DG2 file from here on: the readers' rules raise their own exceptions.
        allow_cut = bool(ImageFile.LOAD_TRUNCATED_IMAGES)
        _dg2.inspect_header(head, size, name, True, allow_cut)
        self._size = (info.width, info.height)
        self.info["dg2"] = info
        if info.layout == "palettized":
            self.mode = "P"
            block = self.fp.read(_dg2.PALETTE_BLOCK_SIZE)
            self.palette = ImagePalette.raw("RGB", _dg2.palette(head + block))
        else:
            self.mode = "RGB"
        self.tile = []
        if info.width and info.height:
            self.tile = [("DG2", (0, 0) + self.size, 0, (name, allow_cut))]


class DG2Decoder(ImageFile.PyDecoder):
    """The whole file at once, read and decoded by libdg2 with the GIL released, straight into
    the image's rows where they are one block of memory (else through Pillow's raw decoder)."""

    _pulls_fd = True

    def decode(self, buffer):
        name, allow_cut = self.args
        data, file = _contents(self.fd)
        try:
            ptr = getattr(self.im, "ptr", None)  # Pillow 9.1 and later
            if ptr is None or not _dg2.decode_into(ptr, data, file, name, allow_cut):
                palettized = self.mode == "P"
                form = 0 if palettized else 2
                pixels = _dg2.decode(data, file, name, allow_cut, form, False)[3]
                self.set_as_raw(pixels, "P" if palettized else "RGBX")
        finally:
            if isinstance(data, memoryview):
                data.release()
        return -1, 0


def _contents(fp):
    """(data, file) for the extension: a file on disk as its descriptor (read whole, from its
    start, without the GIL), a BytesIO by its own buffer, any other object by what it reads."""
    if isinstance(fp, io.BytesIO):
        return fp.getbuffer(), None
    try:
        return None, fp.fileno()
    except (AttributeError, OSError, ValueError, io.UnsupportedOperation):
        fp.seek(0)
        return fp.read(), None


def _save(im, fp, filename):
    params = im.encoderinfo
    layout = params.get("layout", "auto")
    flatten = params.get("flatten", False)
    name = params.get("name")
    if name is None and isinstance(filename, (str, bytes)) and filename:
        name = filename
    np = __import__("numpy")
    palette = None
    mode = im.mode
    if mode == "1":
        im = im.convert("L")
    elif mode == "LA":
        im = im.convert("RGBA")
    elif mode == "P":
        colours = im.getpalette("RGB")
        palette = np.array(colours, np.uint8).reshape(-1, 3)
        transparency = im.info.get("transparency")
        if transparency is not None:
            alpha = np.full(len(palette), 255, np.uint8)
            if isinstance(transparency, bytes):
                given = np.frombuffer(transparency, np.uint8)[: len(palette)]
                alpha[: len(given)] = given
            elif 0 <= transparency < len(palette):
                alpha[transparency] = 0
            palette = np.concatenate([palette, alpha[:, None]], axis=1)
    elif mode not in ("L", "RGB", "RGBA"):
        raise OSError(f"cannot write mode {mode} as DG2")
    fp.write(encode(np.asarray(im), palette=palette, layout=layout, name=name, flatten=flatten))


Image.register_open(DG2ImageFile.format, DG2ImageFile, _accept)
Image.register_decoder("DG2", DG2Decoder)
Image.register_save(DG2ImageFile.format, _save)
Image.register_extension(DG2ImageFile.format, ".dg2")
Image.register_mime(DG2ImageFile.format, "image/x-dg2")
