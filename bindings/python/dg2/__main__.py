"""python3 -m dg2 [--json] [-r] FILE|DIR...: each file's layout, size, the bytes it lacks and
whether a BMP can be made, as `dg2 info` prints it: the same lines, the same JSON, the same errors
and exit status (1 when a file could not be read or is no DG2 picture, 2 for a wrong command line).
A directory stands for the .dg2 files in it (any letter case), in the order of their names' bytes;
-r takes those of its subdirectories too, where they come in that order."""
import json
import os
import stat
import sys

from . import _dg2

USAGE = """Show each file's layout, size, the bytes it lacks and whether a BMP can be made.
Usage: python3 -m dg2 [OPTIONS] FILE...

Positionals:
  FILE TEXT ... REQUIRED      DG2 files, and directories to list the DG2 files of

Options:
  -h,--help                   Print this help message and exit
  --json                      One JSON array, an object per file
  -r,--recursive              Look for DG2 files in subdirectories of the directories named too

"""

# The kinds of picture `dg2 encode` reads.
_ENCODABLE = ("PNG", "BMP")

# Enough of a file for its header and for telling a picture of another kind.
_HEAD_SIZE = max(_dg2.HEADER_SIZE, _dg2.KIND_SIZE)


class _Messages:
    """Lines on standard error as `dg2` writes them: its tag coloured on a terminal unless
    NO_COLOR is set."""

    def __init__(self):
        terminal = sys.stderr.isatty()
        self.colour = terminal and not os.environ.get("NO_COLOR")

    def write(self, subject, tag, colour, reason):
        if self.colour:
            tag = f"\x1b[{colour}m{tag}\x1b[0m"
        sys.stdout.flush()
        sys.stderr.buffer.write(subject + b": " + tag.encode() + b": " + reason.encode() + b"\n")
        sys.stderr.flush()

    def error(self, subject, reason):
        self.write(subject, "error", "1;31", reason)

    def note(self, subject, text):
        self.write(subject, "note", "1;36", text)


def _system_error(error):
    text = os.strerror(error.errno) if error.errno else str(error)
    return text[:1].lower() + text[1:]


def _join(directory, name):
    if not directory:
        return name
    return directory + name if directory.endswith(b"/") else directory + b"/" + name


def _has_dg2_extension(name):
    return len(name) > 4 and name[-4:].lower() == b".dg2"


class _Walk:
    """The files `dg2 info` looks at for its arguments, as (path, error) pairs with path in
    bytes and error None or the reason the path is no file to look at. Each file comes once,
    however often it is named or linked to; links to directories are not followed."""

    def __init__(self, arguments, recursive):
        self.arguments = arguments
        self.recursive = recursive
        self.skipped = 0  # subdirectories left out without -r
        self._seen = set()

    def _first(self, device, inode):
        if (device, inode) in self._seen:
            return False
        self._seen.add((device, inode))
        return True

    def __iter__(self):
        for argument in self.arguments:
            try:
                status = os.stat(argument)
            except OSError as error:
                yield argument, _system_error(error)
                continue
            if not stat.S_ISDIR(status.st_mode):
                if self._first(status.st_dev, status.st_ino):
                    yield argument, None
                continue
            try:
                entries = self._list(argument)
            except OSError as error:
                yield argument, "cannot read the directory: " + _system_error(error)
                continue
            found = yield from self._level(argument, entries, status.st_dev)
            if not found:
                yield argument, (
                    "no .dg2 files in this directory or below"
                    if self.recursive
                    else "no .dg2 files in this directory (-r looks into subdirectories)"
                )

    @staticmethod
    def _list(path):
        with os.scandir(path) as listing:
            return sorted(listing, key=lambda entry: entry.name)

    def _level(self, path, entries, device):
        """Yields what one directory holds; returns whether it held a file to look at."""
        found = False
        for entry in entries:
            inside = _join(path, entry.name)
            try:
                link = entry.is_symlink()
                directory = not link and entry.is_dir(follow_symlinks=False)
                regular = not link and entry.is_file(follow_symlinks=False)
                inode = entry.inode()
            except OSError:
                continue
            file_device = device
            if link:
                # A link counts as the file it points at.
                try:
                    status = os.stat(inside)
                except OSError as error:
                    if _has_dg2_extension(entry.name):
                        found = True
                        yield inside, "the link leads nowhere: " + _system_error(error)
                    continue
                if not stat.S_ISREG(status.st_mode):
                    continue
                regular = True
                file_device, inode = status.st_dev, status.st_ino
            if directory:
                if not self.recursive:
                    self.skipped += 1
                    continue
                try:
                    below = self._list(inside)
                except OSError as error:
                    found = True
                    yield inside, "cannot read the directory: " + _system_error(error)
                    continue
                if (yield from self._level(inside, below, device)):
                    found = True
                continue
            if not regular or not _has_dg2_extension(entry.name):
                continue
            found = True
            if self._first(file_device, inode):
                yield inside, None
        return found


