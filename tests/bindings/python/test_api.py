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
    expected = ("palettized", 641, 3, len(data), 5, True, None)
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


def test_module_prints_what_dg2_info_prints(tmp_path):
    files = {
        "w704.dg2": direct_file(704, 2),
        "b00.dg2": direct_file(512, 1),
        "p.dg2": palettized_file(3, 3),
        "cut.dg2": direct_file(9, 9)[:-3],
        "one.dg2": b"D",
        "text.txt": b"hello, world\n",
        "huge.dg2": header(b"DC", 0xFFFF, 0xFFFF),
        "empty.dg2": b"",
    }
    for name, data in files.items():
        (tmp_path / name).write_bytes(data)
    (tmp_path / "dir.dg2").mkdir()
    names = sorted(files) + ["dir.dg2", "missing.dg2"]
    # Names in UTF-8 and names that are not.
    for name in ("\u7d75.dg2", os.fsdecode(b"\xff\xfe.dg2")):
        (tmp_path / name).write_bytes(direct_file(2, 2))
        names.append(name)
    for chosen in (names, ["--json", *names], ["w704.dg2", "p.dg2"]):
        theirs = run_dg2("info", *chosen, cwd=tmp_path)
        ours = subprocess.run(
            [sys.executable, "-m", "dg2", *chosen],
            capture_output=True,
            cwd=tmp_path,
            env=PACKAGE_ENV,
        )
        assert ours.stdout == theirs.stdout
        assert ours.stderr == theirs.stderr
        assert ours.returncode == theirs.returncode
    assert theirs.returncode == 0 and ours.stdout.count(b"\n") == 2
