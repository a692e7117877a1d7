// The run's lifecycle on every host: its start, its end (the process exit or a shutdown that
// leaves the process running) and the reset between runs, over each system's process primitives;
// and the shutdown hooks.
#include <csignal>
#include <cstdlib>

#include "platform/dos.h"
#include "platform/host/host.h"
#include "platform/host/internal.h"

namespace {

bool gExitThrows = false;

// Apart from other state: the signal handlers (the console's control handler on Windows) read
// and change them.
void (*volatile gHooks[kHostExitHooks])() = {};
volatile sig_atomic_t gHookCount = 0;

}  // namespace

void exitRunHooks() {
    // Each hook is taken off before it runs, so a hook that ends the process, or a signal that
    // comes while hooks run, runs no hook twice.
    while (gHookCount > 0) {
        sig_atomic_t index = gHookCount - 1;
        void (*hook)() = gHooks[index];
        gHooks[index] = nullptr;
        gHookCount = index;
        if (hook != nullptr) {
            hook();
        }
    }
}

void exitReset() {
    for (uint32_t i = 0; i < kHostExitHooks; ++i) {
        gHooks[i] = nullptr;
    }
    gHookCount = 0;
    gExitThrows = false;
}

void hostSetExitThrows(bool throws) {
    gExitThrows = throws;
}

bool hostAtExit(void (*hook)()) {
    if (hook == nullptr || gHookCount >= static_cast<sig_atomic_t>(kHostExitHooks)) {
        return false;
    }
    gHooks[gHookCount] = hook;
    gHookCount = gHookCount + 1;
    return true;
}

void dosExit(uint8_t status) {
    consoleFinish();
    noticeRelease();
    keysRestoreTerminal();
    exitRunHooks();
    if (gExitThrows) {
        throw HostExit{status};
    }
    std::exit(status);
}

void hostStart() {
    processStart();
    keysStart();
}

void hostShutdown() {
    consoleFinish();
    noticeRelease();
    keysRestoreTerminal();
    exitRunHooks();
    processStop();
}

void hostReset() {
    processStop();
    exitReset();
    processReset();
    findReset();
    streamsReset();
    consoleReset();
    keysReset();
    keysPollReset();
    namesReset();
    noticeReset();
}
