#!/usr/bin/python3
"""The dg2 Python package's speed, on the bench corpus (mkcorpus), beside what it is held to:

  - Image.open(path).load() over the corpus against the Pillow recipe of bench/peer_pillow.py
    (its decoding alone, Image.save made a no-op, and whole, BMP files written): goal 5x faster;
  - dg2.decode over every file against `dg2 convert -j 1 --format bmp` on the same files (a
    process of its own, as a user runs it): goal at most 1.3x its time, in-process and as a
    `python3` process that imports dg2 and decodes every file;
  - dg2.inspect(bytes): goal under 20 microseconds a call;
  - dg2.decode and Image.open().load() on 4 threads against 1 (the GIL released), on the
    corpus and on sixteen pictures of 2000 x 2000.

    bench/python_bench.py BUILD_DIR [full|tiny]

BUILD_DIR holds dg2, bench/mkcorpus and python/ (the built package). Each figure is the median
of alternating rounds, the files in the page cache. Every round of every figure runs in an
interpreter of its own (`python_bench.py --one NAME BUILD_DIR SCALE`, which times one pass over
the files after its imports): in a process that has decoded before, the C library's heap keeps
memory that a fresh one must fault in, and the figures would depend on what ran before them. No
figure is judged: the run prints them.
"""
import concurrent.futures
import glob
import os
import shutil
import statistics
import subprocess
import sys
import time
import timeit

