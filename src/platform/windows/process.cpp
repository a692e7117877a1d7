// The run's start and end on Windows. The console's control handler takes the place of the POSIX
// signals: Ctrl+C, Ctrl+Break, closing the console window, logoff and shutdown each restore the
// console, run the shutdown hooks and end the process with STATUS_CONTROL_C_EXIT, as Windows' own
// handler would end it, and as a signal's default action ends a POSIX process: no further
// clean-up runs. The handler runs on a thread of its own, so it hands the interruption to the
// program's thread, which takes it at its next file, directory, console or key call, where it
// holds no lock that a hook might need. A program that makes none within kHandOverMs (a long
// computation) is held where it is and the hooks run on the handler's thread; they get
// kHookWaitMs before the process ends regardless (closing the console window gives a program 5
// seconds in all).
#include <windows.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/host/host.h"
#include "platform/host/internal.h"
#include "platform/system/wide.h"

volatile int32_t hostInterruptPending = 0;

namespace {

struct ProcessState {
    bool handlerInstalled = false;
};
ProcessState gProcess;

constexpr DWORD kHandOverMs = 1000;
constexpr DWORD kHookWaitMs = 3000;

HANDLE gMainThread = nullptr;  // the program's thread, for the handler to hold
DWORD gMainThreadId = 0;
volatile LONG gHooksTaken = 0;  // 1 once a thread has begun the hooks of the interruption

[[noreturn]] void endProcess() {
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    ExitProcess(STATUS_CONTROL_C_EXIT);
}

DWORD WINAPI runHooks(void*) {
    exitRunHooks();
    return 0;
}

BOOL WINAPI onControl(DWORD) {
    keysRestoreTerminal();
    hostInterruptPending = 1;
    // The program's thread ends the process itself once it has taken the interruption.
    if (gMainThread == nullptr || WaitForSingleObject(gMainThread, kHandOverMs) == WAIT_FAILED) {
        Sleep(kHandOverMs);
    }
    if (InterlockedCompareExchange(&gHooksTaken, 1, 0) == 0) {
        if (gMainThread != nullptr) {
            SuspendThread(gMainThread);
        }
        hostInterruptPending = 0;  // the hooks' own host calls go through
        HANDLE hooks = CreateThread(nullptr, 0, runHooks, nullptr, 0, nullptr);
        if (hooks != nullptr) {
            WaitForSingleObject(hooks, kHookWaitMs);
        }
    } else {
        Sleep(kHookWaitMs);  // the program's thread runs them: it ends the process when done
    }
    endProcess();
}

void removeHandler() {
    if (gProcess.handlerInstalled) {
        SetConsoleCtrlHandler(onControl, FALSE);
        gProcess.handlerInstalled = false;
    }
}

}  // namespace

void hostCommandLine(int* argc, char*** argv) {
    static std::vector<std::string> arguments;
    static std::vector<char*> pointers;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        return;  // main's own, then
    }
    arguments.clear();
    for (int i = 0; i < count; ++i) {
        arguments.push_back(wideToUtf8(wide[i], std::wcslen(wide[i])));
    }
    LocalFree(wide);
    pointers.clear();
    for (std::string& argument : arguments) {
        pointers.push_back(argument.data());
    }
    pointers.push_back(nullptr);
    *argc = count;
    *argv = pointers.data();
}

void processInterrupt() {
    if (GetCurrentThreadId() != gMainThreadId ||
        InterlockedCompareExchange(&gHooksTaken, 1, 0) != 0) {
        for (;;) {
            Sleep(INFINITE);  // the handler's thread ends the process
        }
    }
    hostInterruptPending = 0;  // the hooks' own host calls go through
    keysRestoreTerminal();
    exitRunHooks();
    endProcess();
}

FILE* hostOpenFile(const char* path, const char* mode) {
    std::wstring widePath;
    std::wstring wideMode;
    if (!wideLongPath(path, &widePath) || !wideFromUtf8(mode, std::strlen(mode), &wideMode)) {
        return nullptr;
    }
    return _wfopen(widePath.c_str(), wideMode.c_str());
}

void processInstallSignals() {
    if (gProcess.handlerInstalled) {
        return;
    }
    if (gMainThread == nullptr) {
        DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &gMainThread,
                        THREAD_SUSPEND_RESUME | SYNCHRONIZE, FALSE, 0);
        gMainThreadId = GetCurrentThreadId();
    }
    gProcess.handlerInstalled = SetConsoleCtrlHandler(onControl, TRUE) != 0;
}

void processStart() {
    processInstallSignals();
}

void processStop() {
    removeHandler();
}

void processReset() {
    removeHandler();
    gProcess = ProcessState{};
}
