// The accelerator board: palettes, rows of palette indices (mode 2) and rows of true-colour
// pixels as RGB565 words (mode 15), all through the kit's board routines.
#pragma once

#include <cstdint>

constexpr int16_t kBoardModeIndexed = 2;      // 640 x 480, one byte per pixel, 256-entry palette
constexpr int16_t kBoardModeTrueColour = 15;  // 640 x 480, RGB565 words, no palette

// One RGB565 word from 8-bit channels; the low bits of each are dropped.
inline uint16_t rgb565(uint8_t blue, uint8_t green, uint8_t red) {
    return static_cast<uint16_t>(((red & 0xF8) << 8) | ((green & 0xFC) << 3) | (blue >> 3));
}

void boardLoadPalette();
void boardWriteIndexedRows(int16_t x, int16_t y, int16_t width, int16_t rows,
                           const uint8_t* pixels);
void boardWriteTrueColourRows(int16_t x, int16_t y, int16_t width, int16_t rows,
                              const uint8_t* pixels);