one = sys.argv[2] if sys.argv[1:2] == ["--one"] else None
arguments = sys.argv[3:] if one else sys.argv[1:]
build = os.path.abspath(arguments[0] if arguments else "build")
scale = arguments[1] if len(arguments) > 1 else "full"
rounds = {"full": 9, "tiny": 1}[scale]
sys.path.insert(0, os.path.join(build, "python"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from PIL import Image  # noqa: E402

import dg2  # noqa: E402
import dg2.pillow  # noqa: E402,F401
import peer_pillow  # noqa: E402

work = os.path.join(build, "bench-work-python")
corpus = os.path.join(work, "corpus")
big_dir = os.path.join(work, "big")
out = os.path.join(work, "out")
if one is None:
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(corpus)
    subprocess.run(
        [os.path.join(build, "bench", "mkcorpus"), corpus, scale],
        check=True,
        stdout=subprocess.DEVNULL,
    )
    # Sixteen big pictures (2000 x 2000, direct colour), each file milliseconds of work.
    os.makedirs(big_dir)
    import numpy

    rng = numpy.random.default_rng(1)
    for i in range(16 if scale == "full" else 2):
        with open(os.path.join(big_dir, f"big{i:02}.dg2"), "wb") as f:
            f.write(dg2.encode(rng.integers(0, 256, (2000, 2000, 3), dtype=numpy.uint8)))
files = sorted(glob.glob(os.path.join(corpus, "*.dg2")))
big_files = sorted(glob.glob(os.path.join(big_dir, "*.dg2")))
total = sum(os.path.getsize(f) for f in files)
for f in files + big_files:  # into the page cache
    with open(f, "rb") as fp:
        fp.read()
import numpy  # noqa: E402,F401  (imported before any timing, as dg2.decode's first call would)


def fresh_out():
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)


def dg2_convert():
    subprocess.run(
        [
            os.path.join(build, "dg2"),
            "convert",
            "-q",
            "-j",
            "1",
            "--format",
            "bmp",
            "-o",
            out,
            corpus,
        ],
        check=True,
    )


def decode_all():
    for f in files:
        dg2.decode(f)


DECODE_PROCESS = [
    sys.executable,
    "-c",
    "import sys, dg2\nfor f in sys.argv[1:]:\n    dg2.decode(f)\n",
    *files,
]


def decode_process():
    subprocess.run(
        DECODE_PROCESS, check=True, env=dict(os.environ, PYTHONPATH=os.path.join(build, "python"))
    )


# Four threads, each with a quarter of the files (a task per file would measure the executor's
# own overhead, some 30 microseconds a task, as much as a small file's decoding).
pool = concurrent.futures.ThreadPoolExecutor(4)
shares = [files[i::4] for i in range(4)]


def decode_share(share):
    for f in share:
        dg2.decode(f)


def decode_threads():
    list(pool.map(decode_share, shares))


def load_share(share):
    for f in share:
        with Image.open(f) as im:
            im.load()


def pillow_load_threads():
    list(pool.map(load_share, shares))


def big_decode():
    decode_share(big_files)


def big_decode_threads():
    list(pool.map(decode_share, [big_files[i::4] for i in range(4)]))


def big_load():
    load_share(big_files)


def big_load_threads():
    list(pool.map(load_share, [big_files[i::4] for i in range(4)]))


def pillow_load():
    for f in files:
        with Image.open(f) as im:
            im.load()


def pillow_bmp():
    for f in files:
        with Image.open(f) as im:
            im.save(os.path.join(out, os.path.basename(f)[:-4] + ".bmp"))


def recipe_decode():
    save = Image.Image.save
    Image.Image.save = lambda *args, **kwargs: None
    try:
        for f in files:
            peer_pillow.convert(f, out)
    finally:
        Image.Image.save = save


def recipe_bmp():
    for f in files:
        peer_pillow.convert(f, out)


# name: (what runs, whether it writes into out/, its label)
runs = {
    "convert": (dg2_convert, True, "dg2 convert -j 1 --format bmp"),
    "decode": (decode_all, False, "dg2.decode, every file (in-process)"),
    "process": (decode_process, False, "python3 -c 'dg2.decode every file'"),
    "load": (pillow_load, False, "Image.open(f).load()"),
    "decode-4": (decode_threads, False, "dg2.decode, 4 threads"),
    "load-4": (pillow_load_threads, False, "Image.open(f).load(), 4 threads"),
    "save": (pillow_bmp, True, "Image.open(f).save(BMP)"),
    "big-decode": (big_decode, False, "big pictures: dg2.decode"),
    "big-decode-4": (big_decode_threads, False, "big pictures: dg2.decode, 4 threads"),
    "big-load": (big_load, False, "big pictures: Image.open().load()"),
    "big-load-4": (big_load_threads, False, "big pictures: load(), 4 threads"),
    "recipe": (recipe_decode, False, "peer_pillow recipe, decoding alone"),
    "recipe-bmp": (recipe_bmp, True, "peer_pillow recipe, BMP written"),
}
if one is not None:
    run = runs[one][0]
    start = time.perf_counter()
    run()
    print(time.perf_counter() - start)
    sys.exit(0)

times = {name: [] for name in runs}
for round in range(rounds + 1):  # the first warms up (the page cache, the disk) and is not counted
    for name, (run, writes, _) in runs.items():
        if writes:
            fresh_out()
        if name in ("convert", "process"):  # processes of their own already
            start = time.perf_counter()
            run()
            elapsed = time.perf_counter() - start
        else:
            result = subprocess.run(
                [sys.executable, __file__, "--one", name, build, scale],
                check=True,
                capture_output=True,
                text=True,
            )
            elapsed = float(result.stdout)
        if round:
            times[name].append(elapsed)
median = {name: statistics.median(t) for name, t in times.items()}

print(f"corpus: {len(files)} files, {total / 1e6:.1f} MB; {rounds} rounds, medians")
print(f"big pictures: {len(big_files)} of 2000 x 2000")
for name, (_, _, label) in runs.items():
    print(f"  {label:<40} {median[name] * 1000:9.1f} ms   (min {min(times[name]) * 1000:.1f})")
print("ratios:")
for label, ratio, goal in [
    ("recipe decoding / Image.open().load()", median["recipe"] / median["load"], "goal >= 5"),
    ("recipe with BMP / Image.open().save(BMP)", median["recipe-bmp"] / median["save"], ""),
    ("dg2.decode in-process / dg2 convert", median["decode"] / median["convert"], "goal <= 1.3"),
    ("python3 process / dg2 convert", median["process"] / median["convert"], ""),
    ("dg2.decode, 1 thread / 4 threads", median["decode"] / median["decode-4"], ""),
    ("Image.open().load(), 1 thread / 4 threads", median["load"] / median["load-4"], ""),
    ("big: dg2.decode, 1 thread / 4 threads", median["big-decode"] / median["big-decode-4"], ""),
    ("big: load(), 1 thread / 4 threads", median["big-load"] / median["big-load-4"], ""),
]:
    print(f"  {label:<42} {ratio:6.2f}x  {goal}")

header = open(files[0], "rb").read()
for label, data in (("a whole file's bytes", header), ("its 6 header bytes", header[:6])):
    number = 20000 if scale == "full" else 2000
    best = min(timeit.repeat(lambda: dg2.inspect(data), number=number, repeat=5)) / number
    print(f"  dg2.inspect({label}) {best * 1e6:10.2f} us a call  (goal < 20)")
