#include "run/keys.h"

#include "platform/dos.h"
#include "run/console.h"
#include "run/messages.h"
#include "run/state.h"

int16_t pollKey() {
    return dosDirectConsoleInput();
}

int16_t waitForKey() {
    // A key typed while the picture was drawn is looked at only for ESC.
    if (pollKey() == kKeyEsc) {
        terminateRun(kAbortText, kExitNormal);
    }
    if (!RunSettings.keyWait) {
        return 0;
    }
    while (pollKey() != -1) {
    }
    if (RunSettings.beep) {
        consoleWrite("\a");
    }
    int16_t key;
    do {
        key = pollKey();
    } while (key == -1);
    if (key == kKeyEsc) {
        terminateRun(kAbortText, kExitNormal);
    }
    if (key == 'S' || key == 's') {
        return 1;
    }
    return key;
}
