#!/bin/sh
# Builds zlib and libpng for the browser build from Debian's own source packages (the versions the
# native build links, so that the page's PNG files are byte for byte those of dg2 convert), into
# DIR/prefix:
#   cmake/emscripten-png.sh DIR
# The sources come through cmake/debian-source.sh, which leaves the system's apt configuration
# as it is. Both are compiled
# directly with emcc: zlib's CMakeLists fails on Debian's tree (win32/ removed), and libpng needs
# only its prebuilt configuration header.
set -eu
dir=$(mkdir -p "$1" && cd "$1" && pwd)
prefix=$dir/prefix

flags="-O3 -DNDEBUG"
# zlib picks the word of its CRC-32 by processor and knows no WebAssembly, which has 64-bit
# integers: 8-byte words at -O3 took its CRC from 3.1 to 4.4 GB/s under Node (-O2, 4-byte words
# before), and the CRC is two thirds of convert-all's BMP work in the page.
zflags="$flags -DZ_TESTW=8"
built="$flags / $zflags"
[ -f "$prefix/lib/libpng.a" ] && [ -f "$prefix/lib/libz.a" ] && [ -f "$prefix/flags" ] &&
    [ "$(cat "$prefix/flags")" = "$built" ] && exit 0

"$(dirname "$0")/debian-source.sh" "$dir" zlib libpng1.6
zlib=$(find "$dir/src" -mindepth 1 -maxdepth 1 -type d -name 'zlib-*' | head -n 1)
png=$(find "$dir/src" -mindepth 1 -maxdepth 1 -type d -name 'libpng1.6-*' | head -n 1)

mkdir -p "$prefix/lib" "$prefix/include" "$dir/obj/zlib" "$dir/obj/png"

cp "$zlib/zconf.h.in" "$zlib/zconf.h"
for source in adler32 compress crc32 deflate infback inffast inflate inftrees trees uncompr zutil; do
    emcc $zflags -I"$zlib" -c "$zlib/$source.c" -o "$dir/obj/zlib/$source.o"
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
echo "$built" > "$prefix/flags"
