// The PC-9821 256-colour screen in its packed-pixel form: lines of 640 one-byte pixels, reached
// through the 32 KB window at A800h, banked by the word at E000:0004; and the 256-entry palette.
#pragma once

#include <cstdint>

#include "platform/pc98.h"  // kScreenWidth: the pixels of a line

// The 256-entry palette: the entry number goes to the index port, then its green, red and blue
// intensities (8 bits each) are written to or read from the other three.
constexpr uint16_t kPaletteIndexPort = 0xA8;
constexpr uint16_t kPaletteGreenPort = 0xAA;
constexpr uint16_t kPaletteRedPort = 0xAC;
constexpr uint16_t kPaletteBluePort = 0xAE;
constexpr int16_t kPackedLastLine = 463;

// Copies width pixels to line y from column x on. A row starting outside columns 0 to 639 or lines
// 0 to 463 is dropped whole; one running past column 639 is cut there.
void packedWriteRow(int16_t x, int16_t y, int16_t width, const uint8_t* pixels);

// Writes rows consecutive rows of width bytes to lines y, y + 1, ...; lines outside are skipped.
void packedWriteRows(int16_t x, int16_t y, int16_t width, int16_t rows, const uint8_t* pixels);

// Loads the 256 entries of PaletteBuffer into the hardware palette.
void packedLoadPalette();

// Loads the 6 x 6 x 6 colour cube into entries 0 to 215 (index 36 blue + 6 green + red levels).
void packedLoadCubePalette();
