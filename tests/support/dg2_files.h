// DG2 files for the library's tests, written byte by byte here (not with the library's encoder),
// and the BMP files that dgpeek -c writes, read back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support.h"

using testsupport::Bytes;

enum class Kind { Direct, Split, Palettized };

// A picture's file: random colour words (bit 15 set at times) or a random palette and indices,
// cut to cut bytes when cut is below the full size.
Bytes makeDg2(Kind kind, uint32_t width, uint32_t height, uint32_t seed, uint64_t cut = UINT64_MAX);

// The full size of such a file.
uint64_t fullSize(Kind kind, uint32_t width, uint32_t height);

// A BMP file as dgpeek writes it: its fields and its rows top row first.
struct Bmp {
    bool valid = false;
    uint32_t width = 0, height = 0, bits = 0;
    Bytes palette;            // 1,024 bytes of blue, green, red, 0 (8 bits)
    std::vector<Bytes> rows;  // top row first, without the padding
};
Bmp parseBmp(const Bytes& file);
