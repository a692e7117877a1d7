/*
 * Answers interrupt 18h from one file-wide state record: biosInt18 changes or reads it, and the
 * accessors at the end report it. Until biosReset names a PC-98, calls are only traced as ignored.
 * Whether functions 30h and 31h exist is read from machine memory at each call, so a write to that
 * byte counts at once.
 */
#include "platform/machine/bios.h"

#include "platform/machine/graphics_mode.h"
#include "platform/machine/memory.h"
#include "platform/machine/trace.h"

namespace {

struct BiosState {
    bool pc98;
    bool textShown;
    bool graphicsShown;
    uint8_t modeAl;
    uint8_t modeBh;
};
constexpr BiosState kBiosStart = {false, true, false, 0x08, 0x11};
BiosState bios = kBiosStart;

bool extendedModeThere() {
    return (memReadByte(kBiosFlags045C) & kBiosExtendedModeBit) != 0;
}

void setExtendedMode(uint8_t al, uint8_t bh) {
    bios.modeAl = al;
    bios.modeBh = bh;
    // Both fields must read 11b: BH 31h with AL 0Ch qualifies, while the start values 11h and 08h
    // give 01b and 10b and so take the else branch.
    bool lines480 = ((bh >> 4) & 3) == 3;
    bool khz31 = ((al >> 2) & 3) == 3;
    if (lines480 && khz31) {
        graphicsSetPacked256(true);
        bios.textShown = false;
    } else {
        bios.textShown = true;
    }
}

}  // namespace

void biosReset(BiosStart start) {
    bios = kBiosStart;
    bios.pc98 = start.pc98;
    bios.modeAl = start.modeAl;
    bios.modeBh = start.modeBh;
    // Writes the whole byte, so its other bits become 0.
    memWriteByte(kBiosFlags045C, start.extendedMode ? kBiosExtendedModeBit : 0);
}

void biosInt18(Pc98Registers* r) {
    // Copied before the switch because function 31h overwrites AL and BH, and its trace line shows
    // the values from before and after.
    uint8_t ah = r->ah;
    uint8_t al = r->al;
    uint8_t bh = r->bh;
    const char* ignored = nullptr;
    if (!bios.pc98) {
        ignored = "no PC-98 BIOS";
    } else if ((ah == 0x30 || ah == 0x31) && !extendedModeThere()) {
        ignored = "045C bit 6 clear";
    } else {
        switch (ah) {
            case 0x0C:
                bios.textShown = true;
                break;
            case 0x0D:
                bios.textShown = false;
                break;
            case 0x40:
                bios.graphicsShown = true;
                break;
            case 0x41:
                bios.graphicsShown = false;
                break;
            case 0x30:
                setExtendedMode(al, bh);
                break;
            case 0x31:
                r->al = bios.modeAl;
                r->bh = bios.modeBh;
                traceEvent("int 18 AH=31 AL=%02X BH=%02X -> AL=%02X BH=%02X", al, bh, r->al, r->bh);
                // Leaves here because the call is already traced with its result; the common trace
                // below would log it twice.
                return;
            default:
                ignored = "unknown function";
                break;
        }
    }
    traceEvent("int 18 AH=%02X AL=%02X BH=%02X", ah, al, bh);
    if (ignored != nullptr) {
        traceEvent("ignored int 18 AH=%02X %s", ah, ignored);
    }
}

bool biosTextShown() {
    return bios.textShown;
}

bool biosGraphicsShown() {
    return bios.graphicsShown;
}

uint8_t biosModeAl() {
    return bios.modeAl;
}

uint8_t biosModeBh() {
    return bios.modeBh;
}

uint16_t biosGraphicsLines() {
    switch ((bios.modeBh >> 4) & 3) {
        case 2:
            return 400;
        case 3:
            return 480;
        default:
            return 200;
    }
}
