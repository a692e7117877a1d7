// The run's start and end on Windows. The console's control handler takes the place of the POSIX
// signals: Ctrl+C, Ctrl+Break, closing the console window, logoff and shutdown each restore the
// console and run the shutdown hooks, then end the process as Windows' own handler would (Ctrl+C
// and Ctrl+Break at once with STATUS_CONTROL_C_EXIT, as a signal's default action ends a POSIX
// process: no further clean-up runs; the others by the system). The handler runs on a thread of its own: the program's
// thread is held while it does, as a signal would hold it, and the hooks get kHookWaitMs (a hook
// that waits on a lock the held thread has would otherwise keep the process from ending; closing
// the console window gives a program 5 seconds).
#include <windows.h>

#include "platform/host/host.h"
#include "platform/host/internal.h"

namespace {

struct ProcessState {
    bool handlerInstalled = false;
};
ProcessState gProcess;

constexpr DWORD kHookWaitMs = 3000;

HANDLE gMainThread = nullptr;  // the program's thread, for the handler to hold

DWORD WINAPI runHooks(void*) {
    exitRunHooks();
    return 0;
}

BOOL WINAPI onControl(DWORD event) {
    if (gMainThread != nullptr) {
        SuspendThread(gMainThread);
    }
    keysRestoreTerminal();
    HANDLE hooks = CreateThread(nullptr, 0, runHooks, nullptr, 0, nullptr);
    if (hooks != nullptr) {
        WaitForSingleObject(hooks, kHookWaitMs);
        CloseHandle(hooks);
    }
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    }
    return FALSE;  // on to the system's handler, which ends the process
}

void removeHandler() {
    if (gProcess.handlerInstalled) {
        SetConsoleCtrlHandler(onControl, FALSE);
        gProcess.handlerInstalled = false;
    }
}

}  // namespace

void processInstallSignals() {
    if (gProcess.handlerInstalled) {
        return;
    }
    if (gMainThread == nullptr) {
        DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &gMainThread,
                        THREAD_SUSPEND_RESUME, FALSE, 0);
    }
    gProcess.handlerInstalled = SetConsoleCtrlHandler(onControl, TRUE) != 0;
}

void hostStart() {
    processInstallSignals();
    keysStart();
}

void hostShutdown() {
    consoleFinish();
    keysRestoreTerminal();
    exitRunHooks();
    removeHandler();
}

void hostReset() {
    removeHandler();
    exitReset();
    gProcess = ProcessState{};
    findReset();
    streamsReset();
    consoleReset();
    keysReset();
    namesReset();
}
