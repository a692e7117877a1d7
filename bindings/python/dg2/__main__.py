"""python3 -m dg2 FILE...: each file's layout, size, the bytes it lacks and whether a BMP can be
made, in the words of `dg2 info`. Exit status 1 when a file could not be read or is no DG2
picture, 2 for a wrong command line."""
import os
import sys

from . import inspect


def _byte_count(count):
    return f"{count} byte" if count == 1 else f"{count} bytes"


def _reason(error):
    """An OSError in the words `dg2` gives its failures."""
    if isinstance(error, IsADirectoryError):
        return "is a directory"
    text = os.strerror(error.errno) if error.errno else str(error)
    return "cannot open: " + text[:1].lower() + text[1:]


def line(file, info):
    """The line `dg2 info` prints for a file, without its line break."""
    layout = "split-row" if info.layout == "split" else info.layout
    if info.error is not None:
        return f"{file}: {layout} ({info.error}), {_byte_count(info.bytes)}, BMP: no"
    bmp = "yes" if info.bmp else "no (it would pass 2 GiB)"
    return (
        f"{file}: {layout}, {info.width} x {info.height}, {_byte_count(info.bytes)}, "
        f"{info.missing} missing, BMP: {bmp}"
    )


def main(argv=None):
    files = sys.argv[1:] if argv is None else argv
    if not files or files[0] in ("-h", "--help"):
        stream = sys.stdout if files else sys.stderr
        stream.write(
            "usage: python3 -m dg2 FILE...\n"
            "Shows each file's layout, size, the bytes it lacks and whether a BMP can be made.\n"
        )
        return 0 if files else 2
    status = 0
    out = sys.stdout.buffer
    for file in files:
        try:
            info = inspect(file)
        except OSError as error:
            sys.stdout.flush()
            sys.stderr.buffer.write(
                os.fsencode(file) + b": error: " + _reason(error).encode() + b"\n"
            )
            sys.stderr.flush()
            status = 1
            continue
        if info.error is not None:
            status = 1
        out.write(os.fsencode(line(file, info)) + b"\n")
    out.flush()
    return status


if __name__ == "__main__":
    sys.exit(main())
