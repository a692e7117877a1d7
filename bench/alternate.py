#!/usr/bin/env python3
"""Times two shell commands in alternation and prints the ratio of the second to the first.

    alternate.py PAIRS PREPARE NAME_A COMMAND_A NAME_B COMMAND_B

Each pair runs PREPARE before each command, and the order within a pair swaps from one pair to the
next (A B, B A, A B, ...). On a shared machine whose load drifts over seconds, this keeps a slow
stretch from falling on one command only, as it can when each command's runs come as one block.
Prints each command's mean and median wall time, the ratio of the means and the median of the
per-pair ratios B / A. No figure is judged here.
"""
import statistics
import subprocess
import sys
import time


def timed(command):
    start = time.perf_counter()
    subprocess.run(command, shell=True, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def main():
    if len(sys.argv) != 7:
        sys.exit(__doc__)
    pairs = int(sys.argv[1])
    prepare = sys.argv[2]
    names = (sys.argv[3], sys.argv[5])
    commands = {sys.argv[3]: sys.argv[4], sys.argv[5]: sys.argv[6]}
    times = {name: [] for name in names}
    for i in range(pairs):
        for name in names if i % 2 == 0 else reversed(names):
            subprocess.run(prepare, shell=True, check=True)
            times[name].append(timed(commands[name]))
    a, b = names
    for name in names:
        t = times[name]
        print(f"{name:<8} {len(t):>3} runs  mean {statistics.mean(t) * 1e3:7.1f} ms  "
              f"median {statistics.median(t) * 1e3:7.1f} ms")
    ratios = [y / x for x, y in zip(times[a], times[b])]
    print(f"{b} / {a}: ratio of means {statistics.mean(times[b]) / statistics.mean(times[a]):.2f}, "
          f"median of the pair ratios {statistics.median(ratios):.2f}")


if __name__ == "__main__":
    main()
