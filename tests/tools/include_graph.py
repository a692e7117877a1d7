#!/usr/bin/python3
"""The include graph of the sources: no program module includes the host's or the virtual
machine's headers (it reaches them through src/platform's own headers), nothing under
src/platform includes the program (a host that starts it is an entry point in apps/), libdg2
includes nothing of the program, nothing in src/ or lib/ includes apps/, and the modules of src/
include each other without loops.

    include_graph.py ROOT        prints the module graph; exit status 1 on a breach

A module is a directory of src/ (src/platform's headers are one, each of its subdirectories
another). Quoted includes are resolved
against the including file's directory, then src/, then lib/dg2/include; others are the
system's."""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]', re.M)
PROGRAM = {"driver", "run", "dg2", "bmp", "cache", "display"}
PUBLIC = "dg2/dg2.h"  # libdg2's header, always included as <dg2/dg2.h>


def sources(top):
    for base, _, names in os.walk(top):
        for name in sorted(names):
            if name.endswith((".cpp", ".h", ".c")):
                yield os.path.join(base, name)


def module_of(path, src):
    rel = os.path.relpath(path, src)
    parts = rel.split(os.sep)
    if len(parts) == 1:
        return os.path.splitext(parts[0])[0]
    if parts[0] == "platform" and len(parts) > 2:
        return "platform/" + parts[1]
    return parts[0]


def includes(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return INCLUDE.findall(f.read())


def main():
    root = os.path.abspath(sys.argv[1])
    src = os.path.join(root, "src")
    lib = os.path.join(root, "lib", "dg2")
    failures = []

    # libdg2: its own files and the system's, nothing else.
    for path in sources(lib):
        for kind, name in includes(path):
            if kind == "<":
                top = name.split("/")[0]
                if name != PUBLIC and (top in PROGRAM or top == "platform"):
                    failures.append(f"{path}: <{name}> is the program's")
                continue
            here = os.path.join(os.path.dirname(path), name)
            public = os.path.join(lib, "include", name)
            if not (os.path.exists(here) or os.path.exists(public)):
                failures.append(f'{path}: "{name}" is not libdg2\'s own')

    graph = {}
    for path in sources(src):
        module = module_of(path, src)
        edges = graph.setdefault(module, set())
        for kind, name in includes(path):
            if kind == "<":
                if name == PUBLIC:
                    edges.add("libdg2")
                continue
            if os.path.exists(os.path.join(os.path.dirname(path), name)):
                target = module_of(os.path.join(os.path.dirname(path), name), src)
            else:
                target = module_of(os.path.join(src, name), src)  # generated headers too
            if module in PROGRAM and target in ("platform/host", "platform/machine"):
                failures.append(f'{path}: "{name}": a program module reaches the host or the '
                                "machine only through src/platform's headers")
            if module.startswith("platform") and target in PROGRAM:
                failures.append(f'{path}: "{name}": the platform includes the program; an '
                                "entry point in apps/ starts it")
            if name.startswith("apps/") or target == "apps":
                failures.append(f'{path}: "{name}": src/ includes nothing of apps/')
            if target != module:
                edges.add(target)

    # Loops: a depth-first walk that meets a module on its own path.
    state = {}
    stack = []

    def visit(module):
        state[module] = "open"
        stack.append(module)
        for target in sorted(graph.get(module, ())):
            if state.get(target) == "open":
                loop = stack[stack.index(target):] + [target]
                failures.append("loop: " + " -> ".join(loop))
            elif target not in state:
                visit(target)
        stack.pop()
        state[module] = "done"

    for module in sorted(graph):
        if module not in state:
            visit(module)

    for module in sorted(graph):
        print(f"{module} -> {', '.join(sorted(graph[module])) or '(nothing)'}")
    for failure in failures:
        print("FAIL " + failure, file=sys.stderr)
    if not graph.get("driver"):
        print("FAIL no module graph found under " + src, file=sys.stderr)
        return 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
