# Windows: dgpeek.exe, dgpeek-vm.exe (and dg2.exe) cross-built with mingw-w64 into build-win/,
# statically linked, and tested under wine.
#
#   make windows        the cross build (needs the Linux build for its console-text converter)
#   make dist-windows   build-win/dgpeek-windows.zip: the programs, README-windows.txt, the
#                       samples and the manual pages as text and HTML
#   make windows-installer
#                       build-win/dgpeek-VERSION-setup.exe (Debian's NSIS): the zip's files,
#                       Explorer's thumbnail handler (dg2thumb.dll) and "Open" (dgpeek-open.exe)
#   make test-windows   the tests under wine (part of `make test`)
WIN_DIR := build-win
WIN_DEPS := $(WIN_DIR)/deps
WINDOWS_PACKAGES := g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 wine dpkg-dev \
                    xvfb xdotool imagemagick zip unzip groff libcli11-dev nlohmann-json3-dev \
                    nsis python3-pil

.PHONY: windows windows-deps windows-libpng windows-headers dist-windows windows-installer \
        test-windows

windows-deps:
	@tools/install-packages.sh $(WINDOWS_PACKAGES)

windows-libpng: windows-deps
	cmake/mingw-w64-libpng.sh $(WIN_DEPS)

# The header-only libraries (CLI11, nlohmann-json) of Debian's packages, apart from the build
# machine's other headers, which the target must not see.
windows-headers: windows-deps
	mkdir -p $(WIN_DEPS)/prefix/include $(WIN_DEPS)/prefix/share/cmake
	cp -r /usr/include/CLI /usr/include/nlohmann $(WIN_DEPS)/prefix/include/
	cp -r /usr/share/cmake/CLI11 /usr/share/cmake/nlohmann_json $(WIN_DEPS)/prefix/share/cmake/

windows: build windows-libpng windows-headers
	cmake -S . -B $(WIN_DIR) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH=$(abspath $(WIN_DEPS))/prefix \
	  -DDGPEEK_NATIVE_TOOLS=$(abspath $(BUILD_DIR)) -DDGPEEK_LINUX_BUILD=$(abspath $(BUILD_DIR))
	cmake --build $(WIN_DIR) -j $(JOBS)
	cmake --build $(WIN_DIR) -j $(JOBS) --target windows_host_tests

# The zip: the programs, the Windows README and the samples' notes as text with CR LF, the
# samples, and the manual pages of the Linux build as text and HTML.
WIN_DIST := $(WIN_DIR)/dist/dgpeek-windows
WIN_PROGRAMS := dgpeek.exe dgpeek-vm.exe $(if $(wildcard apps/dg2),dg2.exe)
dist-windows: windows
	rm -rf $(WIN_DIR)/dist $(WIN_DIR)/dgpeek-windows.zip
	mkdir -p $(WIN_DIST)/samples $(WIN_DIST)/man
	cp $(addprefix $(WIN_DIR)/,$(WIN_PROGRAMS)) $(WIN_DIST)/
	sed 's/$$/\r/' docs/README-windows.txt >$(WIN_DIST)/README-windows.txt
	sed 's/$$/\r/' samples/README.md >$(WIN_DIST)/samples/README.txt
	cp samples/*.dg2 $(WIN_DIST)/samples/
	for page in $(BUILD_DIR)/man/*.[0-9]; do \
	  name=$$(basename $$page); \
	  groff -man -rHY=0 -Tutf8 -P -cbou $$page | sed 's/$$/\r/' >$(WIN_DIST)/man/$$name.txt && \
	  groff -man -rHY=0 -Thtml $$page >$(WIN_DIST)/man/$$name.html || exit 1; \
	done
	cd $(WIN_DIR)/dist && zip -q -r -X ../dgpeek-windows.zip dgpeek-windows
	@echo "$(WIN_DIR)/dgpeek-windows.zip:" && unzip -l $(WIN_DIR)/dgpeek-windows.zip | tail -n +4 | head -n -2

# The installer: what the zip holds, with the thumbnail handler, the launcher of Explorer's "Open"
# and the type's icon (the gradient sample's thumbnail), staged in build-win/installer.
WIN_VERSION := $(shell sed -n 's/^\#define DG2_VERSION_STRING "\(.*\)"/\1/p' lib/dg2/include/dg2/dg2.h)
WIN_STAGE := $(WIN_DIR)/installer
WIN_INSTALLER := $(WIN_DIR)/dgpeek-$(WIN_VERSION)-setup.exe
windows-installer: dist-windows
	rm -rf $(WIN_STAGE) $(WIN_DIR)/dgpeek-*-setup.exe
	cp -r $(WIN_DIST) $(WIN_STAGE)
	cp $(WIN_DIR)/dg2thumb.dll $(WIN_DIR)/dgpeek-open.exe $(WIN_STAGE)/
	$(BUILD_DIR)/dg2 thumbnail -s 256 samples/gradient.dg2 $(WIN_DIR)/icon.png
	/usr/bin/python3 apps/windows/make-icon.py $(WIN_DIR)/icon.png $(WIN_STAGE)/dgpeek.ico
	makensis -V2 -DVERSION=$(WIN_VERSION) -DSTAGE=$(abspath $(WIN_STAGE)) \
	  -DOUTFILE=$(abspath $(WIN_INSTALLER)) apps/windows/installer.nsi
	@ls -l $(WIN_INSTALLER)

test-windows: dist-windows windows-installer
	tests/windows/run-under-wine.sh $(WIN_DIR)

test-extra:: test-windows
