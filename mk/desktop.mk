# The system side: install, the Debian package, and what they carry for the desktop (manual
# pages, the gdk-pixbuf loader, the MIME type, the thumbnailer and desktop entries).
#
#   make install [PREFIX=/usr/local] [DESTDIR=]   configures build/ for PREFIX, builds, installs
#   make deb                                      dgpeek_VERSION_ARCH.deb, built in build-deb/
#   make test-deb                                 the package's checks (tests/install/deb_test.py)
#
# `make test` runs test-deb after its own tests; the install into a temporary prefix, the loader,
# the MIME types, the thumbnailer entries, eog and tumbler (as Thunar asks it) are CTest tests.
PREFIX ?= /usr/local
DEB_DIR := build-deb
DEB_PACKAGES += scdoc groff man-db libgdk-pixbuf-2.0-dev libgdk-pixbuf2.0-bin shared-mime-info \
                xdg-utils desktop-file-utils eog dbus xvfb imagemagick xdotool python3-gi \
                gir1.2-gdkpixbuf-2.0 dpkg-dev fakeroot lintian binutils tumbler thunar
.PHONY: install deb test-deb

install: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=$(PREFIX)
	cmake --build $(BUILD_DIR) -j $(JOBS)
	DESTDIR=$(DESTDIR) cmake --install $(BUILD_DIR)

# The package's own build: prefix /usr, no RUNPATH, only what it installs, with Debian's build
# flags (hardening, and -ffile-prefix-map so that no file names the build tree).
deb: deps
	eval "$$(dpkg-buildflags --export=sh)"; \
	CFLAGS="$$CFLAGS $$CPPFLAGS" CXXFLAGS="$$CXXFLAGS $$CPPFLAGS" \
	cmake -S . -B $(DEB_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
	  -DDGPEEK_RUNPATH=OFF -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON
	cmake --build $(DEB_DIR) -j $(JOBS) --target dgpeek_installed
	rm -f $(DEB_DIR)/dgpeek_*.deb $(DEB_DIR)/dgpeek-qt_*.deb
	cd $(DEB_DIR) && cpack -G DEB
	@ls $(DEB_DIR)/dgpeek*.deb

test-deb: deb
	/usr/bin/python3 tests/install/deb_test.py --source $(CURDIR) --build $(DEB_DIR) \
	  $(DEB_DIR)/dgpeek_*.deb

test-extra:: test-deb
