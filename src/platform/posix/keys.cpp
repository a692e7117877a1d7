// The key poll. A key source hook, when set, answers alone. Otherwise, with standard input a
// terminal, the terminal is put into non-canonical mode without echo for the run (ISIG stays on;
// a job in the background has no keys and leaves the terminal alone until it comes to the
// foreground) and its bytes go through the key decoder; an ESC or a sequence still open after what
// was waiting has been read is given kEscapeWaitMs for the rest to arrive. Standard input that is
// no terminal gives its bytes as keys, read without waiting; its end means no key from then on. A
// poll that finds no key right after another empty poll, with no file, directory or console call
// in between, sleeps about a millisecond: a wait does not spin a core, a look between files costs
// nothing.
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

enum DecoderState : uint8_t { kGround = 0, kEscape, kCsiStart, kCsi, kCsiBracket, kSs3 };

constexpr int kEscapeWaitMs = 5;
constexpr uint32_t kQueueSize = 64;

struct KeysState {
    int16_t (*source)() = nullptr;
    bool inputChecked = false;
    bool inputIsTerminal = false;
    bool inputEnded = false;
    KeyDecoder decoder;
    int16_t queue[kQueueSize] = {};
    uint32_t queueHead = 0;
    uint32_t queueCount = 0;
    bool lastPollEmpty = false;       // the previous poll found no key
    uint32_t activityAtLastPoll = 0;  // hostActivity then
};
KeysState gKeys;

}  // namespace

uint32_t hostActivity = 0;

namespace {

// Kept apart from KeysState: the signal handlers read them.
volatile sig_atomic_t gTerminalSet = 0;
volatile sig_atomic_t gTerminalSuspended = 0;  // given back at a stop, to be set up at the go-on
struct termios gSavedTerminal;
struct termios gRunTerminal;  // the mode the run set

void push(int16_t key) {
    if (gKeys.queueCount < kQueueSize) {
        gKeys.queue[(gKeys.queueHead + gKeys.queueCount++) % kQueueSize] = key;
    }
}

int16_t pop() {
    int16_t key = gKeys.queue[gKeys.queueHead];
    gKeys.queueHead = (gKeys.queueHead + 1) % kQueueSize;
    --gKeys.queueCount;
    return key;
}

uint32_t queueRoom() {
    return kQueueSize - gKeys.queueCount;
}

void feed(const uint8_t* bytes, ssize_t length) {
    for (ssize_t i = 0; i < length; ++i) {
        int16_t keys[2];
        uint32_t count = hostKeyFeed(&gKeys.decoder, bytes[i], keys);
        for (uint32_t k = 0; k < count; ++k) {
            push(keys[k]);
        }
    }
}

bool waitReadable(int timeoutMs) {
    struct pollfd p = {STDIN_FILENO, POLLIN, 0};
    return poll(&p, 1, timeoutMs) > 0 && (p.revents & POLLIN) != 0;
}

void readTerminal() {
    uint8_t bytes[kQueueSize];
    for (;;) {
        // Each byte completes at most 2 keys: read no more than the queue can take.
        uint32_t room = queueRoom() / 2;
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
            push(key);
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
    uint8_t bytes[kQueueSize];
    ssize_t got = read(STDIN_FILENO, bytes, queueRoom());
    if (got > 0) {
        for (ssize_t i = 0; i < got; ++i) {
            push(bytes[i]);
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

void sleepBriefly() {
    struct timespec pause = {0, 1000000};
    nanosleep(&pause, nullptr);
}

}  // namespace

uint32_t hostKeyFeed(KeyDecoder* decoder, uint8_t byte, int16_t keys[2]) {
    uint32_t count = 0;
    switch (decoder->state) {
        case kEscape:
            if (byte == '[') {
                decoder->state = kCsiStart;
                return 0;
            }
            if (byte == 'O') {
                decoder->state = kSs3;
                return 0;
            }
            keys[count++] = 27;
            decoder->state = kGround;
            break;  // byte starts afresh
        case kCsiStart:
        case kCsi:
        case kSs3:
            if (decoder->state == kCsiStart && byte == '[') {
                decoder->state = kCsiBracket;
                return 0;
            }
            if (byte >= 0x20 && byte <= 0x3F) {
                decoder->state = decoder->state == kSs3 ? kSs3 : kCsi;
                return 0;
            }
            decoder->state = kGround;
            if (byte >= 0x40 && byte <= 0x7E) {
                keys[0] = 0;
                return 1;
            }
            break;  // cut short: byte starts afresh
        case kCsiBracket:
            decoder->state = kGround;
            if (byte >= 0x40 && byte <= 0x7E) {
                keys[0] = 0;
                return 1;
            }
            break;
        default:
            break;
    }
    if (byte == 27) {
        decoder->state = kEscape;
    } else {
        keys[count++] = byte;
    }
    return count;
}

bool hostKeyPending(const KeyDecoder* decoder) {
    return decoder->state != kGround;
}

int16_t hostKeyTimeout(KeyDecoder* decoder) {
    bool lone = decoder->state == kEscape;
    decoder->state = kGround;
    return lone ? 27 : -1;
}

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
    if (gKeys.source == nullptr && isatty(STDIN_FILENO)) {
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

void hostSetKeySource(int16_t (*source)()) {
    gKeys.source = source;
}

int16_t dosDirectConsoleInput() {
    if (gKeys.source != nullptr) {
        return gKeys.source();
    }
    if (gKeys.queueCount == 0) {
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
    if (gKeys.queueCount > 0) {
        gKeys.lastPollEmpty = false;
        return pop();
    }
    if (gKeys.lastPollEmpty && gKeys.activityAtLastPoll == hostActivity) {
        sleepBriefly();
    }
    gKeys.lastPollEmpty = true;
    gKeys.activityAtLastPoll = hostActivity;
    return -1;
}
