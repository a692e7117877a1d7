// What the library's parts share: the checked sizes, the reads that yield zeros past the end of
// the data, and the colour table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <dg2/dg2.h>

namespace dg2 {

constexpr uint32_t kScreenWidth = 640;
constexpr uint32_t kScreenHeight = 480;
constexpr uint32_t kMaxDimension = 65535;

// The 8-bit value of a 5-bit intensity.
constexpr uint8_t scaleChannel(uint32_t v) {
    return static_cast<uint8_t>(v * 255 / 31);
}

// The 5-bit intensity whose 8-bit value is nearest to c (the lower one of two as near): c itself
// where an intensity decodes to it, so decode -> encode -> decode is the identity.
constexpr uint32_t intensityOf(uint8_t c) {
    uint32_t v = uint32_t{c} * 31 / 255;  // scaleChannel(v) <= c <= scaleChannel(v + 1)
    if (v < 31 && scaleChannel(v + 1) - c < c - scaleChannel(v)) {
        ++v;
    }
    return v;
}

// Blue, green, red and a zero byte for each colour word without bit 15.
struct ColourTable {
    uint8_t bgr0[32768][4];
};
extern const ColourTable kColourTable;

// The table entry of the word stored high byte first at bytes; bit 15 is ignored.
inline const uint8_t* entryOf(const uint8_t* bytes) {
    return kColourTable.bgr0[(bytes[0] & 0x7F) << 8 | bytes[1]];
}

// count whole colour words (high byte first) to count pixels of red, green, blue, 255: the form
// of RGBA rows, and of the RGB images that keep a fourth byte.
void convertRowRgba(const uint8_t* words, uint8_t* rgba, size_t count);

// Copies length bytes from offset of the data into out; what lies past the end reads as zero.
inline void fetch(const uint8_t* data, size_t size, uint64_t offset, size_t length, uint8_t* out) {
    size_t have = 0;
    if (offset < size) {
        uint64_t left = size - offset;
        have = left < length ? static_cast<size_t>(left) : length;
        std::memcpy(out, data + offset, have);
    }
    std::memset(out + have, 0, length - have);
}

// The bytes [offset, offset + length) of the data where they are all there, else nullptr.
inline const uint8_t* span(const uint8_t* data, size_t size, uint64_t offset, uint64_t length) {
    return offset <= size && length <= size - offset ? data + offset : nullptr;
}

// Checks an output of rows rows of rowBytes bytes at the caller's stride. Nothing is written
// when either is 0, and out may then be null.
dg2_status checkOutput(const void* out, size_t stride, size_t outSize, uint64_t rowBytes,
                       uint64_t rows);

// The picture part of the screen: where the first picture of a run lies.
struct Placement {
    uint32_t left;    // max(0, 320 - width / 2)
    uint32_t top;     // max(0, 224 - height / 2)
    uint32_t width;   // min(width, 640): rows are cut to the screen's width
    uint32_t height;  // min(height, 480 - top)
};
Placement placementOf(uint32_t width, uint32_t height);

}  // namespace dg2
