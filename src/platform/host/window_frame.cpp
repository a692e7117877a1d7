// What every host's window takes alike: the whole factor that fits the 640 x 480 frame into a
// desktop, and the key code of typed text.
#include "platform/host/window.h"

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
