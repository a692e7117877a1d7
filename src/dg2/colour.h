// DG2 colour words to 8-bit channels. A word is stored high byte first: bit 15 ignored, bits 14-10
// blue, 9-5 green, 4-0 red; each 5-bit intensity v becomes v x 255 / 31, rounded down.
#pragma once

#include <cstdint>

#include "cache/cache.h"

constexpr uint32_t kPaletteEntries = 256;
constexpr uint32_t kPaletteBlockSize = 512;

// 256 entries of blue, green, red, 0: the form of a BMP palette.
extern uint8_t PaletteBuffer[kPaletteEntries * 4];

// The 8-bit value of a 5-bit intensity.
constexpr uint8_t scaleChannel(uint8_t v) {
    return static_cast<uint8_t>(v * 255 / 31);
}

// Converts the 256 words of a palette block into palette entries.
void convertPaletteBlock(const uint8_t block[kPaletteBlockSize],
                         uint8_t palette[kPaletteEntries * 4]);

// Converts count colour words into count pixels of blue, green, red.
void convertColourRow(const uint8_t* words, uint8_t* pixels, int32_t count);

// Reads the palette block at the stream's position into PaletteBuffer and shows it. Entries the
// file does not hold are black.
void readDg2Palette(InputStream* stream);

void colourReset();
