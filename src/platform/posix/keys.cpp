// The keys of a POSIX system under the key poll (platform/host/keys.cpp). With standard input a
// terminal, the terminal is put into non-canonical mode without echo for the run (ISIG stays on;
// a job in the background has no keys and leaves the terminal alone until it comes to the
// foreground) and its bytes go through the key decoder; an ESC or a sequence still open after what
// was waiting has been read is given kEscapeWaitMs for the rest to arrive. Standard input that is
// no terminal gives its bytes as keys, read without waiting; its end means no key from then on.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>

#include "platform/dos.h"
#include "platform/host/host.h"
#include "platform/host/internal.h"
#include "platform/host/keys.h"

namespace {

constexpr int kEscapeWaitMs = 5;

struct KeysState {
    bool inputChecked = false;
    bool inputIsTerminal = false;
    bool inputEnded = false;
    KeyDecoder decoder;
};
KeysState gKeys;

// Kept apart from KeysState: the signal handlers read them.
volatile sig_atomic_t gTerminalSet = 0;
volatile sig_atomic_t gTerminalSuspended = 0;  // given back at a stop, to be set up at the go-on
struct termios gSavedTerminal;
struct termios gRunTerminal;  // the mode the run set

void feed(const uint8_t* bytes, ssize_t length) {
    for (ssize_t i = 0; i < length; ++i) {
        int16_t keys[2];
        uint32_t count = hostKeyFeed(&gKeys.decoder, bytes[i], keys);
        for (uint32_t k = 0; k < count; ++k) {
            keysPush(keys[k]);
        }
    }
}

bool waitReadable(int timeoutMs) {
    struct pollfd p = {STDIN_FILENO, POLLIN, 0};
    return poll(&p, 1, timeoutMs) > 0 && (p.revents & POLLIN) != 0;
}

void readTerminal() {
    uint8_t bytes[kKeyQueueSize];
    for (;;) {
        // Each byte completes at most 2 keys: read no more than the queue can take.
        uint32_t room = keysRoom() / 2;
        if (room == 0) {
            return;
        }
        if (waitReadable(0)) {
            ssize_t got = read(STDIN_FILENO, bytes, room);
            if (got > 0) {
                feed(bytes, got);
                continue;
            }
            if (got < 0 && errno == EINTR) {
                continue;
            }
        } else if (hostKeyPending(&gKeys.decoder) && waitReadable(kEscapeWaitMs)) {
            continue;
        }
        int16_t key = hostKeyPending(&gKeys.decoder) ? hostKeyTimeout(&gKeys.decoder) : -1;
        if (key >= 0) {
            keysPush(key);
        }
        return;
    }
}

void readInput() {
    if (gKeys.inputEnded) {
        return;
    }
    struct pollfd p = {STDIN_FILENO, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) {
        return;
    }
    if ((p.revents & POLLNVAL) != 0) {
        gKeys.inputEnded = true;
        return;
    }
    uint8_t bytes[kKeyQueueSize];
    ssize_t got = read(STDIN_FILENO, bytes, keysRoom());
    if (got > 0) {
        for (ssize_t i = 0; i < got; ++i) {
            keysPush(bytes[i]);
        }
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        gKeys.inputEnded = true;
    }
}

// A job in the background neither changes the terminal nor reads it (either would stop it); a
// terminal that is nobody's controlling terminal counts as the foreground.
bool inForeground() {
    pid_t group = tcgetpgrp(STDIN_FILENO);
    return group < 0 || group == getpgrp();
}

// tcsetattr with SIGTTOU blocked, so that a job moved to the background meanwhile can still put
// the terminal back. Async-signal-safe.
bool setTerminal(const struct termios* mode) {
    sigset_t block;
    sigset_t previous;
    sigemptyset(&block);
    sigaddset(&block, SIGTTOU);
    sigprocmask(SIG_BLOCK, &block, &previous);
    bool done = tcsetattr(STDIN_FILENO, TCSANOW, mode) == 0;
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    return done;
}

}  // namespace

void keysSetUpTerminal() {
    if (gTerminalSet || !inForeground() || tcgetattr(STDIN_FILENO, &gSavedTerminal) != 0) {
        return;
    }
    processInstallSignals();
    struct termios raw = gSavedTerminal;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (setTerminal(&raw)) {
        gRunTerminal = raw;
        gTerminalSet = 1;
    }
}

void keysSuspendTerminal() {
    if (gTerminalSet) {
        keysRestoreTerminal();
        gTerminalSuspended = 1;
    }
}

void keysResumeTerminal() {
    if (gTerminalSuspended) {
        // In the background nothing is set up; the next go-on in the foreground, or the key
        // poll there, does it. The terminal's mode now is the one to give back at the end.
        keysSetUpTerminal();
        if (gTerminalSet) {
            gTerminalSuspended = 0;
        }
    } else if (gTerminalSet && inForeground()) {
        setTerminal(&gRunTerminal);  // a stop that could not be caught (SIGSTOP)
    }
}

void keysStart() {
    if (!keysHaveSource() && isatty(STDIN_FILENO)) {
        gKeys.inputChecked = true;
        gKeys.inputIsTerminal = true;
        keysSetUpTerminal();
    }
}

void keysRestoreTerminal() {
    if (gTerminalSet) {
        setTerminal(&gSavedTerminal);
        gTerminalSet = 0;
    }
}

void keysReset() {
    keysRestoreTerminal();
    gTerminalSuspended = 0;
    gKeys = KeysState{};
}

void keysPause() {
    struct timespec pause = {0, 1000000};
    nanosleep(&pause, nullptr);
}

void keysRead() {
    if (!gKeys.inputChecked) {
        gKeys.inputChecked = true;
        gKeys.inputIsTerminal = isatty(STDIN_FILENO) != 0;
    }
    if (gKeys.inputIsTerminal) {
        if (inForeground()) {
            keysSetUpTerminal();
            readTerminal();
        }
    } else {
        readInput();
    }
}
