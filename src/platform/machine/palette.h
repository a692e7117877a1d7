// Ports A8h, AAh, ACh, AEh: the graphics palette. A8h takes the entry number (no auto-increment);
// AAh, ACh and AEh then write or read that entry's green, red and blue. Every port reads back
// what it holds.
//
// In the 256-colour mode they reach the 256-entry palette, 8 bits per intensity. Its start-up
// content is a grey ramp: entry i holds green i, red i, blue i, so a picture drawn without its
// palette shows in greys and entries that nobody loads are known.
// Otherwise they reach the 16-colour analog palette, 4 bits per intensity (the high nibble of a
// write is dropped), which starts with the PC-98's standard 16 colours (kStandardColours).
#pragma once

#include <cstdint>

struct Rgb {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
};

// The PC-98's 16 standard colours, 4 bits per intensity: 0 black, 1 blue, 2 red, 3 magenta,
// 4 green, 5 cyan, 6 yellow, 7 white at half intensity (7), 8 grey (4), 9 to 15 the same hues
// at full intensity (15).
extern const Rgb kStandardColours[16];

void paletteReset();

uint8_t paletteIn(uint16_t port);
void paletteOut(uint16_t port, uint8_t value);

Rgb palette256(uint8_t entry);
Rgb palette16(uint8_t entry);  // 4-bit intensities
