/*
 * Keeps the run's settings and a short list of shutdown steps that terminateRun works through
 * before exiting.
 */
#include "run/state.h"

#include "platform/dos.h"
#include "run/console.h"

namespace {

// In field order: keyWait, beep, saveMode, displayMode.
constexpr RunSettingsRecord kStartSettings = {true, true, SaveOnRequest, DisplayNotChosen};

struct ShutdownState {
    ShutdownStep steps[kMaxShutdownSteps];
    uint32_t count;
};
ShutdownState shutdown = {};

}  // namespace

RunSettingsRecord RunSettings = kStartSettings;

void addShutdownStep(ShutdownStep step) {
    if (shutdown.count < kMaxShutdownSteps) {
        shutdown.steps[shutdown.count++] = step;
    }
}

void terminateRun(const char* message, uint8_t status) {
    if (message != nullptr) {
        consoleWrite(message);
    }
    consoleWrite("\n");
    // A step must not call terminateRun: count is still set, so the list would start over.
    for (uint32_t i = 0; i < shutdown.count; ++i) {
        shutdown.steps[i]();
    }
    dosExit(status);
}

void runStateReset() {
    RunSettings = kStartSettings;
    shutdown = {};
}
