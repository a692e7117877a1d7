#!/usr/bin/env python3
"""dg2 on junk headers: the trial's random-byte files converted, and 6-byte files thumbnailed.

    run.py BUILD_DIR [full|tiny]

Writes the junk files (mkjunk.py: 2,000 at full scale, 200 at tiny) to BUILD_DIR/bench-work-junk,
then measures, each in a process of its own (wall time, maximum resident set size):
  - `dg2 convert -q -o OUT DIR` over all of them on all cores, and on one job;
  - `dg2 thumbnail` of 6-byte files: those of the trial, and the headers that take the most work
    (the largest pictures the rule lets through, and the largest it refuses).
The times include starting GNU time (/usr/bin/time, which gives the peak), about a millisecond.
Prints the figures beside their goals (convert under 10 s and 100 MB; each thumbnail under 50 ms
and 20 MB); judges nothing.
"""
import os
import shutil
import struct
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))


def measured(args):
    """(exit status, seconds, peak MB) of a command, its output thrown away. The peak comes from
    GNU time, itself a small process: a child of this Python process would carry the parent's
    memory into its own peak (the high-water mark survives exec)."""
    start = time.perf_counter()
    result = subprocess.run(["/usr/bin/time", "-f", "%x %M", *args], stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True)
    seconds = time.perf_counter() - start
    status, kilobytes = result.stderr.splitlines()[-1].split()
    return int(status), seconds, int(kilobytes) / 1024


def main():
    if len(sys.argv) not in (2, 3) or (len(sys.argv) == 3 and sys.argv[2] not in ("full", "tiny")):
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    scale = sys.argv[2] if len(sys.argv) == 3 else "full"
    dg2 = os.path.join(build, "dg2")
    work = os.path.join(build, "bench-work-junk")
    shutil.rmtree(work, ignore_errors=True)
    junk = os.path.join(work, "rnd")
    count = 2000 if scale == "full" else 200
    subprocess.run([sys.executable, os.path.join(here, "mkjunk.py"), junk, str(count)], check=True)
    names = sorted(os.listdir(junk))
    total = sum(os.path.getsize(os.path.join(junk, n)) for n in names)
    print(f"== dg2 on junk headers: {count} random-byte files, {total / 1e6:.1f} MB")
    for label, jobs in (("all cores", []), ("-j 1", ["-j", "1"])):
        out = os.path.join(work, "out")
        shutil.rmtree(out, ignore_errors=True)
        status, seconds, peak = measured([dg2, "convert", "-q", *jobs, "-o", out, junk])
        made = sum(len(files) for _, _, files in os.walk(out))
        size = sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(out) for f in fs)
        print(f"convert, {label:<9}: {seconds:7.3f} s, peak {peak:6.1f} MB (goals: < 10 s, "
              f"< 100 MB); status {status}, {made} PNG files, {size / 1e6:.2f} MB")

    # The trial's 6-byte files, and the headers that cost the most: the largest pictures a file of
    # 6 bytes may promise and still be read (lacking at most 16 MiB), and the largest of all.
    sixes = [os.path.join(junk, n) for n in names if os.path.getsize(os.path.join(junk, n)) == 6]
    worst = {"PP 4095 x 4096": (b"PP", 4095, 4096), "DC 2896 x 2896": (b"DC", 2896, 2896),
             "PP 65535 x 256": (b"PP", 65535, 256), "DC 1 x 65535": (b"DC", 1, 65535),
             "DC 40959 x 40959": (b"DC", 40959, 40959), "PP 65535 x 65535": (b"PP", 65535, 65535)}
    headers = os.path.join(work, "headers")
    os.makedirs(headers)
    for label, (magic, width, height) in worst.items():
        path = os.path.join(headers, label.replace(" ", "") + ".dg2")
        with open(path, "wb") as f:
            f.write(magic + struct.pack(">HH", width, height))
        sixes.append(path)
    thumb = os.path.join(work, "t.png")
    results = []
    for path in sixes:
        status, seconds, peak = measured([dg2, "thumbnail", path, thumb])
        results.append((seconds, peak, status, path))
    print(f"thumbnail of {len(sixes)} 6-byte files ({len(sixes) - len(worst)} of the trial):")
    for label in worst:
        seconds, peak, status, _ = next(r for r in results
                                        if r[3].endswith(label.replace(" ", "") + ".dg2"))
        print(f"  {label:<17} {seconds * 1e3:6.1f} ms, peak {peak:5.1f} MB, status {status}")
    slowest = max(results)
    biggest = max(results, key=lambda r: r[1])
    print(f"  slowest: {slowest[0] * 1e3:.1f} ms ({os.path.basename(slowest[3])}); largest peak: "
          f"{biggest[1]:.1f} MB ({os.path.basename(biggest[3])}) (goals: < 50 ms, < 20 MB)")


if __name__ == "__main__":
    main()
