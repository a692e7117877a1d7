# The Qt image-format plugin (apps/qt) for Qt 5 and Qt 6: the Qt development packages it builds
# on, and what its tests run (tests/apps/qt, all CTest tests): kio-extras' thumbnailer and a
# KIO preview job (libkf5kio-dev), Gwenview under Xvfb, screenshots taken with ImageMagick's
# import.
DEB_PACKAGES += qtbase5-dev qt6-base-dev libkf5kio-dev kio-extras gwenview xvfb xdotool \
                imagemagick dbus shared-mime-info
