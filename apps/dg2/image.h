// Pictures as the PNG and BMP readers give them, and the thumbnail's scaling.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dg2app {

struct Picture {
    enum Kind { kIndexed, kRgb, kRgba };
    Kind kind = kRgb;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;     // rows top first, width * channels() bytes each
    uint8_t palette[768] = {};       // kIndexed: red, green, blue of each entry
    uint8_t paletteAlpha[256] = {};  // kIndexed: 255 where an entry is opaque
    unsigned paletteSize = 0;        // kIndexed: the entries the file gives (the rest black)

    unsigned channels() const { return kind == kIndexed ? 1 : kind == kRgb ? 3 : 4; }
    size_t stride() const { return static_cast<size_t>(width) * channels(); }
};

// The size that fits width x height into box x box with the aspect kept, never larger than the
// picture; each side at least 1 pixel.
void fitInto(uint32_t width, uint32_t height, uint32_t box, uint32_t* fitWidth,
             uint32_t* fitHeight);

// The shrinking of shrinkRgb a source row at a time, so that a picture is shrunk as it is read:
// each output pixel is the rounded mean of the source pixels it covers, output row y covering
// source rows [y * height / outHeight, (y + 1) * height / outHeight), and the same for columns.
class RowShrinker {
  public:
    // outWidth <= width and outHeight <= height, none of them 0.
    RowShrinker(uint32_t width, uint32_t height, uint32_t outWidth, uint32_t outHeight);
    // Adds the next source row (width pixels of 3 bytes), top row first; gives the output row
    // (outWidth pixels, valid until the next call) that this row completes, else nullptr.
    const uint8_t* add(const uint8_t* rgb);
    // Adds the row added last once more (rows past a short file's end are all alike), at the
    // cost of the output's width.
    const uint8_t* addAgain();

  private:
    const uint8_t* accumulate();
    uint32_t height_, outWidth_, outHeight_;
    std::vector<uint32_t> columnStart_;
    std::vector<uint64_t> sums_;
    std::vector<uint64_t> last_;  // the last row's sums over each output column
    std::vector<uint8_t> out_;
    uint32_t row_ = 0;  // source rows added
    uint32_t y_ = 0;    // the output row being summed
};

// rgb (width x height, 3 bytes a pixel, rows stride bytes apart) shrunk to outWidth x outHeight
// (no larger than the source) as RowShrinker does.
void shrinkRgb(const uint8_t* rgb, uint32_t width, uint32_t height, size_t stride, uint8_t* out,
               uint32_t outWidth, uint32_t outHeight);

}  // namespace dg2app
