/*
 * Holds the mode flags that port commands change and other devices ask for through the getters.
 * The port command and the direct call both end in graphicsSetPacked256(), which keeps the flag,
 * the line pitch and the memory map in step; only the port command looks at the gate first.
 */
#include "platform/machine/graphics_mode.h"

#include "platform/machine/gdc.h"
#include "platform/machine/map.h"
#include "platform/machine/trace.h"

namespace {

struct GraphicsModeState {
    bool has256;
    bool analog;    // power-on: on, as DOS leaves a PC-98 with analog graphics
    bool unlocked;  // power-on: locked
    bool packed256;
    bool boundary256;  // power-on: 128 KB
    uint8_t selector;  // last selector written to 9A0h
};
constexpr GraphicsModeState kGraphicsModeStart = {false, true, false, false, false, 0};
GraphicsModeState mode = kGraphicsModeStart;

// The packed layout counts lines of 80 words; leaving it does not set the pitch back.
constexpr uint8_t kPackedPitch = 80;

}  // namespace

// Sets the flags directly and does not remap; machineStart() calls mapRemap() once every device is
// reset.
void graphicsModeReset(GraphicsModeStart start) {
    mode = kGraphicsModeStart;
    mode.has256 = start.has256;
    if (start.has256 && start.packedOn) {
        mode.packed256 = true;
        mode.boundary256 = true;
    }
}

void graphicsSetPacked256(bool on) {
    // Setting the mode it already has changes nothing, so a pitch programmed since the mode went
    // on is kept.
    if (!mode.has256 || mode.packed256 == on) {
        return;
    }
    mode.packed256 = on;
    if (on) {
        gdcSetPitch(kPackedPitch);
    }
    // mapRemap() picks its windows by graphicsPacked256(), so the flag has to change before this
    // call.
    mapRemap();
}

uint8_t graphicsModeIn(uint16_t) {
    return 0xFF;  // write-only register
}

void graphicsModeOut(uint16_t, uint8_t value) {
    switch (value) {
        case 0x00:
        case 0x01:
            mode.analog = value == 0x01;
            return;
        case 0x06:
        case 0x07:
            mode.unlocked = value == 0x07;
            return;
        default:
            break;
    }
    // Without the 256-colour graphics these commands drop through to the last trace line, as an
    // unknown command does.
    if (mode.has256) {
        switch (value) {
            case 0x20:
            case 0x21:
                if (!mode.unlocked) {
                    traceEvent("ignored 6A %02X locked", value);
                    return;
                }
                graphicsSetPacked256(value == 0x21);
                return;
            case 0x68:
            case 0x69:
                mode.boundary256 = value == 0x69;
                return;
            default:
                break;
        }
    }
    traceEvent("ignored 6A %02X", value);
}

uint8_t modeStatusIn(uint16_t) {
    if (mode.selector == 0x0A) {
        return mode.packed256 ? 0x01 : 0x00;
    }
    return 0x00;
}

void modeStatusOut(uint16_t, uint8_t value) {
    mode.selector = value;
}

bool graphicsAnalog() {
    return mode.analog;
}

bool graphicsUnlocked() {
    return mode.unlocked;
}

bool graphicsPacked256() {
    return mode.packed256;
}

bool graphicsBoundary256() {
    return mode.boundary256;
}
