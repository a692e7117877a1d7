"""dg2.inspect, dg2.encode's own checks, the exceptions, threads, and python3 -m dg2 against
dg2 info."""
import io
import os
import subprocess
import sys
import threading
import time

import numpy as np
import pytest

import dg2
from conftest import PACKAGE_ENV, SOURCE, direct_file, header, palettized_file, run_dg2


class CountingReader(io.BytesIO):
    def __init__(self, data):
        super().__init__(data)
        self.taken = 0

    def read(self, size=-1):
        data = super().read(size)
        self.taken += len(data)
        return data


def test_inspect_reads_headers_of_every_kind_of_source(write):
    data = palettized_file(641, 3)[:-5]
    expected = ("palettized", 641, 3, len(data), 5, True, None, False,
                "lacks 5 of 2,441 bytes; they come out black")
    path = write("p.dg2", data)
    reader = CountingReader(b"junk" + data)
    reader.seek(4)
    for source in (data, bytearray(data), memoryview(data), path, os.fsencode(path) and path):
        assert tuple(dg2.inspect(source)) == expected
    assert tuple(dg2.inspect(reader)) == expected
    assert reader.taken == 6 and reader.tell() == 4
    info = dg2.inspect(data)
    assert (
        info.layout,
        info.width,
        info.height,
        info.bytes,
        info.missing,
        info.bmp,
        info.error,
        info.cut,
        info.note,
    ) == expected

    # A stream that cannot seek is read to its end.
    class Pipe(io.RawIOBase):
        def __init__(self):
            self.inner = io.BytesIO(data)

        def readable(self):
            return True

        def readinto(self, buffer):
            return self.inner.readinto(buffer)

    assert tuple(dg2.inspect(io.BufferedReader(Pipe()))) == expected
    assert dg2.inspect(header(b"DC", 0xFFFF, 0xFFFF)).bmp is False


def test_exceptions():
    for call in (dg2.decode, dg2.inspect, lambda path: dg2.render(path, "board")):
        with pytest.raises(FileNotFoundError) as raised:
            call("/nonexistent/x.dg2")
        assert raised.value.filename == "/nonexistent/x.dg2"
        with pytest.raises(IsADirectoryError):
            call(SOURCE)
    for call in (dg2.decode, dg2.inspect):
        with pytest.raises(TypeError):
            call(12)
    assert issubclass(dg2.Error, ValueError)
    rgb = np.zeros((2, 2, 3), np.uint8)
    for arguments, exception, words in [
        ((rgb.astype(np.uint16),), TypeError, "the pixels must be uint8, not uint16"),
        ((np.zeros((2, 2, 2), np.uint8),), ValueError, "the pixels must be"),
        ((rgb,), ValueError, "layout must be one of auto, direct, palettized, not 'split'"),
        (
            (np.full((2, 2), 9, np.uint8),),
            dg2.Error,
            "the picture uses palette entry 9; the palette has 4",
        ),
        ((np.zeros((1, 70000, 3), np.uint8),), dg2.Error, "65,535"),
        (
            (np.random.default_rng(1).integers(0, 256, (40, 40, 3), dtype=np.uint8),),
            dg2.Error,
            'the picture has more than 256 colours; a palettized DG2 file holds at most 256 (layout="direct" takes any)',
        ),
    ]:
        keywords = {}
        if words.startswith("layout"):
            keywords["layout"] = "split"
        if "palette entry" in words:
            keywords["palette"] = np.zeros((4, 3), np.uint8)
        if "256 colours" in words:
            keywords["layout"] = "palettized"
        with pytest.raises(exception) as raised:
            dg2.encode(*arguments, **keywords)
        assert words in str(raised.value)


def test_encode_keeps_the_layout_and_the_colours():
    rng = np.random.default_rng(3)
    palette = rng.integers(0, 256, (16, 3), dtype=np.uint8)
    indices = rng.integers(0, 16, (5, 7), dtype=np.uint8)
    palettized = dg2.encode(indices, palette=palette)
    assert dg2.inspect(palettized).layout == "palettized"
    direct = dg2.encode(indices, palette=palette, layout="direct")
    assert dg2.inspect(direct).layout == "direct"
    back = dg2.decode(palettized)
    np.testing.assert_array_equal(back.indices, indices)
    np.testing.assert_array_equal(back.to_rgb(), dg2.decode(direct))
    # An array with a stride of its own (a view) encodes as its copy does.
    wide = rng.integers(0, 256, (4, 20, 3), dtype=np.uint8)
    assert dg2.encode(wide[:, 3:11]) == dg2.encode(np.ascontiguousarray(wide[:, 3:11]))
    assert dg2.inspect(dg2.encode(wide[:, :0])).width == 0


