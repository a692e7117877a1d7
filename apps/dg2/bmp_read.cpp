/*
 * Turns an uncompressed BMP held in memory into a Picture with rows from the top down, as palette
 * indices or red-green-blue bytes. The headers are read field by field at fixed byte offsets, then
 * the sides, depth, pixel range and palette range are checked in turn, so the copying loops at the
 * end need no bounds tests of their own. Each refusal returns false with a sentence in reason.
 */
#include "bmp_read.h"

#include <cstring>
#include <new>

namespace dg2app {
namespace {

uint32_t le16(const uint8_t* p) {
    return static_cast<uint32_t>(p[0] | p[1] << 8);
}
uint32_t le32(const uint8_t* p) {
    // The bytes are widened before the shift: as a plain int, a top byte of 128 or more shifted by
    // 24 would run into the sign bit.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

constexpr size_t kFileHeader = 14;

}  // namespace

bool isBmp(const uint8_t* data, size_t size) {
    return size >= 2 && data[0] == 'B' && data[1] == 'M';
}

bool decodeBmp(const uint8_t* data, size_t size, uint32_t maxSide, Picture& picture,
               std::string& reason) {
    if (size < kFileHeader + 12) {
        reason = "not a readable BMP file: the file ends in its header";
        return false;
    }
    uint32_t pixelOffset = le32(data + 10);
    uint32_t headerSize = le32(data + 14);
    int64_t width = 0, height = 0;
    // A 12-byte header has no compression or colour count field, so for it these stay 0:
    // uncompressed, with a full palette.
    uint32_t depth = 0, compression = 0, coloursUsed = 0, entrySize = 4;
    if (headerSize == 12) {
        // The oldest header: 16-bit sides, 3-byte palette entries.
        width = le16(data + 18);
        height = static_cast<int16_t>(le16(data + 20));
        depth = le16(data + 24);
        entrySize = 3;
    } else if (headerSize >= 40 && size >= kFileHeader + 40) {
        width = static_cast<int32_t>(le32(data + 18));
        height = static_cast<int32_t>(le32(data + 22));
        depth = le16(data + 28);
        compression = le32(data + 30);
        coloursUsed = le32(data + 46);
    } else {
        reason = "not a readable BMP file: unknown header size " + std::to_string(headerSize);
        return false;
    }
    // A negative height marks rows stored from the top down. The sides are held in 64 bits, so
    // even the lowest 32-bit height can be negated.
    bool topDown = height < 0;
    if (topDown) {
        height = -height;
    }
    if (width <= 0 || height <= 0) {
        reason = "not a readable BMP file: the picture is " + std::to_string(width) + " x " +
                 std::to_string(height);
        return false;
    }
    if (width > maxSide || height > maxSide) {
        reason = "the picture is " + std::to_string(width) + " x " + std::to_string(height) +
                 " pixels; DG2 pictures are at most " + std::to_string(maxSide) +
                 " pixels wide and high";
        return false;
    }
    if (compression != 0) {
        reason = "compressed BMP files are not supported (only uncompressed ones)";
        return false;
    }
    if (depth != 1 && depth != 4 && depth != 8 && depth != 24 && depth != 32) {
        reason = "BMP files of " + std::to_string(depth) +
                 " bits a pixel are not supported (1, 4, 8, 24 or 32)";
        return false;
    }
    // From here on picture is being changed, so a later refusal leaves it partly filled; callers
    // must not use it after false.
    picture.width = static_cast<uint32_t>(width);
    picture.height = static_cast<uint32_t>(height);
    // Sides below 2^16, so the row length and the pixel area fit in 64 bits with room to spare.
    uint64_t rowLength = (uint64_t{picture.width} * depth + 31) / 32 * 4;
    // Rows are padded to 4 bytes: 5 pixels of 24 bits take 120 bits, (120 + 31) / 32 * 4 = 16
    // bytes, so 3 such rows from offset 54 end at 102.
    uint64_t end = pixelOffset + rowLength * picture.height;
    if (pixelOffset < kFileHeader + headerSize || end > size) {
        reason = "not a readable BMP file: the pixels lie outside the file";
        return false;
    }
    if (depth <= 8) {
        picture.kind = Picture::kIndexed;
        // A count of 0, or one above what the depth can index, means the full palette: at 4 bits,
        // 0 and 20 both give 16 entries, while 10 stays 10.
        uint32_t entries =
            coloursUsed == 0 || coloursUsed > (1u << depth) ? 1u << depth : coloursUsed;
        size_t paletteAt = kFileHeader + headerSize;
        // As the pixels were found to lie inside the file, a palette that ends before them does
        // too.
        if (paletteAt + uint64_t{entries} * entrySize > pixelOffset) {
            reason = "not a readable BMP file: the palette overlaps the pixels";
            return false;
        }
        // Slots beyond the stored entries stay black.
        std::memset(picture.palette, 0, sizeof picture.palette);
        std::memset(picture.paletteAlpha, 255, sizeof picture.paletteAlpha);
        for (uint32_t i = 0; i < entries; ++i) {
            const uint8_t* entry = data + paletteAt + i * entrySize;
            picture.palette[3 * i] = entry[2];
            picture.palette[3 * i + 1] = entry[1];
            picture.palette[3 * i + 2] = entry[0];
        }
        picture.paletteSize = entries;
    } else {
        picture.kind = Picture::kRgb;
    }
    try {
        picture.pixels.resize(picture.stride() * picture.height);
    } catch (const std::bad_alloc&) {
        reason = "out of memory";
        return false;
    }
    for (uint32_t y = 0; y < picture.height; ++y) {
        // Bottom-up files keep the last row first: with a height of 3, output row 0 comes from
        // stored row 2.
        uint32_t stored = topDown ? y : picture.height - 1 - y;
        const uint8_t* in = data + pixelOffset + stored * rowLength;
        uint8_t* out = picture.pixels.data() + y * picture.stride();
        if (depth == 24 || depth == 32) {
            // Pixels are stored blue first. At 32 bits the step of 4 passes over the fourth byte.
            uint32_t step = depth / 8;
            for (uint32_t x = 0; x < picture.width; ++x) {
                out[3 * x] = in[step * x + 2];
                out[3 * x + 1] = in[step * x + 1];
                out[3 * x + 2] = in[step * x];
            }
        } else if (depth == 8) {
            std::memcpy(out, in, picture.width);
        } else {
            uint32_t perByte = 8 / depth;
            uint32_t mask = (1u << depth) - 1;
            for (uint32_t x = 0; x < picture.width; ++x) {
                // The leftmost pixel sits in the highest bits: at 4 bits, x = 0 shifts by 4 and x
                // = 1 by 0; at 1 bit, x = 9 takes byte 1 shifted by 6.
                uint32_t shift = 8 - depth * (x % perByte + 1);
                out[x] = static_cast<uint8_t>(in[x / perByte] >> shift & mask);
            }
        }
    }
    return true;
}

}  // namespace dg2app
