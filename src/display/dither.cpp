#include "display/dither.h"

#include <dg2/dg2.h>

#include "display/packed.h"
#include "platform/kit.h"

void ditherRow(const uint8_t* source, uint8_t* indices, int16_t width) {
    if (width <= 0) {
        return;
    }
    if (width > kScreenWidth) {
        width = kScreenWidth;
    }
    // One random word per pixel, left to right; libdg2 diffuses the error with those choices.
    uint8_t choices[kScreenWidth];
    for (int32_t p = 0; p < width; ++p) {
        choices[p] = static_cast<uint8_t>((kitRandom() >> 8) & 3);
    }
    dg2_dither_row(source, choices, indices, static_cast<uint32_t>(width));
}

void packedDrawTrueColourRows(int16_t x, int16_t y, int16_t width, int16_t rows,
                              const uint8_t* pixels) {
    uint8_t indexRow[kScreenWidth];
    for (int32_t i = 0; i < rows; ++i) {
        // Every row is dithered, also one the screen then drops, so the random source advances by
        // width words per row whatever the position.
        ditherRow(pixels + i * width * 3, indexRow, width);
        packedWriteRow(x, static_cast<int16_t>(y + i), width, indexRow);
    }
}