def test_threads_decode_in_parallel_with_the_same_results():
    data = direct_file(4096, 4096, seed=5)
    expected = dg2.decode(data)
    results = [None] * 6

    def work(i):
        results[i] = dg2.decode(data)

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(results))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for result in results:
        np.testing.assert_array_equal(result, expected)


def test_the_gil_is_released_while_decoding():
    # While another thread decodes, this one keeps running: the longest pause it sees is far
    # shorter than one decode, which it would wait out whole if the GIL were held.
    data = direct_file(8192, 4096, seed=6)
    start = time.perf_counter()
    dg2.decode(data)
    once = time.perf_counter() - start
    done = threading.Event()

    def work():
        for _ in range(4):
            dg2.decode(data)
        done.set()

    worker = threading.Thread(target=work)
    worker.start()
    longest = 0.0
    last = time.perf_counter()
    while not done.is_set():
        now = time.perf_counter()
        longest = max(longest, now - last)
        last = now
    worker.join()
    assert longest < once / 2, (longest, once)


# Names that are not UTF-8: a lone byte, a sequence cut short, an encoded surrogate.
NOT_UTF8 = [b"\xff\xfe.dg2", b"\xe7\xb5.dg2", b"\xed\xa0\x80.dg2"]

# The tree python3 -m dg2 and dg2 info are run in: name (bytes) -> contents, None for a directory.
INFO_TREE = {
    b"w704.dg2": direct_file(704, 2),
    b"b00.dg2": direct_file(512, 1),
    b"p.dg2": palettized_file(3, 3),
    b"cut.dg2": direct_file(9, 9)[:-3],
    b"one.dg2": b"D",
    b"text.txt": b"hello, world\n",
    b"huge.dg2": header(b"DC", 0xFFFF, 0xFFFF),
    b"empty.dg2": b"",
    b"dir.dg2": None,
    "\u7d75.dg2".encode(): direct_file(2, 2),
    **{name: direct_file(2, 2) for name in NOT_UTF8},
    # Pictures of other kinds under a DG2 name; one too short to be told.
    b"png.dg2": b"\x89PNG\r\n\x1a\n\0\0\0\rIHDR" + bytes(17),
    b"bmp.dg2": b"BM" + bytes(60),
    b"jpeg.dg2": b"\xff\xd8\xff\xe0" + bytes(20),
    b"gif.dg2": b"GIF87a" + bytes(20),
    b"bm.dg2": b"BM",
    b"notes.dg2": b"Notes of the meeting\n",
    # A directory as the walk finds it: names in byte order, any letter case of .dg2, other
    # files left out, subdirectories only with -r.
    b"tree": None,
    b"tree/B.DG2": direct_file(3, 1),
    b"tree/a.dg2": palettized_file(2, 2),
    b"tree/a.png": b"not looked at",
    b"tree/sub": None,
    b"tree/sub/deep": None,
    b"tree/sub/deep/z.dg2": direct_file(1, 1),
    b"tree/sub/gif.dg2": b"GIF89a" + bytes(4),
    b"tree/zz": None,
    b"tree/\xff.dg2": direct_file(1, 2),
    b"empty": None,
    b"nested": None,
    b"nested/only": None,
    b"nested/only/x.dg2": direct_file(1, 1),
}
# Links: one that leads nowhere (a line of its own), one to a file already listed (counted once),
# one to a directory (not followed).
INFO_LINKS = {
    b"tree/dangling.dg2": b"nowhere.dg2",
    b"tree/same.dg2": b"a.dg2",
    b"tree/linked.dg2": b"sub",
}
LISTED = [name.decode("utf-8", "surrogateescape") for name in INFO_TREE if b"/" not in name]
FILES = [n for n in LISTED if n not in ("tree", "empty", "nested")] + ["missing.dg2"]

