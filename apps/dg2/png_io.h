// PNG files through libpng: written from rows in memory, read into a Picture.
#pragma once

#include <cstddef>
#include <cstdint>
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

// The PNG file of rows, compressed at zlib level (0 to 9), into out (cleared first).
bool encodePng(const PngRows& rows, int level, ByteBuffer& out, std::string& reason);

bool isPng(const uint8_t* data, size_t size);

// A PNG file of any kind libpng reads: palette pictures as indices (bit depths below 8 widened)
// with their palette and its transparency; everything else as 8-bit RGB, or RGBA where the file
// has an alpha channel or a transparent colour (16-bit samples scaled to 8, grey made RGB).
// Pictures wider or higher than maxSide are refused before their pixels are read.
bool decodePng(const uint8_t* data, size_t size, uint32_t maxSide, Picture& picture,
               std::string& reason);

}  // namespace dg2app