def _look(path):
    """(info, head) for the file at path: its header and first bytes, its size; the whole of a
    file that is not a regular one (a pipe). Raises OSError with dg2's reason."""
    try:
        f = open(path, "rb")
    except OSError as error:
        raise OSError(error.errno, "cannot open: " + _system_error(error)) from None
    with f:
        try:
            regular = stat.S_ISREG(os.fstat(f.fileno()).st_mode)
            head = f.read(_HEAD_SIZE) if regular else f.read()
            size = max(os.fstat(f.fileno()).st_size, len(head)) if regular else len(head)
        except OSError as error:
            raise OSError(error.errno, "cannot read: " + _system_error(error)) from None
    return _dg2.inspect_header(head, size, path, False, False), head


def _problem(info, head):
    """dg2's words for a file that is no DG2 picture."""
    # A file of fewer bytes than a header is said to be no more than that.
    short = info.bytes < _dg2.HEADER_SIZE
    kind = None if short else _dg2.other_kind(head)
    if kind is None:
        return info.error
    return f"a {kind} file, not DG2" + (": dg2 encode makes one" if kind in _ENCODABLE else "")


def _byte_count(count):
    return f"{count} byte" if count == 1 else f"{count} bytes"


def _line(file, info, problem=None):
    """The line `dg2 info` prints for a file (a str), without its line break."""
    layout = "split-row" if info.layout == "split" else info.layout
    if info.error is not None:
        return f"{file}: {layout} ({problem or info.error}), {_byte_count(info.bytes)}, BMP: no"
    bmp = "yes" if info.bmp else "no (it would pass 2 GiB)"
    note = f"; {info.note}" if info.note else ""
    return (
        f"{file}: {layout}, {info.width} x {info.height}, {_byte_count(info.bytes)}, "
        f"{info.missing} missing, BMP: {bmp}{note}"
    )


def _name_fields(path):
    """The JSON fields of a file's name: as it is where it is UTF-8; else its valid parts with
    U+FFFD for the rest, and its bytes as they are in "file_bytes"."""
    try:
        return {"file": path.decode("utf-8")}
    except UnicodeDecodeError:
        return {"file": path.decode("utf-8", "replace"), "file_bytes": list(path)}


def _entry(file, info, problem=None):
    """The object `dg2 info --json` gives a file (file: str or bytes)."""
    fields = _name_fields(os.fsencode(file))
    fields.update(
        layout=info.layout,
        width=info.width,
        height=info.height,
        bytes=info.bytes,
        missing=info.missing,
        bmp=info.bmp,
    )
    if info.error is not None:
        fields["error"] = problem or info.error
    elif info.cut:
        fields["error"] = info.note
    elif info.note:
        fields["note"] = info.note
    return fields


def _parse(args, messages):
    """(json, recursive, files), or an exit status for --help and wrong command lines."""
    as_json = recursive = False
    files = []
    unexpected = None
    options = True
    ends = False
    for arg in args:
        if options and arg == "--":
            options = False
            # As dg2's parser has it: names after "--" only where none came before.
            ends = bool(files)
        elif not options and ends:
            unexpected = unexpected or arg
        elif options and arg.startswith("--"):
            word = arg.split("=", 1)[0]
            if word == "--help":
                sys.stdout.write(USAGE)
                return 0
            if word == "--json":
                as_json = True
            elif word == "--recursive":
                recursive = True
            else:
                unexpected = unexpected or arg
        elif options and arg.startswith("-") and len(arg) > 1:
            for letter in arg[1:]:
                if letter == "h":
                    sys.stdout.write(USAGE)
                    return 0
                if letter != "r":
                    unexpected = unexpected or "-" + letter
                    break
                recursive = True
        else:
            files.append(arg)
    if not files:
        return _usage(messages, "FILE is required")
    if unexpected is not None:
        return _usage(messages, "The following argument was not expected: " + unexpected)
    return as_json, recursive, files


def _usage(messages, text):
    messages.error(b"dg2", text)
    sys.stderr.write("Run 'python3 -m dg2 --help' for more information.\n")
    return 2


def main(argv=None):
    messages = _Messages()
    parsed = _parse(sys.argv[1:] if argv is None else list(argv), messages)
    if isinstance(parsed, int):
        return parsed
    as_json, recursive, files = parsed
    walk = _Walk([os.fsencode(file) for file in files], recursive)
    out = sys.stdout.buffer
    entries = []
    status = 0

    def failed(path, reason):
        nonlocal status
        messages.error(path, reason)
        status = 1
        if as_json:
            entries.append({**_name_fields(path), "error": reason})

    for path, error in walk:
        if error is not None:
            failed(path, error)
            continue
        try:
            info, head = _look(path)
        except OSError as error:
            failed(path, error.strerror)
            continue
        problem = None
        if info.error is not None:
            status = 1
            problem = _problem(info, head)
        elif info.cut:
            status = 1  # refused, as dg2 convert refuses it
        if as_json:
            entries.append(_entry(path, info, problem))
        else:
            out.write(os.fsencode(_line(os.fsdecode(path), info, problem)) + b"\n")
    if as_json:
        out.write(json.dumps(entries, indent=2, ensure_ascii=False).encode() + b"\n")
    out.flush()
    if walk.skipped:
        noun = "subdirectory" if walk.skipped == 1 else "subdirectories"
        messages.note(b"dg2", f"{walk.skipped} {noun} skipped; -r looks into them too")
    return status


if __name__ == "__main__":
    sys.exit(main())
