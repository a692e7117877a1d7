#!/bin/sh
# Builds libpng for the Windows cross build from Debian's own source package, into DIR/prefix:
#   cmake/mingw-w64-libpng.sh DIR
# The source comes through cmake/debian-source.sh, which leaves the system's apt configuration
# as it is. zlib is Debian's libz-mingw-w64-dev.
set -eu
dir=$(mkdir -p "$1" && cd "$1" && pwd)
toolchain=$(cd "$(dirname "$0")" && pwd)/mingw-w64.cmake
mingw=/usr/x86_64-w64-mingw32
[ -f "$dir/prefix/lib/libpng.a" ] && exit 0

"$(dirname "$0")/debian-source.sh" "$dir" libpng1.6
source=$(find "$dir/src" -mindepth 1 -maxdepth 1 -type d -name 'libpng1.6-*' | head -n 1)

cmake -S "$source" -B "$dir/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$dir/prefix" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -Dld-version-script=OFF \
    -DZLIB_LIBRARY="$mingw/lib/libz.a" -DZLIB_INCLUDE_DIR="$mingw/include" >"$dir/build.log"
cmake --build "$dir/build" -j "$(nproc)" >>"$dir/build.log"
cmake --install "$dir/build" >>"$dir/build.log"
