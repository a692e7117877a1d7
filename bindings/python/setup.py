"""The dg2 package's extension: libdg2's sources and the system library's memory figure,
compiled in (no libdg2 need be installed). `pip install --no-build-isolation ./bindings/python`
from a checkout of the tree; the Debian package and `make python` build it with CMake instead."""
import os
import re

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

here = os.path.dirname(os.path.abspath(__file__))
tree = os.path.normpath(os.path.join(here, "..", ".."))
header = os.path.join(tree, "lib", "dg2", "include", "dg2", "dg2.h")
with open(header, encoding="utf-8") as f:
    version = re.search(r'#define DG2_VERSION_STRING "([0-9.]+)"', f.read()).group(1)

# Paths relative to this directory, as setuptools wants them.
sources = ["src/_dg2.cpp"]
sources += [
    f"../../lib/dg2/src/{name}.cpp" for name in ("format", "colour", "decode", "render", "encode", "kind")
]
sources.append("../../src/platform/system/posix.cpp")


class BuildExt(build_ext):
    """Objects named by their place in the tree, so that those of the files outside this
    directory stay inside the build directory."""

    def build_extensions(self):
        named = self.compiler.object_filenames

        def object_filenames(source_filenames, strip_dir=0, output_dir=""):
            inside = [os.path.relpath(os.path.abspath(s), tree) for s in source_filenames]
            return named(inside, strip_dir, output_dir)

        self.compiler.object_filenames = object_filenames
        super().build_extensions()


setup(
    version=version,
    packages=["dg2"],
    ext_modules=[
        Extension(
            "dg2._dg2",
            sources=sources,
            include_dirs=["../../lib/dg2/include", "../../src"],
            extra_compile_args=["-std=c++20", "-fvisibility=hidden"],
            define_macros=[("Py_LIMITED_API", "0x030B0000")],
            py_limited_api=True,
            language="c++",
        )
    ],
    cmdclass={"build_ext": BuildExt},
    options={"bdist_wheel": {"py_limited_api": "cp311"}},
)
