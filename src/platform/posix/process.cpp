// The run's start and end on a POSIX host: the signal handlers and the standard descriptors.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/host/host.h"
#include "platform/host/internal.h"

namespace {

// Every signal whose default action ends the run and that can reach it in ordinary use: Ctrl+C,
// Ctrl+\ (the terminal keeps ISIG on), kill, a closed terminal, and a reader of the output that
// has gone away (dgpeek ... | head).
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
constexpr uint32_t kSignalCount = sizeof kSignals / sizeof kSignals[0];

// The stop (Ctrl+Z, kill -TSTP) and the go-on (fg, bg, kill -CONT): the terminal is given back
// for the stop and set up again after it.
constexpr int kJobSignals[] = {SIGTSTP, SIGCONT};
constexpr uint32_t kJobSignalCount = sizeof kJobSignals / sizeof kJobSignals[0];

struct ProcessState {
    bool handlersInstalled = false;
    bool installed[kSignalCount] = {};
    struct sigaction previous[kSignalCount] = {};
    bool jobInstalled[kJobSignalCount] = {};
    struct sigaction jobPrevious[kJobSignalCount] = {};
};
ProcessState gProcess;

void onSignal(int number) {
    keysRestoreTerminal();
    exitRunHooks();
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(number, &fallback, nullptr);
    raise(number);  // delivered with the default action once this handler returns
}

void onStop(int number) {
    int savedErrno = errno;
    keysSuspendTerminal();
    // Stop with the default action, then take the signal again once the run goes on.
    struct sigaction stop = {};
    struct sigaction mine;
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigaction(number, &stop, &mine);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, number);
    raise(number);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);  // the stop happens here
    sigaction(number, &mine, nullptr);
    keysResumeTerminal();
    errno = savedErrno;
}

void onContinue(int) {
    int savedErrno = errno;
    keysResumeTerminal();
    errno = savedErrno;
}

// A standard descriptor that the caller closed is opened on /dev/null. Left closed, its number
// would go to the first file the run opens: the key poll would read a DG2 file as keys (an ESC
// byte ending the run), and console output would be written into whatever file holds 1.
void openMissingStandardDescriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

void removeSignals() {
    for (uint32_t i = 0; i < kSignalCount; ++i) {
        if (gProcess.installed[i]) {
            sigaction(kSignals[i], &gProcess.previous[i], nullptr);
            gProcess.installed[i] = false;
        }
    }
    for (uint32_t i = 0; i < kJobSignalCount; ++i) {
        if (gProcess.jobInstalled[i]) {
            sigaction(kJobSignals[i], &gProcess.jobPrevious[i], nullptr);
            gProcess.jobInstalled[i] = false;
        }
    }
    gProcess.handlersInstalled = false;
}

}  // namespace

void processStart() {
    openMissingStandardDescriptors();
    processInstallSignals();
}

void processStop() {
    removeSignals();
}

void processReset() {
    removeSignals();
    gProcess = ProcessState{};
    lookupReset();
}

void processInstallSignals() {
    if (gProcess.handlersInstalled) {
        return;
    }
    gProcess.handlersInstalled = true;
    struct sigaction handler = {};
    handler.sa_handler = onSignal;
    sigemptyset(&handler.sa_mask);
    for (int number : kSignals) {
        sigaddset(&handler.sa_mask, number);
    }
    for (uint32_t i = 0; i < kSignalCount; ++i) {
        if (sigaction(kSignals[i], nullptr, &gProcess.previous[i]) != 0 ||
            gProcess.previous[i].sa_handler == SIG_IGN) {
            continue;
        }
        gProcess.installed[i] = sigaction(kSignals[i], &handler, nullptr) == 0;
    }
    // A stop that was ignored at start (a shell without job control) stays ignored.
    for (uint32_t i = 0; i < kJobSignalCount; ++i) {
        struct sigaction job = {};
        job.sa_handler = kJobSignals[i] == SIGTSTP ? onStop : onContinue;
        sigemptyset(&job.sa_mask);
        sigaddset(&job.sa_mask, SIGTSTP);
        sigaddset(&job.sa_mask, SIGCONT);
        job.sa_flags = SA_RESTART;
        if (sigaction(kJobSignals[i], nullptr, &gProcess.jobPrevious[i]) != 0 ||
            gProcess.jobPrevious[i].sa_handler == SIG_IGN) {
            continue;
        }
        gProcess.jobInstalled[i] = sigaction(kJobSignals[i], &job, nullptr) == 0;
    }
}

void hostCommandLine(int*, char***) {}

FILE* hostOpenFile(const char* path, const char* mode) {
    return std::fopen(path, mode);
}

volatile int32_t hostInterruptPending = 0;

void processInterrupt() {
    std::abort();  // never: signals interrupt the program themselves
}
