// Convert-all on libdg2: the BMP file that dgpeek -c writes for one DG2 file, made in memory for
// the page, which packs the results into one zip.
#include <emscripten.h>

#include <cstddef>
#include <cstdint>

#include "dg2.h"

namespace {

// CRC-32 of the zip format (reflected polynomial EDB88320h), eight bytes a step over eight
// tables; the page's zip writer needs one per file, and in JavaScript it would cost more than the
// conversion itself.
struct CrcTables {
    uint32_t table[8][256];
    constexpr CrcTables() : table() {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            table[0][n] = c;
        }
        for (uint32_t n = 0; n < 256; ++n) {
            for (int t = 1; t < 8; ++t) {
                table[t][n] = table[0][table[t - 1][n] & 0xFF] ^ (table[t - 1][n] >> 8);
            }
        }
    }
};
constexpr CrcTables kCrc;

uint32_t crc32(const uint8_t* data, size_t size) {
    uint32_t c = 0xFFFFFFFFu;
    for (; size >= 8; data += 8, size -= 8) {
        uint32_t low = c ^ (uint32_t{data[0]} | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16 |
                            uint32_t{data[3]} << 24);
        uint32_t high = uint32_t{data[4]} | uint32_t{data[5]} << 8 | uint32_t{data[6]} << 16 |
                        uint32_t{data[7]} << 24;
        c = kCrc.table[7][low & 0xFF] ^ kCrc.table[6][low >> 8 & 0xFF] ^
            kCrc.table[5][low >> 16 & 0xFF] ^ kCrc.table[4][low >> 24] ^
            kCrc.table[3][high & 0xFF] ^ kCrc.table[2][high >> 8 & 0xFF] ^
            kCrc.table[1][high >> 16 & 0xFF] ^ kCrc.table[0][high >> 24];
    }
    for (; size > 0; ++data, --size) {
        c = kCrc.table[0][(c ^ *data) & 0xFF] ^ (c >> 8);
    }
    return c ^ 0xFFFFFFFFu;
}

}  // namespace

// The CRC-32 of data, as a zip entry records it.
extern "C" EMSCRIPTEN_KEEPALIVE uint32_t webCrc32(const uint8_t* data, size_t size) {
    return crc32(data, size);
}

// The size of the BMP file of data (named name, which decides the split-row layout), or 0 when
// none can be made: no header, an unknown magic, or a BMP past 2^31 - 1 bytes.
extern "C" EMSCRIPTEN_KEEPALIVE uint32_t webBmpSize(const uint8_t* data, size_t size,
                                                    const char* name) {
    dg2_info info;
    if (dg2_inspect(data, size, name, &info) != DG2_OK || !info.bmp_fits) {
        return 0;
    }
    return static_cast<uint32_t>(info.bmp_size);
}

// Writes the BMP file into out (outSize bytes, as webBmpSize gave) and its CRC-32 into *crc.
// Returns the bytes written, or 0 on failure.
extern "C" EMSCRIPTEN_KEEPALIVE uint32_t webToBmp(const uint8_t* data, size_t size,
                                                  const char* name, uint8_t* out, size_t outSize,
                                                  uint32_t* crc) {
    size_t written = 0;
    if (dg2_to_bmp(data, size, name, out, outSize, &written) != DG2_OK) {
        return 0;
    }
    *crc = crc32(out, written);
    return static_cast<uint32_t>(written);
}

// The picture's width and height for a PNG, or 0 when it has none (as for webBmpSize).
extern "C" EMSCRIPTEN_KEEPALIVE uint32_t webPictureSize(const uint8_t* data, size_t size,
                                                        const char* name, uint32_t* width,
                                                        uint32_t* height) {
    dg2_info info;
    if (dg2_inspect(data, size, name, &info) != DG2_OK || info.width == 0 || info.height == 0) {
        return 0;
    }
    *width = info.width;
    *height = info.height;
    return 1;
}

// The picture's pixels as red, green, blue, 255 (width * 4 bytes a row) into out. Returns 1, or 0
// on failure.
extern "C" EMSCRIPTEN_KEEPALIVE uint32_t webDecodeRgba(const uint8_t* data, size_t size,
                                                       const char* name, uint8_t* out,
                                                       size_t outSize, uint32_t width) {
    return dg2_decode_rgb(data, size, name, DG2_RGBA8, out, size_t{width} * 4, outSize) == DG2_OK
               ? 1
               : 0;
}
