#!/usr/bin/env python3
"""Times shell commands in alternation and prints the ratio of each to the first.

    alternate.py ROUNDS PREPARE NAME_1 COMMAND_1 NAME_2 COMMAND_2 [NAME COMMAND ...]

Each round runs every command once, PREPARE before each, and the order swaps from one round to the
next (1 2 3, 3 2 1, 1 2 3, ...). On a shared machine whose load drifts over seconds, this keeps a
slow stretch from falling on one command only, as it can when each command's runs come as one
block. Prints each command's mean and median wall time, and for each command after the first the
ratio of the means and the median of the per-round ratios to the first. No figure is judged here.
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
    if len(sys.argv) < 7 or len(sys.argv) % 2 != 1:
        sys.exit(__doc__)
    rounds = int(sys.argv[1])
    prepare = sys.argv[2]
    names = sys.argv[3::2]
    commands = dict(zip(names, sys.argv[4::2]))
    times = {name: [] for name in names}
    for i in range(rounds):
        for name in names if i % 2 == 0 else reversed(names):
            subprocess.run(prepare, shell=True, check=True)
            times[name].append(timed(commands[name]))
    for name in names:
        t = times[name]
        print(f"{name:<18} {len(t):>3} runs  mean {statistics.mean(t) * 1e3:7.1f} ms  "
              f"median {statistics.median(t) * 1e3:7.1f} ms")
    first = names[0]
    for name in names[1:]:
        ratios = [y / x for x, y in zip(times[first], times[name])]
        print(f"{name} / {first}: ratio of means "
              f"{statistics.mean(times[name]) / statistics.mean(times[first]):.2f}, "
              f"median of the per-round ratios {statistics.median(ratios):.2f}")


if __name__ == "__main__":
    main()
