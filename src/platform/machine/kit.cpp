// The kit's machine detection, text extension hooks, display BIOS wrappers, planes clear, key poll
// and random numbers. The board routines are in kit_board.cpp, the expanded-memory wrappers in
// kit_ems.cpp.
#include "platform/kit.h"

#include "platform/machine/bios.h"
#include "platform/machine/keyboard.h"
#include "platform/machine/kit_state.h"
#include "platform/machine/machine.h"
#include "platform/machine/memory.h"
#include "platform/machine/trace.h"
#include "platform/pc98.h"

namespace {

struct KitState {
    bool textShown;   // the kit's note: the text screen is shown
    uint32_t random;  // the random-number state
};
constexpr KitState kKitStart = {true, 1};
KitState kit = kKitStart;

bool extendedModeThere() {
    return (memReadByte(kBiosFlags045C) & kBiosExtendedModeBit) != 0;
}

void int18(uint8_t ah, uint8_t al, uint8_t bh, Pc98Registers* out = nullptr) {
    Pc98Registers registers = {};
    registers.ah = ah;
    registers.al = al;
    registers.bh = bh;
    pc98Int18(&registers);
    if (out != nullptr) {
        *out = registers;
    }
}

// The planes' segments, blue, red, green, intensity; 640 x 400 / 8 bytes each.
constexpr uint16_t kPlaneSegments[4] = {0xA800, 0xB000, 0xB800, 0xE000};
constexpr uint16_t kPlaneBytes = 32000;

}  // namespace

void kitReset() {
    kit = kKitStart;
}

bool kitTextShownNote() {
    return kit.textShown;
}

uint16_t kitMachineDetect() {
    uint16_t word = 0;
    const MachineProfile& profile = machineProfile();
    if (profile.kind != MachineKind::Other &&
        (profile.detectProbe == nullptr || profile.detectProbe())) {
        word |= kMachinePc98;
        if (extendedModeThere()) {
            word |= kMachineExtendedMode;
        }
    }
    traceEvent("kit machineDetect -> %04X", word);
    return word;
}

int16_t kitTextExtensionBegin() {
    traceEvent("kit textExtensionBegin -> -1");
    return -1;
}

int16_t kitTextExtensionEnd() {
    traceEvent("kit textExtensionEnd -> -1");
    return -1;
}

uint16_t kitExtendedModeQuery() {
    if (!extendedModeThere()) {
        traceEvent("kit extendedModeQuery -> 0000");
        return 0;
    }
    traceEvent("kit extendedModeQuery");
    Pc98Registers answer;
    int18(0x31, 0, 0, &answer);
    return static_cast<uint16_t>((answer.bh << 8) | answer.al);
}

void kitExtendedModeSet(uint16_t mode) {
    traceEvent("kit extendedModeSet %04X", mode);
    if (!extendedModeThere()) {
        return;
    }
    int18(0x30, static_cast<uint8_t>(mode), static_cast<uint8_t>(mode >> 8));
    if (!kit.textShown) {
        int18(0x0D, 0, 0);
    }
}

void kitTextDisplayOff() {
    traceEvent("kit textDisplayOff");
    int18(0x0D, 0, 0);
    kit.textShown = false;
}

void kitTextDisplayOn() {
    traceEvent("kit textDisplayOn");
    int18(0x0C, 0, 0);
    kit.textShown = true;
}

void kitGraphicsDisplayOn() {
    traceEvent("kit graphicsDisplayOn");
    int18(0x40, 0, 0);
}

void kitGraphicsPlanesClear() {
    traceEvent("kit graphicsPlanesClear");
    // Through the memory map, as the kit writes the planes: in the 256-colour mode these
    // addresses are the packed-pixel windows and bank registers instead.
    for (uint16_t segment : kPlaneSegments) {
        uint32_t base = linearAddress(segment, 0);
        for (uint16_t i = 0; i < kPlaneBytes; ++i) {
            memWriteByte(base + i, 0);
        }
    }
}

int16_t kitKeyPoll() {
    return keyboardPoll();
}

uint16_t kitRandom() {
    kit.random = kit.random * 22695477u + 1u;
    traceRandomDraw();
    return static_cast<uint16_t>((kit.random >> 16) & 0x7FFF);
}
