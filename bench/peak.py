#!/usr/bin/env python3
"""Runs a command and prints its peak memory (maximum resident set size) in MB.

    peak.py COMMAND [ARGUMENT ...]

The command's standard output is thrown away; its standard error stays.
"""
import os
import subprocess
import sys

if len(sys.argv) < 2:
    sys.exit(__doc__)
child = subprocess.Popen(sys.argv[1:], stdout=subprocess.DEVNULL)
_, status, usage = os.wait4(child.pid, 0)
print(f"{usage.ru_maxrss / 1024:7.1f} MB")
