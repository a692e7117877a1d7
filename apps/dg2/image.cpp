/*
 * Works out thumbnail sizes and shrinks RGB pictures by averaging blocks of pixels. RowShrinker
 * fixes the column blocks in its constructor; add sums one source row over them into last_, and
 * accumulate adds that to sums_ until the block's bottom row is in, then divides into out_ and
 * starts afresh. Rows must therefore come in order from the top. shrinkRgb drives this over a
 * picture in memory, copying each finished row before the next call can overwrite it.
 */
#include "image.h"

#include <algorithm>

namespace dg2app {

// The longer side becomes box and the other is scaled and rounded: 640 x 400 in 128 gives (51200 +
// 320) / 640 = 80. For 1000 x 3 the division gives 0, which the last lines raise to 1.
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

RowShrinker::RowShrinker(uint32_t width, uint32_t height, uint32_t outWidth, uint32_t outHeight)
    : height_(height),
      outWidth_(outWidth),
      outHeight_(outHeight),
      columnStart_(outWidth + 1),
      sums_(size_t{outWidth} * 3),
      last_(size_t{outWidth} * 3),
      out_(size_t{outWidth} * 3) {
    // Output column x covers source columns [x * width / outWidth, (x + 1) * width / outWidth):
    // at least one, since outWidth <= width.
    for (uint32_t x = 0; x <= outWidth; ++x) {
        // Width 10 to 4 gives the edges 0, 2, 5, 7, 10, so blocks differ by at most one column.
        // The extra last entry closes the final block.
        columnStart_[x] = static_cast<uint32_t>(uint64_t{x} * width / outWidth);
    }
}

const uint8_t* RowShrinker::add(const uint8_t* line) {
    for (uint32_t x = 0; x < outWidth_; ++x) {
        uint64_t r = 0, g = 0, b = 0;
        for (uint32_t column = columnStart_[x]; column < columnStart_[x + 1]; ++column) {
            r += line[3 * column];
            g += line[3 * column + 1];
            b += line[3 * column + 2];
        }
        last_[3 * x] = r;
        last_[3 * x + 1] = g;
        last_[3 * x + 2] = b;
    }
    return accumulate();
}

// Needs an earlier add: until then last_ holds zeros, which would count as a black row.
const uint8_t* RowShrinker::addAgain() {
    return accumulate();
}

const uint8_t* RowShrinker::accumulate() {
    // Once the output rows are all made, further source rows are ignored.
    if (y_ >= outHeight_) {
        return nullptr;
    }
    for (size_t i = 0; i < sums_.size(); ++i) {
        sums_[i] += last_[i];
    }
    ++row_;
    // Height 5 to 2 puts source rows 0 and 1 in the first output row and rows 2 to 4 in the
    // second.
    uint32_t top = static_cast<uint32_t>(uint64_t{y_} * height_ / outHeight_);
    uint32_t bottom = static_cast<uint32_t>(uint64_t{y_ + 1} * height_ / outHeight_);
    if (row_ < bottom) {
        return nullptr;
    }
    for (uint32_t x = 0; x < outWidth_; ++x) {
        // The pixels in this block. Adding half of it before dividing rounds to nearest: a sum of
        // 7 over 4 pixels gives 2.
        uint64_t count = uint64_t{bottom - top} * (columnStart_[x + 1] - columnStart_[x]);
        for (int c = 0; c < 3; ++c) {
            out_[3 * x + c] = static_cast<uint8_t>((sums_[3 * x + c] + count / 2) / count);
        }
    }
    std::fill(sums_.begin(), sums_.end(), 0);
    ++y_;
    return out_.data();
}

void shrinkRgb(const uint8_t* rgb, uint32_t width, uint32_t height, size_t stride, uint8_t* out,
               uint32_t outWidth, uint32_t outHeight) {
    RowShrinker shrinker(width, height, outWidth, outHeight);
    uint32_t y = 0;
    for (uint32_t row = 0; row < height; ++row) {
        const uint8_t* done = shrinker.add(rgb + row * stride);
        if (done != nullptr) {
            std::copy(done, done + size_t{outWidth} * 3, out + size_t{y++} * outWidth * 3);
        }
    }
}

}  // namespace dg2app
