/*
 * Fits a picture's size into a square box and averages RGB pixels down to a smaller size. Both
 * functions work in integers, round to the nearest and keep no state; for a picture that is not
 * empty, fitInto gives a size that shrinkRgb can take.
 */
#include "image.h"

#include <algorithm>

namespace dg2app {

// The longer side becomes box and the other follows in proportion: 1000 x 333 into 256 gives
// (85248 + 500) / 1000 = 85. A very thin picture, 1000 x 1, would round to 0 and is raised to 1.
void fitInto(uint32_t width, uint32_t height, uint32_t box, uint32_t* fitWidth,
             uint32_t* fitHeight) {
    *fitWidth = width;
    *fitHeight = height;
    if (width <= box && height <= box) {
        return;
    }
    // 64-bit products: sides are at most 2^32 - 1, so nothing overflows.
    if (width >= height) {
        *fitWidth = box;
        *fitHeight = static_cast<uint32_t>((uint64_t{height} * box + width / 2) / width);
    } else {
        *fitHeight = box;
        *fitWidth = static_cast<uint32_t>((uint64_t{width} * box + height / 2) / height);
    }
    *fitWidth = std::max<uint32_t>(*fitWidth, 1);
    *fitHeight = std::max<uint32_t>(*fitHeight, 1);
}

// Both output sides must be at least 1 and no larger than the source's, or a division by zero
// follows.
void shrinkRgb(const uint8_t* rgb, uint32_t width, uint32_t height, size_t stride, uint8_t* out,
               uint32_t outWidth, uint32_t outHeight) {
    // Output column x covers source columns [x * width / outWidth, (x + 1) * width / outWidth):
    // at least one, since outWidth <= width.
    std::vector<uint32_t> columnStart(outWidth + 1);
    // The extra last entry closes the last range: 5 columns into 2 give 0, 2, 5, so the outputs
    // cover 2 and 3 columns.
    for (uint32_t x = 0; x <= outWidth; ++x) {
        columnStart[x] = static_cast<uint32_t>(uint64_t{x} * width / outWidth);
    }
    std::vector<uint64_t> sums(size_t{outWidth} * 3);
    for (uint32_t y = 0; y < outHeight; ++y) {
        uint32_t top = static_cast<uint32_t>(uint64_t{y} * height / outHeight);
        uint32_t bottom = static_cast<uint32_t>(uint64_t{y + 1} * height / outHeight);
        std::fill(sums.begin(), sums.end(), 0);
        for (uint32_t row = top; row < bottom; ++row) {
            const uint8_t* line = rgb + row * stride;
            for (uint32_t x = 0; x < outWidth; ++x) {
                uint64_t r = 0, g = 0, b = 0;
                for (uint32_t column = columnStart[x]; column < columnStart[x + 1]; ++column) {
                    r += line[3 * column];
                    g += line[3 * column + 1];
                    b += line[3 * column + 2];
                }
                sums[3 * x] += r;
                sums[3 * x + 1] += g;
                sums[3 * x + 2] += b;
            }
        }
        uint8_t* target = out + size_t{y} * outWidth * 3;
        for (uint32_t x = 0; x < outWidth; ++x) {
            uint64_t count = uint64_t{bottom - top} * (columnStart[x + 1] - columnStart[x]);
            for (int c = 0; c < 3; ++c) {
                // Half of count is added to round: a sum of 11 over 4 pixels gives 13 / 4 = 3.
                target[3 * x + c] = static_cast<uint8_t>((sums[3 * x + c] + count / 2) / count);
            }
        }
    }
}

}  // namespace dg2app
