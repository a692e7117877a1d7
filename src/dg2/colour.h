// DG2 colour words to 8-bit channels (libdg2: a word is stored high byte first, bit 15 ignored,
// bits 14-10 blue, 9-5 green, 4-0 red; each 5-bit intensity v becomes v x 255 / 31, rounded down).
#pragma once

#include <cstdint>

#include "cache/cache.h"

// Converts count colour words into count pixels of blue, green, red.
void convertColourRow(const uint8_t* words, uint8_t* pixels, int32_t count);

// Reads the palette block at the stream's position into the display's PaletteBuffer and shows
// it. Entries the file does not hold are black.
void readDg2Palette(InputStream* stream);
