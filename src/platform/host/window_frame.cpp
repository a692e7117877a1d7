// What every host's window takes alike: the whole factor that fits the 640 x 480 frame into a
// desktop, the key code of typed text, and the queue of typed keys and the dropped file that each
// system's events fill and windowNextKey and windowTakeDrop empty.
#include "platform/host/window.h"

#include <cstring>

namespace {

constexpr uint32_t kKeyQueueSize = 64;
constexpr uint32_t kDropSize = 4096;

struct WindowInbox {
    int16_t keys[kKeyQueueSize];
    uint32_t keyHead;
    uint32_t keyCount;
    char dropped[kDropSize];  // a dropped file's path not yet taken, or ""
    char taken[kDropSize];    // the one windowTakeDrop returned last
};
WindowInbox gInbox = {};

}  // namespace

void windowQueueKey(int16_t key) {
    if (key >= 0 && gInbox.keyCount < kKeyQueueSize) {
        gInbox.keys[(gInbox.keyHead + gInbox.keyCount++) % kKeyQueueSize] = key;
    }
}

void windowQueueDrop(const char* path) {
    size_t length = std::strlen(path);
    if (gInbox.dropped[0] == '\0' && length > 0 && length < kDropSize) {
        std::memcpy(gInbox.dropped, path, length + 1);
    }
}

void windowInboxReset() {
    gInbox = WindowInbox{};
}

const char* windowTakeDrop() {
    if (gInbox.dropped[0] == '\0') {
        return nullptr;
    }
    std::memcpy(gInbox.taken, gInbox.dropped, kDropSize);
    gInbox.dropped[0] = '\0';
    return gInbox.taken;
}

int16_t windowNextKey() {
    if (gInbox.keyCount == 0) {
        return -1;
    }
    int16_t key = gInbox.keys[gInbox.keyHead];
    gInbox.keyHead = (gInbox.keyHead + 1) % kKeyQueueSize;
    --gInbox.keyCount;
    return key;
}

uint16_t windowScaleFor(int32_t width, int32_t height) {
    int32_t across = width / kScreenWidth;
    int32_t down = height / kWindowFrameHeight;
    int32_t factor = across < down ? across : down;
    return static_cast<uint16_t>(factor < 1 ? 1 : factor > 0xFFFF ? 0xFFFF : factor);
}

int16_t windowTextCode(const char* text) {
    uint8_t first = static_cast<uint8_t>(text[0]);
    if (first >= 0x20 && first <= 0x7E && text[1] == '\0') {
        return first;
    }
    return -1;
}
