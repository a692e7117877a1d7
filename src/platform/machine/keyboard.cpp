/*
 * Answers key polls from a ring buffer first and, when that is empty, from a script that gives a
 * key only after the program was seen waiting. keyboardPoll() compares the machine's activity
 * count with that of the poll before, to tell an idle loop from polls between other work. A wait
 * is noted in one poll and served in the next.
 */
#include "platform/machine/keyboard.h"

#include "platform/machine/screen.h"
#include "platform/machine/trace.h"

namespace {

constexpr uint32_t kWatchdogPolls = 100000;

struct KeyboardState {
    uint8_t buffer[kKeyboardBufferSize];
    uint16_t head;   // next key out
    uint16_t count;  // keys in the buffer
    bool scripted;
    const uint8_t* script;  // the caller's
    uint32_t scriptLength;
    uint32_t scriptNext;
    bool waiting;             // a wait was seen: the next poll delivers
    uint32_t emptyPolls;      // empty polls in a row with nothing in between
    uint32_t activityAtPoll;  // the machine's activity count at the last poll
    uint32_t waits;
    void (*observer)(uint32_t);
};
constexpr KeyboardState kKeyboardStart = {};
KeyboardState keyboard = kKeyboardStart;

int16_t deliver(uint8_t key) {
    traceEvent("key %02X", key);
    // Read after the trace line, so that nothing the line may add to the count passes for the
    // program's activity at the next poll.
    keyboard.activityAtPoll = traceActivity();
    return key;
}

}  // namespace

void keyboardReset() {
    keyboard = kKeyboardStart;
}

bool keyboardType(uint8_t key) {
    if (keyboard.count == kKeyboardBufferSize) {
        return false;
    }
    // The write position follows from head and count: head 250 with 10 keys gives 260 % 256 = 4.
    keyboard.buffer[(keyboard.head + keyboard.count) % kKeyboardBufferSize] = key;
    ++keyboard.count;
    return true;
}

void keyboardScript(const uint8_t* keys, uint32_t count) {
    keyboard.scripted = true;
    keyboard.script = keys;
    keyboard.scriptLength = count;
    keyboard.scriptNext = 0;
}

void keyboardOnWait(void (*observer)(uint32_t)) {
    keyboard.observer = observer;
}

int16_t keyboardPoll() {
    bool quiet = traceActivity() == keyboard.activityAtPoll;
    if (keyboard.count > 0) {
        uint8_t key = keyboard.buffer[keyboard.head];
        keyboard.head = static_cast<uint16_t>((keyboard.head + 1) % kKeyboardBufferSize);
        --keyboard.count;
        keyboard.emptyPolls = 0;
        // A typed key cancels a wait already noted; at least two more empty polls must come before
        // a scripted key.
        keyboard.waiting = false;
        return deliver(key);
    }
    if (keyboard.waiting) {
        keyboard.waiting = false;
        keyboard.emptyPolls = 0;
        ++keyboard.waits;
        traceEvent("wait %u", keyboard.waits);
        if (keyboard.observer != nullptr) {
            keyboard.observer(keyboard.waits);
        }
        uint8_t key = kKeyEscape;
        if (keyboard.scriptNext < keyboard.scriptLength) {
            key = keyboard.script[keyboard.scriptNext++];
        }
        return deliver(key);
    }
    // Activity since the last poll restarts the run at 1, not 0, because this poll came up empty
    // too.
    keyboard.emptyPolls = quiet ? keyboard.emptyPolls + 1 : 1;
    if (keyboard.scripted && keyboard.emptyPolls >= 2 &&
        (screenShown() || keyboard.emptyPolls >= kWatchdogPolls)) {
        keyboard.waiting = true;
    }
    keyboard.activityAtPoll = traceActivity();
    return -1;
}

uint32_t keyboardWaits() {
    return keyboard.waits;
}

uint16_t keyboardPending() {
    return keyboard.count;
}
