// PNG files through libpng: written from rows in memory, read into a Picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "files.h"
#include "image.h"

namespace dg2app {

constexpr int kDefaultPngLevel = 6;  // zlib's own default, and Pillow's

struct PngRows {
    bool indexed;           // 8-bit palette indices with palette (256 entries), else 8-bit RGB
    uint32_t width;         // at least 1
    uint32_t height;        // at least 1
    const uint8_t* pixels;  // rows top first
    size_t stride;
    const uint8_t* palette;  // indexed: 256 entries of red, green, blue
};

// The rows of a PNG file as they are made: row(y) is asked for each row once, top row first, and
// gives its pixels (valid until the next call), or nullptr with a reason to stop.
struct PngSource {
    bool indexed;            // as in PngRows
    uint32_t width;          // at least 1
    uint32_t height;         // at least 1
    const uint8_t* palette;  // indexed: 256 entries of red, green, blue
    std::function<const uint8_t*(uint32_t y, std::string& reason)> row;
};

// The PNG file of source, compressed at zlib level (0 to 9), through put as it is made (in
// pieces of up to 256 KB). When put fails the reason is the one it set.
bool encodePng(const PngSource& source, int level, const ByteSink& put, std::string& reason);

// The PNG file of rows into out (cleared first).
bool encodePng(const PngRows& rows, int level, ByteBuffer& out, std::string& reason);

bool isPng(const uint8_t* data, size_t size);

// A PNG file of any kind libpng reads: palette pictures as indices (bit depths below 8 widened)
// with their palette and its transparency; everything else as 8-bit RGB, or RGBA where the file
// has an alpha channel or a transparent colour (16-bit samples scaled to 8, grey made RGB).
// Pictures wider or higher than maxSide are refused before their pixels are read.
bool decodePng(const uint8_t* data, size_t size, uint32_t maxSide, Picture& picture,
               std::string& reason);

}  // namespace dg2app
