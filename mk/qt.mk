# The Qt image-format plugin (apps/qt) for Qt 5 and Qt 6: the Qt development packages it builds
# on, and what its tests run (tests/apps/qt, CTest tests): kio-extras' thumbnailer and a KIO
# preview job (libkf5kio-dev), Gwenview under Xvfb, screenshots taken with ImageMagick's import.
#
#   make test-qt-deb   the plugins in the Debian package: where Qt looks, self-contained, working,
#                      and the package's dependencies (part of `make test`)
DEB_PACKAGES += qtbase5-dev qt6-base-dev libkf5kio-dev kio-extras gwenview xvfb imagemagick dbus \
                shared-mime-info binutils
.PHONY: test-qt-deb

test-qt-deb: deb build
	DG2=$(BUILD_DIR)/dg2 /usr/bin/python3 tests/apps/qt/install_test.py \
	  --deb $(wildcard $(DEB_DIR)/dgpeek-qt_*.deb) \
	  --qt "5:$$(/usr/lib/qt5/bin/qmake -query QT_INSTALL_PLUGINS):$(BUILD_DIR)/apps/qt/qt5/dgpeek_qt5_plugin_tests" \
	  --qt "6:$$(/usr/lib/qt6/bin/qtpaths6 --plugin-dir):$(BUILD_DIR)/apps/qt/qt6/dgpeek_qt6_plugin_tests"

test-extra:: test-qt-deb
