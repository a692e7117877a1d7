// A close request sent to a window, apart from the tests: Xlib's macros clash with GoogleTest's.
#pragma once

#include <string>

// Asks the window (its id in decimal) on display to close, the way a window manager does: the
// WM_DELETE_WINDOW message of WM_PROTOCOLS. False when the display cannot be opened or the
// message not sent.
bool askToClose(const std::string& display, const std::string& window);
