# The system side: manual pages (scdoc), install, the gdk-pixbuf loader, the MIME type, the
# thumbnailer, the desktop entry and the Debian package.
DEB_PACKAGES += scdoc groff man-db
