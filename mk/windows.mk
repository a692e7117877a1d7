# Windows: dgpeek.exe, dgpeek-vm.exe (and dg2.exe) cross-built with mingw-w64 into build-win/,
# statically linked, and tested under wine.
#
#   make windows        the cross build (needs the Linux build for its console-text converter)
#   make dist-windows   build-win/dgpeek-windows.zip: the programs, README.txt, the samples and
#                       the manual pages as text and HTML
#   make test-windows   the tests under wine (part of `make test`)
WIN_DIR := build-win
WIN_DEPS := $(WIN_DIR)/deps
WINDOWS_PACKAGES := g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 wine dpkg-dev \
                    xvfb xdotool imagemagick zip groff
# wine keeps its prefix (about 700 MB, made once) apart from the user's own.
WINE_ENV := WINEPREFIX=$(abspath $(WIN_DIR))/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=

.PHONY: windows windows-deps windows-libpng dist-windows test-windows

windows-deps:
	@tools/install-packages.sh $(WINDOWS_PACKAGES)

windows-libpng: windows-deps
	cmake/mingw-w64-libpng.sh $(WIN_DEPS)

windows: build windows-libpng
	cmake -S . -B $(WIN_DIR) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH=$(abspath $(WIN_DEPS))/prefix \
	  -DDGPEEK_NATIVE_TOOLS=$(abspath $(BUILD_DIR))
	cmake --build $(WIN_DIR) -j $(JOBS)
