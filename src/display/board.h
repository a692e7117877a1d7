// The accelerator board: palettes, rows of palette indices (mode 2) and rows of true-colour
// pixels as RGB565 words (mode 15), all through the kit's board routines.
#pragma once

#include <cstdint>

constexpr int16_t kBoardModeIndexed = 2;      // 640 x 480, one byte per pixel, 256-entry palette
constexpr int16_t kBoardModeTrueColour = 15;  // 640 x 480, RGB565 words, no palette

void boardLoadPalette();
void boardWriteIndexedRows(int16_t x, int16_t y, int16_t width, int16_t rows,
                           const uint8_t* pixels);
void boardWriteTrueColourRows(int16_t x, int16_t y, int16_t width, int16_t rows,
                              const uint8_t* pixels);
