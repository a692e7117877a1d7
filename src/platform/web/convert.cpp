// Convert-all on libdg2: the BMP file that dgpeek -c writes for one DG2 file, made in memory for
// the page, which packs the results into one zip.
#include <emscripten.h>

#include <cstddef>
#include <cstdint>

#include "dg2.h"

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

// Writes the BMP file into out (outSize bytes, as webBmpSize gave). Returns the bytes written, or
// 0 on failure.
extern "C" EMSCRIPTEN_KEEPALIVE uint32_t webToBmp(const uint8_t* data, size_t size,
                                                  const char* name, uint8_t* out, size_t outSize) {
    size_t written = 0;
    if (dg2_to_bmp(data, size, name, out, outSize, &written) != DG2_OK) {
        return 0;
    }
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
