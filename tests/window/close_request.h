// Xlib's part of the desktop tests, apart from them: Xlib's macros clash with GoogleTest's.
#pragma once

#include <string>

// Asks the window (its id in decimal) on display to close, the way a window manager does: the
// WM_DELETE_WINDOW message of WM_PROTOCOLS. False when the display cannot be opened or the
// message not sent.
bool askToClose(const std::string& display, const std::string& window);

// Watches display for top-level windows being mapped (shown), from its making on.
class MapWatch {
  public:
    explicit MapWatch(const std::string& display);
    ~MapWatch();
    bool ok() const { return display_ != nullptr; }
    // Windows mapped since the watch began (all events that have reached the server by now).
    int mapped();

  private:
    void* display_ = nullptr;
    int mapped_ = 0;
};
