/*
 * Sends a close request to one window and counts windows that appear, each over an X connection of
 * its own. The watch selects events on the root window once; each query then collects what has
 * arrived and adds it to a running total.
 */
#include "close_request.h"

#include <X11/Xlib.h>

bool askToClose(const std::string& display, const std::string& window) {
    Display* x = XOpenDisplay(display.c_str());
    if (x == nullptr) {
        return false;
    }
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = std::stoul(window);
    event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    Status sent = XSendEvent(x, event.xclient.window, False, NoEventMask, &event);
    // Closing the connection also flushes the queued message to the server.
    XCloseDisplay(x);
    return sent != 0;
}

MapWatch::MapWatch(const std::string& display) {
    Display* x = XOpenDisplay(display.c_str());
    if (x != nullptr) {
        XSelectInput(x, DefaultRootWindow(x), SubstructureNotifyMask);
        // Makes sure the server has handled the selection before the constructor returns, so that
        // a window mapped right after it is counted.
        XSync(x, False);
    }
    display_ = x;
}

MapWatch::~MapWatch() {
    if (display_ != nullptr) {
        XCloseDisplay(static_cast<Display*>(display_));
    }
}

int MapWatch::mapped() {
    Display* x = static_cast<Display*>(display_);
    if (x == nullptr) {
        return -1;
    }
    XSync(x, False);
    while (XPending(x) > 0) {
        XEvent event;
        XNextEvent(x, &event);
        mapped_ += event.type == MapNotify;
    }
    return mapped_;
}
