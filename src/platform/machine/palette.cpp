/*
 * Holds two separate palettes, each with its own selected entry, and lets the graphics mode at the
 * moment of a port access decide which one is reached. A program selects the entry through A8h
 * first; intensity then finds the byte that paletteIn reads and paletteOut stores. palette256 and
 * palette16 return a whole colour without touching the selection.
 */
#include "platform/machine/palette.h"

#include "platform/machine/graphics_mode.h"

const Rgb kStandardColours[16] = {
    {0, 0, 0},  {0, 0, 7},   {7, 0, 0},   {7, 0, 7},    {0, 7, 0},  {0, 7, 7},
    {7, 7, 0},  {7, 7, 7},   {4, 4, 4},   {0, 0, 15},   {15, 0, 0}, {15, 0, 15},
    {0, 15, 0}, {0, 15, 15}, {15, 15, 0}, {15, 15, 15},
};

namespace {

enum : uint16_t {
    kPortEntry = 0xA8,
    kPortGreen = 0xAA,
    kPortRed = 0xAC,
    kPortBlue = 0xAE,
};

struct PaletteState {
    uint8_t entry256;  // entry selected in the 256-colour mode
    uint8_t entry16;   // entry selected in the 16-colour mode, 0 to 15
    Rgb colours256[256];
    Rgb colours16[16];
};
PaletteState palette;

// The palette's intensity that a port reaches, or nullptr for A8h.
uint8_t* intensity(uint16_t port) {
    // Both indexes are in range without a check: entry256 is a byte for 256 entries, and
    // paletteOut masks entry16 to 0 to 15.
    Rgb& colour = graphicsPacked256() ? palette.colours256[palette.entry256]
                                      : palette.colours16[palette.entry16];
    switch (port) {
        case kPortGreen:
            return &colour.green;
        case kPortRed:
            return &colour.red;
        case kPortBlue:
            return &colour.blue;
        default:
            return nullptr;
    }
}

}  // namespace

void paletteReset() {
    palette.entry256 = 0;
    palette.entry16 = 0;
    // The counter is 16 bits wide because a byte would wrap from 255 to 0 and never end the loop.
    for (uint16_t i = 0; i < 256; ++i) {
        uint8_t level = static_cast<uint8_t>(i);
        palette.colours256[i] = Rgb{level, level, level};
    }
    for (uint16_t i = 0; i < 16; ++i) {
        palette.colours16[i] = kStandardColours[i];
    }
}

uint8_t paletteIn(uint16_t port) {
    if (port == kPortEntry) {
        return graphicsPacked256() ? palette.entry256 : palette.entry16;
    }
    uint8_t* held = intensity(port);
    return held != nullptr ? *held : 0xFF;
}

void paletteOut(uint16_t port, uint8_t value) {
    if (port == kPortEntry) {
        if (graphicsPacked256()) {
            palette.entry256 = value;
        } else {
            palette.entry16 = value & 0x0F;
        }
        return;
    }
    // In the 16-colour mode 2Bh is stored, and read back, as 0Bh.
    uint8_t* held = intensity(port);
    if (held != nullptr) {
        *held = graphicsPacked256() ? value : static_cast<uint8_t>(value & 0x0F);
    }
}

Rgb palette256(uint8_t entry) {
    return palette.colours256[entry];
}

Rgb palette16(uint8_t entry) {
    return palette.colours16[entry & 0x0F];
}
