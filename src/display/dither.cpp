#include "display/dither.h"

#include "display/packed.h"
#include "platform/kit.h"

namespace {

// The level of a work value (0 to 5: one for each threshold 51, 102, 153, 204, 255 it reaches),
// and what remains of it after 51 x level is taken. For work values up to 291, v x 1286 >> 16
// equals v / 51 rounded down, so the count of thresholds reached is that, at most 5. Work values
// are held in 32 bits: they never pass 291, and the wider type keeps zero extensions out of the
// chain that runs from pixel to pixel.
uint32_t levelOf(uint32_t& value) {
    uint32_t level = (value * 1286) >> 16;
    level = level < 5 ? level : 5;
    value -= 51 * level;
    return level;
}

// What the right-hand neighbour receives of a residual e (at most 50) for a choice 0 to 3. The
// choice is random, so the share is selected without a branch to mispredict.
uint32_t shareOf(uint32_t e, uint32_t choice) {
    uint32_t quarter = e >> 2;
    uint32_t fromQuarter = choice == 2 ? quarter * 3 : quarter;
    return choice < 2 ? e >> 1 : fromQuarter;
}

}  // namespace

void ditherRow(const uint8_t* source, uint8_t* indices, int16_t width) {
    if (width <= 0) {
        return;
    }
    if (width > kDitherMaxWidth) {
        width = kDitherMaxWidth;
    }
    // One random word per pixel, left to right, drawn ahead of the diffusion so that its loop
    // makes no calls.
    uint8_t choices[kDitherMaxWidth];
    for (int32_t p = 0; p < width; ++p) {
        choices[p] = static_cast<uint8_t>((kitRandom() >> 8) & 3);
    }
    // The work values of the pixel at hand are its bytes plus what its left-hand neighbour passed
    // on; they never exceed 291. What the last pixel passes on falls beyond the row.
    uint32_t carryBlue = 0;
    uint32_t carryGreen = 0;
    uint32_t carryRed = 0;
    for (int32_t p = 0; p < width; ++p) {
        uint32_t blue = source[3 * p] + carryBlue;
        uint32_t green = source[3 * p + 1] + carryGreen;
        uint32_t red = source[3 * p + 2] + carryRed;
        uint32_t blueLevel = levelOf(blue);
        uint32_t greenLevel = levelOf(green);
        uint32_t redLevel = levelOf(red);
        uint32_t choice = choices[p];
        carryBlue = shareOf(blue, choice);
        carryGreen = shareOf(green, choice);
        carryRed = shareOf(red, choice);
        indices[p] = static_cast<uint8_t>(36 * blueLevel + 6 * greenLevel + redLevel);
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
