"""A private desktop environment for the loader's tests: a gdk-pixbuf loader cache made by
gdk-pixbuf-query-loaders over the system's loaders plus the built one, a MIME database made by
update-mime-database from the built type, and a home of its own, so that nothing of the user's or
the system's configuration takes part and nothing is written outside the scratch directory."""
import ctypes
import glob
import os
import subprocess
import tempfile

import desktop


OPTIONS = ("libdg2", "module", "split-module", "query-loaders", "system-moduledir", "mime-xml",
           "samples")


def add_options(parser, *more):
    """The options every test of the loaders takes (CMakeLists.txt passes them), and more."""
    for option in OPTIONS + more:
        parser.add_argument("--" + option, required=True)


def make_environment(scratch, args):
    """Builds the cache and the database under scratch, from the test's options (the loader
    modules, the MIME type); returns the environment to run in."""
    query_loaders, system_moduledir, mime_xml = args.query_loaders, args.system_moduledir, \
        args.mime_xml
    cache = os.path.join(scratch, "loaders.cache")
    modules = sorted(glob.glob(os.path.join(system_moduledir, "*.so"))) + [args.module,
                                                                           args.split_module]
    with open(cache, "wb") as out:
        subprocess.run([query_loaders] + modules, stdout=out, check=True)
    # The session bus too: a test that wants one gives its own.
    env = desktop.private_environment(scratch, mime_xml, drop=("DBUS_SESSION_BUS_ADDRESS",))
    env.update({
        "GDK_PIXBUF_MODULE_FILE": cache,
        "GSETTINGS_BACKEND": "memory",
        "GIO_USE_VFS": "local",
        "NO_AT_BRIDGE": "1",
    })
    return env


class Libdg2:
    """libdg2's own decode, through ctypes: the reference the loader's pixels must equal."""

    RGB8 = 0

    def __init__(self, path):
        self.lib = ctypes.CDLL(path)
        self.lib.dg2_decode_rgb.restype = ctypes.c_int
        self.lib.dg2_decode_rgb.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.c_char_p,
                                            ctypes.c_int, ctypes.c_void_p, ctypes.c_size_t,
                                            ctypes.c_size_t]

    def decode(self, data, name=None):
        """(width, height, RGB bytes) of data as libdg2 decodes it under name (None: no name)."""
        width = data[2] << 8 | data[3]
        height = data[4] << 8 | data[5]
        out = ctypes.create_string_buffer(width * height * 3)
        status = self.lib.dg2_decode_rgb(data, len(data),
                                         name.encode() if name is not None else None,
                                         self.RGB8, out, width * 3, len(out))
        if status != 0:
            raise ValueError("dg2_decode_rgb failed with status %d" % status)
        return width, height, out.raw


def pixbuf_rgb(pixbuf):
    """The pixbuf's pixels as packed RGB rows (its rowstride padding dropped)."""
    assert pixbuf.get_n_channels() == 3 and not pixbuf.get_has_alpha()
    width, height, stride = pixbuf.get_width(), pixbuf.get_height(), pixbuf.get_rowstride()
    pixels = pixbuf.get_pixels()
    return b"".join(pixels[y * stride:y * stride + width * 3] for y in range(height))


def scratch_directory(prefix):
    return tempfile.mkdtemp(prefix=prefix)
