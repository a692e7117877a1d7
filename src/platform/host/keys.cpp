// The key poll on every host: a key source hook, when set, answers alone; otherwise keys come from
// a queue that the system fills (keysRead) when it is empty. A poll that finds no key right after
// another empty poll, with no file, directory or console call in between, pauses about a
// millisecond (keysPause): a wait does not spin a core, a look between files costs nothing. And
// the decoder of the bytes a terminal sends.
#include "platform/host/keys.h"

#include "platform/dos.h"
#include "platform/host/host.h"
#include "platform/host/internal.h"

namespace {

enum DecoderState : uint8_t { kGround = 0, kEscape, kCsiStart, kCsi, kCsiBracket, kSs3 };

struct PollState {
    int16_t (*source)() = nullptr;
    int16_t queue[kKeyQueueSize] = {};
    uint32_t queueHead = 0;
    uint32_t queueCount = 0;
    bool lastPollEmpty = false;       // the previous poll found no key
    uint32_t activityAtLastPoll = 0;  // hostActivity then
};
PollState gPoll;

int16_t pop() {
    int16_t key = gPoll.queue[gPoll.queueHead];
    gPoll.queueHead = (gPoll.queueHead + 1) % kKeyQueueSize;
    --gPoll.queueCount;
    return key;
}

}  // namespace

uint32_t hostActivity = 0;

void keysPush(int16_t key) {
    if (gPoll.queueCount < kKeyQueueSize) {
        gPoll.queue[(gPoll.queueHead + gPoll.queueCount++) % kKeyQueueSize] = key;
    }
}

uint32_t keysRoom() {
    return kKeyQueueSize - gPoll.queueCount;
}

bool keysHaveSource() {
    return gPoll.source != nullptr;
}

void keysPollReset() {
    gPoll = PollState{};
}

void hostSetKeySource(int16_t (*source)()) {
    gPoll.source = source;
}

int16_t dosDirectConsoleInput() {
    if (hostInterruptPending != 0) {
        processInterrupt();
    }
    if (gPoll.source != nullptr) {
        return gPoll.source();
    }
    if (gPoll.queueCount == 0) {
        keysRead();
    }
    if (gPoll.queueCount > 0) {
        gPoll.lastPollEmpty = false;
        return pop();
    }
    if (gPoll.lastPollEmpty && gPoll.activityAtLastPoll == hostActivity) {
        keysPause();
    }
    gPoll.lastPollEmpty = true;
    gPoll.activityAtLastPoll = hostActivity;
    return -1;
}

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
