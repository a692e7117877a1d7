#include "display/dither.h"

#include "display/packed.h"
#include "platform/kit.h"

namespace {

// The level of a work value (0 to 5: one for each threshold 51, 102, 153, 204, 255 it reaches),
// and what remains of it after 51 x level is taken.
uint16_t levelOf(uint16_t& value) {
    uint16_t level = static_cast<uint16_t>((value >= 51) + (value >= 102) + (value >= 153) +
                                           (value >= 204) + (value >= 255));
    value = static_cast<uint16_t>(value - 51 * level);
    return level;
}

// What the right-hand neighbour receives of a residual e (at most 50) for a choice 0 to 3.
uint16_t shareOf(uint16_t e, uint16_t choice) {
    switch (choice) {
        case 2:
            return static_cast<uint16_t>((e >> 2) * 3);
        case 3:
            return static_cast<uint16_t>(e >> 2);
        default:
            return static_cast<uint16_t>(e >> 1);
    }
}

}  // namespace

void ditherRow(const uint8_t* source, uint8_t* indices, int16_t width) {
    if (width <= 0) {
        return;
    }
    if (width > kDitherMaxWidth) {
        width = kDitherMaxWidth;
    }
    // Three work values per pixel and one pixel beyond the end; they never exceed 291.
    uint16_t work[(kDitherMaxWidth + 2) * 3];
    for (int32_t i = 0; i < width * 3; ++i) {
        work[i] = source[i];
    }
    work[width * 3] = work[width * 3 + 1] = work[width * 3 + 2] = 0;
    for (int32_t p = 0; p < width; ++p) {
        uint16_t* v = work + 3 * p;
        uint16_t blue = levelOf(v[0]);
        uint16_t green = levelOf(v[1]);
        uint16_t red = levelOf(v[2]);
        uint16_t choice = static_cast<uint16_t>((kitRandom() >> 8) & 3);
        for (int32_t k = 0; k < 3; ++k) {
            v[3 + k] = static_cast<uint16_t>(v[3 + k] + shareOf(v[k], choice));
        }
        indices[p] = static_cast<uint8_t>(36 * blue + 6 * green + red);
    }
}

void packedDrawTrueColourRows(int16_t x, int16_t y, int16_t width, int16_t rows,
                              const uint8_t* pixels) {
    uint8_t indexRow[kDitherMaxWidth];
    for (int32_t i = 0; i < rows; ++i) {
        // Every row is dithered, also one the screen then drops, so the random source advances by
        // width words per row whatever the position.
        ditherRow(pixels + i * width * 3, indexRow, width);
        packedWriteRow(x, static_cast<int16_t>(y + i), width, indexRow);
    }
}
