# The viewer's window on a desktop (SDL2), and what its end-to-end test runs: an Xvfb server,
# xdotool for the keys, ImageMagick's import for the screenshots, Xlib for the close request.
DEB_PACKAGES += libsdl2-dev xvfb xdotool imagemagick libx11-dev
