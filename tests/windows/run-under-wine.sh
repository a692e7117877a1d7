#!/bin/sh
# Runs the Windows build's tests (ctest in WINDOWS_BUILD) under wine:
#   tests/windows/run-under-wine.sh WINDOWS_BUILD [ctest arguments]
# wine gets a prefix of its own in WINDOWS_BUILD/wineprefix, made (or brought up to date) by
# `wineboot -i` once per run, with retries: a fresh prefix sometimes fails its first boot. Its
# background services would keep the test runner's pipes open, so the wineserver is started here,
# persistent and with its standard streams on /dev/null, and stopped at the end. An Xvfb server
# on a free display (-displayfd) serves the window's tests: wine's desktop keeps the display that
# it first meets, so the wineserver starts on it too.
set -u
build=$(cd "$1" && pwd)
shift
export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

work=$(mktemp -d)
xvfb=""
finish() {
    wineserver -k >/dev/null 2>&1 </dev/null
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    rm -rf "$work"
}
trap finish EXIT
trap 'exit 130' INT TERM

booted=no
for attempt in 1 2 3; do
    if wineboot -i >/dev/null 2>&1 </dev/null; then
        booted=yes
        break
    fi
    echo "wineboot -i failed (attempt $attempt)" >&2
    wineserver -k >/dev/null 2>&1 </dev/null
    sleep 2
done
[ "$booted" = yes ] || { echo "wine could not make its prefix in $WINEPREFIX" >&2; exit 1; }
wineserver -k >/dev/null 2>&1 </dev/null
wineserver -w >/dev/null 2>&1 </dev/null

mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1400x1100x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 </dev/null &
xvfb=$!
read -r number <"$work/display" || { echo "Xvfb did not start" >&2; exit 1; }
export DGPEEK_TEST_DISPLAY=":$number"

DISPLAY="$DGPEEK_TEST_DISPLAY" wineserver -p >/dev/null 2>&1 </dev/null
# The desktop (explorer) starts with the first process that asks for it: on the display.
DISPLAY="$DGPEEK_TEST_DISPLAY" wine rundll32.exe user32.dll,GetDesktopWindow >/dev/null 2>&1 </dev/null

cd "$build" && ctest --output-on-failure "$@"