# Command lines of dg2 info, with words each run must give (in its standard output, else its
# standard error) besides being the same from both.
INFO_CASES = [
    (FILES, ["p.dg2: palettized, 3 x 3", "BMP: no (it would pass 2 GiB)"]),
    (["--json", *FILES], ['"file_bytes": [', '"error": "a GIF file, not DG2"']),
    (["w704.dg2", "p.dg2"], ["w704.dg2: direct, 704 x 2"]),
    (
        ["png.dg2", "bmp.dg2", "jpeg.dg2", "gif.dg2", "bm.dg2", "notes.dg2"],
        [
            "png.dg2: unknown (a PNG file, not DG2: dg2 encode makes one), 33 bytes",
            "bmp.dg2: unknown (a BMP file, not DG2: dg2 encode makes one)",
            "jpeg.dg2: unknown (a JPEG file, not DG2), 24 bytes",
            "bm.dg2: unknown (not a DG2 file: fewer than 6 bytes)",
            'notes.dg2: unknown (not a DG2 file: it begins neither with "DC" nor with "PP")',
        ],
    ),
    (["missing.dg2", "dir.dg2"], ["missing.dg2: error: no such file or directory"]),
    (["tree"], ["tree/B.DG2: direct, 3 x 1", "dg2: note: 2 subdirectories skipped"]),
    (["-r", "tree"], ["tree/sub/deep/z.dg2: direct, 1 x 1", "the link leads nowhere"]),
    (["--json", "--recursive", "tree", "tree/a.dg2"], ['"file": "tree/\ufffd.dg2"']),
    (["tree/", "tree/same.dg2", "p.dg2", "p.dg2"], ["tree/a.dg2: palettized"]),
    (["empty", "nested"], ["no .dg2 files in this directory (-r looks into subdirectories)"]),
    (["-r", "empty", "nested"], ["empty: error: no .dg2 files in this directory or below"]),
    (["--json", "--", "-r", "empty"], ['"file": "-r"']),
    (["/dev/stdin"], ["/dev/stdin: direct, 2 x 2, 14 bytes, 0 missing"]),
]


@pytest.fixture(scope="module")
def info_tree(tmp_path_factory):
    root = tmp_path_factory.mktemp("info")
    for name, data in INFO_TREE.items():
        path = os.path.join(os.fsencode(root), name)
        if data is None:
            os.mkdir(path)
        else:
            with open(path, "wb") as f:
                f.write(data)
    for name, target in INFO_LINKS.items():
        os.symlink(target, os.path.join(os.fsencode(root), name))
    return root


@pytest.mark.parametrize("args, words", INFO_CASES, ids=[" ".join(c[0])[:40] for c in INFO_CASES])
def test_module_prints_what_dg2_info_prints(info_tree, args, words):
    stdin = direct_file(2, 2)
    theirs = run_dg2("info", *args, cwd=info_tree, input=stdin)
    ours = subprocess.run(
        [sys.executable, "-m", "dg2", *args],
        capture_output=True,
        cwd=info_tree,
        env=PACKAGE_ENV,
        input=stdin,
    )
    assert ours.stdout == theirs.stdout
    assert ours.stderr == theirs.stderr
    assert ours.returncode == theirs.returncode
    said = ours.stdout + ours.stderr
    for word in words:
        assert word.encode() in said, word


def test_module_line_counts_and_statuses(info_tree):
    # Good files alone: one line each and status 0; any bad one: status 1.
    good = subprocess.run(
        [sys.executable, "-m", "dg2", "w704.dg2", "b00.dg2"],
        capture_output=True,
        cwd=info_tree,
        env=PACKAGE_ENV,
    )
    assert good.returncode == 0 and good.stdout.count(b"\n") == 2 and good.stderr == b""
    assert b"b00.dg2: split-row, 512 x 1" in good.stdout
    for args in (["one.dg2"], ["missing.dg2"], ["empty"]):
        bad = subprocess.run(
            [sys.executable, "-m", "dg2", *args],
            capture_output=True,
            cwd=info_tree,
            env=PACKAGE_ENV,
        )
        assert bad.returncode == 1, args


def test_module_refuses_wrong_command_lines_as_dg2_info_does(info_tree):
    # The same error line and status; the hint names the module's own help.
    for args in ([], ["-x", "a"], ["-rj", "a"], ["--rec", "a"], ["-x"], ["a", "--", "b"]):
        theirs = run_dg2("info", *args, cwd=info_tree)
        ours = subprocess.run(
            [sys.executable, "-m", "dg2", *args],
            capture_output=True,
            cwd=info_tree,
            env=PACKAGE_ENV,
        )
        assert ours.returncode == theirs.returncode == 2, args
        assert ours.stdout == theirs.stdout == b""
        assert ours.stderr.splitlines()[0] == theirs.stderr.splitlines()[0], args
        assert ours.stderr.splitlines()[1] == b"Run 'python3 -m dg2 --help' for more information."
    shown = subprocess.run(
        [sys.executable, "-m", "dg2", "--help"], capture_output=True, env=PACKAGE_ENV
    )
    assert shown.returncode == 0 and b"-r,--recursive" in shown.stdout
