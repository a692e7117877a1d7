#!/usr/bin/python3
"""Every CTest name of the build is stable: none made of a parameter's raw bytes or of a
pointer's value (which change from build to build), none with a comment, none twice.

    test_names.py CTEST BUILD_DIR"""
import json
import re
import subprocess
import sys

UNSTABLE = re.compile(r"object <|0x[0-9a-f]{6,}|#")


def main():
    ctest, build = sys.argv[1], sys.argv[2]
    listing = subprocess.run([ctest, "--show-only=json-v1"], cwd=build, check=True,
                             capture_output=True, text=True).stdout
    names = [test["name"] for test in json.loads(listing)["tests"]]
    bad = [name for name in names if UNSTABLE.search(name)]
    twice = sorted({name for name in names if names.count(name) > 1})
    for name in bad:
        print("unstable name: " + name)
    for name in twice:
        print("name used twice: " + name)
    print(f"{len(names)} test names, {len(bad)} unstable, {len(twice)} used twice")
    return 1 if bad or twice or not names else 0


if __name__ == "__main__":
    sys.exit(main())
