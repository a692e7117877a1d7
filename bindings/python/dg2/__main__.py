"""python3 -m dg2 [--json] FILE...: each file's layout, size, the bytes it lacks and whether a BMP can be
made, in the words of `dg2 info`. Exit status 1 when a file could not be read or is no DG2
picture, 2 for a wrong command line."""
import json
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


def entry(file, info):
    """The object `dg2 info --json` gives a file."""
    fields = {
        "file": file,
        "layout": info.layout,
        "width": info.width,
        "height": info.height,
        "bytes": info.bytes,
        "missing": info.missing,
        "bmp": info.bmp,
    }
    if info.error is not None:
        fields["error"] = info.error
    return fields


USAGE = """usage: python3 -m dg2 [--json] FILE...
Shows each file's layout, size, the bytes it lacks and whether a BMP can be made.
  --json  one JSON array, an object per file
"""


def main(argv=None):
    args = sys.argv[1:] if argv is None else list(argv)
    if args[:1] in (["-h"], ["--help"]):
        sys.stdout.write(USAGE)
        return 0
    as_json = "--json" in args
    files = [a for a in args if a != "--json"]
    if not files:
        sys.stderr.write(USAGE)
        return 2
    status = 0
    out = sys.stdout.buffer
    entries = []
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
            entries.append({"file": file, "error": _reason(error)})
            continue
        if info.error is not None:
            status = 1
        if as_json:
            entries.append(entry(file, info))
        else:
            out.write(os.fsencode(line(file, info)) + b"\n")
    if as_json:
        # Names that are not UTF-8 keep their valid parts; the rest becomes U+FFFD.
        for fields in entries:
            fields["file"] = os.fsencode(fields["file"]).decode("utf-8", "replace")
        out.write(json.dumps(entries, indent=2, ensure_ascii=False).encode() + b"\n")
    out.flush()
    return status


if __name__ == "__main__":
    sys.exit(main())
