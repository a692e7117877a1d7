#!/bin/sh
# Builds zlib and libpng for the browser build from Debian's own source packages (the versions the
# native build links, so that the page's PNG files are byte for byte those of dg2 convert), into
# DIR/prefix:
#   cmake/emscripten-png.sh DIR
# The sources come through a private apt configuration in a temporary directory (its own deb-src
# line, package lists and cache), so the system's sources stay as they are. Both are compiled
# directly with emcc: zlib's CMakeLists fails on Debian's tree (win32/ removed), and libpng needs
# only its prebuilt configuration header.
set -eu
dir=$(mkdir -p "$1" && cd "$1" && pwd)
prefix=$dir/prefix
[ -f "$prefix/lib/libpng.a" ] && [ -f "$prefix/lib/libz.a" ] && exit 0

apt=$(mktemp -d)
trap 'rm -rf "$apt"' EXIT
mkdir -p "$apt/lists/partial" "$apt/parts" "$apt/cache/archives/partial"
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
echo "deb-src http://deb.debian.org/debian $suite main" >"$apt/sources.list"
set -- -o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts="$apt/parts" \
    -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache" -o APT::Sandbox::User="$(id -un)"
apt-get "$@" -qq update
rm -rf "$dir/src" && mkdir -p "$dir/src"
(cd "$dir/src" && apt-get "$@" -qq source zlib libpng1.6 >/dev/null)
zlib=$(find "$dir/src" -mindepth 1 -maxdepth 1 -type d -name 'zlib-*' | head -n 1)
png=$(find "$dir/src" -mindepth 1 -maxdepth 1 -type d -name 'libpng1.6-*' | head -n 1)

flags="-O2 -DNDEBUG"
mkdir -p "$prefix/lib" "$prefix/include" "$dir/obj/zlib" "$dir/obj/png"

cp "$zlib/zconf.h.in" "$zlib/zconf.h"
for source in adler32 compress crc32 deflate infback inffast inflate inftrees trees uncompr zutil; do
    emcc $flags -I"$zlib" -c "$zlib/$source.c" -o "$dir/obj/zlib/$source.o"
done
rm -f "$prefix/lib/libz.a"
emar rcs "$prefix/lib/libz.a" "$dir/obj/zlib"/*.o
cp "$zlib/zlib.h" "$zlib/zconf.h" "$prefix/include/"

cp "$png/scripts/pnglibconf.h.prebuilt" "$png/pnglibconf.h"
for source in png pngerror pngget pngmem pngpread pngread pngrio pngrtran pngrutil pngset \
    pngtrans pngwio pngwrite pngwtran pngwutil; do
    emcc $flags -I"$png" -I"$prefix/include" -c "$png/$source.c" -o "$dir/obj/png/$source.o"
done
rm -f "$prefix/lib/libpng.a"
emar rcs "$prefix/lib/libpng.a" "$dir/obj/png"/*.o
cp "$png/png.h" "$png/pngconf.h" "$png/pnglibconf.h" "$prefix/include/"
