// Convert-all on libdg2: the BMP file that dgpeek -c writes for one DG2 file, made in memory for
// the page, which packs the results into one zip.
#include <emscripten.h>

#include <cstddef>
#include <cstdint>

#include <dg2/dg2.h>

namespace {

// CRC-32 of the zip format (reflected polynomial EDB88320h), sixteen bytes a step over sixteen
// tables; the page's zip writer needs one per file, and in JavaScript it would cost more than the
// conversion itself.
struct CrcTables {
    uint32_t table[16][256];
    constexpr CrcTables() : table() {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            table[0][n] = c;
        }
        for (uint32_t n = 0; n < 256; ++n) {
            for (int t = 1; t < 16; ++t) {
                table[t][n] = table[0][table[t - 1][n] & 0xFF] ^ (table[t - 1][n] >> 8);
            }
        }
    }
};
constexpr CrcTables kCrc;

uint32_t load32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

uint32_t crc32(const uint8_t* data, size_t size) {
    uint32_t c = 0xFFFFFFFFu;
    const auto& t = kCrc.table;
    for (; size >= 16; data += 16, size -= 16) {
        uint32_t a = c ^ load32(data);
        uint32_t b = load32(data + 4);
        uint32_t d = load32(data + 8);
        uint32_t e = load32(data + 12);
        c = t[15][a & 0xFF] ^ t[14][a >> 8 & 0xFF] ^ t[13][a >> 16 & 0xFF] ^ t[12][a >> 24] ^
            t[11][b & 0xFF] ^ t[10][b >> 8 & 0xFF] ^ t[9][b >> 16 & 0xFF] ^ t[8][b >> 24] ^
            t[7][d & 0xFF] ^ t[6][d >> 8 & 0xFF] ^ t[5][d >> 16 & 0xFF] ^ t[4][d >> 24] ^
            t[3][e & 0xFF] ^ t[2][e >> 8 & 0xFF] ^ t[1][e >> 16 & 0xFF] ^ t[0][e >> 24];
    }
    for (; size > 0; ++data, --size) {
        c = t[0][(c ^ *data) & 0xFF] ^ (c >> 8);
    }
    return c ^ 0xFFFFFFFFu;
}

}  // namespace

// The CRC-32 of data, as a zip entry records it.
extern "C" EMSCRIPTEN_KEEPALIVE uint32_t webCrc32(const uint8_t* data, size_t size) {
    return crc32(data, size);
}

// The size of the BMP file of data (named name, which decides the split-row layout), or 0 when
// none can be made: no header, an unknown magic, or a BMP past 2^31 - 1 bytes. The header alone
// decides it (a short file's BMP file has the picture's full size), so the page asks with the
// first 6 bytes of each file before it converts any.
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
