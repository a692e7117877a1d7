/*
 * Lets a host skip redundant frames: monitorScreen draws into one shared buffer, monitorShown
 * notes the activity counter, and monitorChanged compares that with the current count.
 */
#include "platform/machine/monitor.h"

#include "platform/machine/keyboard.h"
#include "platform/machine/trace.h"

namespace {

struct MonitorState {
    bool shown;              // a frame has been shown since the reset
    uint32_t shownActivity;  // traceActivity() when it was
    uint8_t rgb[kScreenWidth * kScreenHeight * 3];
};
MonitorState gMonitor;

}  // namespace

void monitorReset() {
    gMonitor.shown = false;
    gMonitor.shownActivity = 0;
}

const uint8_t* monitorScreen() {
    screenRgb(gMonitor.rgb);
    return gMonitor.rgb;
}

void monitorShown() {
    gMonitor.shown = true;
    gMonitor.shownActivity = traceActivity();
}

bool monitorChanged() {
    return !gMonitor.shown || traceActivity() != gMonitor.shownActivity;
}

void monitorTypeKeys(int (*nextKey)()) {
    // Room is tested before nextKey is called, because a key already taken could not be handed
    // back to the surface.
    while (keyboardPending() < kKeyboardBufferSize) {
        int key = nextKey();
        if (key < 0) {
            return;
        }
        keyboardType(static_cast<uint8_t>(key));
    }
}
