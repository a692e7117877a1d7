// Pixels to DG2 files: direct colour from 8-bit channels, palettized from indices and a palette
// or from true colour of at most 256 colours.
#include <cstring>

#include "internal.h"

using namespace dg2;

namespace {

// The colour word of 8-bit channels, bit 15 clear.
uint16_t wordOf(uint8_t red, uint8_t green, uint8_t blue) {
    return static_cast<uint16_t>(intensityOf(blue) << 10 | intensityOf(green) << 5 |
                                 intensityOf(red));
}

void storeWord(uint8_t* at, uint16_t word) {
    at[0] = static_cast<uint8_t>(word >> 8);
    at[1] = static_cast<uint8_t>(word);
}

void storeHeader(uint8_t* out, bool palettized, uint32_t width, uint32_t height) {
    out[0] = palettized ? 'P' : 'D';
    out[1] = palettized ? 'P' : 'C';
    storeWord(out + 2, static_cast<uint16_t>(width));
    storeWord(out + 4, static_cast<uint16_t>(height));
}

// The red, green and blue of pixel i of a row in the caller's format.
void pixelOf(const uint8_t* row, size_t i, dg2_pixel_format format, uint8_t* red, uint8_t* green,
             uint8_t* blue) {
    const uint8_t* p = row + (format == DG2_RGBA8 ? 4 : 3) * i;
    if (format == DG2_BGR8) {
        *blue = p[0];
        *green = p[1];
        *red = p[2];
    } else {
        *red = p[0];
        *green = p[1];
        *blue = p[2];
    }
}

// The checks every encoder makes before it writes: the arguments, the sides, the buffers.
dg2_status checkEncode(const void* pixels, uint32_t width, uint32_t height, size_t stride,
                       uint64_t rowBytes, void* out, size_t outSize, size_t* written,
                       bool palettized) {
    if (written != nullptr) {
        *written = 0;
    }
    if (width > kMaxDimension || height > kMaxDimension) {
        return DG2_ETOOLARGE;
    }
    if (out == nullptr) {
        return DG2_EINVAL;
    }
    // The input is checked as an output of the same shape would be; its size is not known here.
    dg2_status status = checkOutput(pixels, stride, SIZE_MAX, rowBytes, height);
    if (status != DG2_OK) {
        return status;
    }
    return dg2_encoded_size(width, height, palettized) <= outSize ? DG2_OK : DG2_EBUFSIZE;
}

bool validFormat(dg2_pixel_format format) {
    return format == DG2_RGB8 || format == DG2_RGBA8 || format == DG2_BGR8;
}

void storePaletteBlock(const uint8_t palette_rgb[768], uint8_t* block) {
    for (uint32_t i = 0; i < 256; ++i) {
        const uint8_t* entry = palette_rgb + 3 * i;
        storeWord(block + 2 * i, wordOf(entry[0], entry[1], entry[2]));
    }
}

}  // namespace

extern "C" {

dg2_status dg2_encode_rgb(const void* pixels, uint32_t width, uint32_t height, size_t stride,
                          dg2_pixel_format format, const char* name, void* out, size_t out_size,
                          size_t* written) {
    if (!validFormat(format)) {
        return DG2_EINVAL;
    }
    size_t channels = format == DG2_RGBA8 ? 4 : 3;
    dg2_status status = checkEncode(pixels, width, height, stride, uint64_t{width} * channels, out,
                                    out_size, written, false);
    if (status != DG2_OK) {
        return status;
    }
    uint8_t* target = static_cast<uint8_t*>(out);
    storeHeader(target, false, width, height);
    bool split = width == 512 && dg2_is_split_name(name);
    const uint8_t* source = static_cast<const uint8_t*>(pixels);
    // Without pixels there may be no pixel buffer: nothing is read.
    for (uint32_t row = 0; row < height && width > 0; ++row) {
        const uint8_t* line = source + row * stride;
        uint8_t* words = target + DG2_HEADER_SIZE + 2 * uint64_t{width} * row;
        for (uint32_t c = 0; c < width; ++c) {
            uint8_t red, green, blue;
            pixelOf(line, c, format, &red, &green, &blue);
            // The split layout stores columns 192 to 511 first, then 0 to 191.
            uint32_t at = !split ? c : c >= 192 ? c - 192 : c + 320;
            storeWord(words + 2 * at, wordOf(red, green, blue));
        }
    }
    if (written != nullptr) {
        *written = static_cast<size_t>(dg2_encoded_size(width, height, 0));
    }
    return DG2_OK;
}

dg2_status dg2_encode_indexed(const void* indices, uint32_t width, uint32_t height, size_t stride,
                              const uint8_t palette_rgb[768], void* out, size_t out_size,
                              size_t* written) {
    if (palette_rgb == nullptr) {
        if (written != nullptr) {
            *written = 0;
        }
        return DG2_EINVAL;
    }
    dg2_status status =
        checkEncode(indices, width, height, stride, width, out, out_size, written, true);
    if (status != DG2_OK) {
        return status;
    }
    uint8_t* target = static_cast<uint8_t*>(out);
    storeHeader(target, true, width, height);
    storePaletteBlock(palette_rgb, target + DG2_HEADER_SIZE);
    const uint8_t* source = static_cast<const uint8_t*>(indices);
    uint8_t* pixels = target + DG2_HEADER_SIZE + DG2_PALETTE_BLOCK_SIZE;
    for (uint32_t row = 0; row < height && width > 0; ++row) {
        std::memcpy(pixels + uint64_t{width} * row, source + row * stride, width);
    }
    if (written != nullptr) {
        *written = static_cast<size_t>(dg2_encoded_size(width, height, 1));
    }
    return DG2_OK;
}

dg2_status dg2_encode_rgb_palettized(const void* pixels, uint32_t width, uint32_t height,
                                     size_t stride, dg2_pixel_format format, void* out,
                                     size_t out_size, size_t* written) {
    if (!validFormat(format)) {
        return DG2_EINVAL;
    }
    size_t channels = format == DG2_RGBA8 ? 4 : 3;
    dg2_status status = checkEncode(pixels, width, height, stride, uint64_t{width} * channels, out,
                                    out_size, written, true);
    if (status != DG2_OK) {
        return status;
    }
    // Entries in the order the colours first appear, top row first; the rest black. A colour is
    // its colour word, so two 8-bit colours of one word share an entry.
    uint8_t entryOfWord[32768];
    uint8_t seen[32768 / 8] = {};
    uint16_t palette[256] = {};
    uint32_t colours = 0;
    uint8_t* target = static_cast<uint8_t*>(out);
    uint8_t* indices = target + DG2_HEADER_SIZE + DG2_PALETTE_BLOCK_SIZE;
    const uint8_t* source = static_cast<const uint8_t*>(pixels);
    for (uint32_t row = 0; row < height && width > 0; ++row) {
        const uint8_t* line = source + row * stride;
        uint8_t* indexRow = indices + uint64_t{width} * row;
        for (uint32_t c = 0; c < width; ++c) {
            uint8_t red, green, blue;
            pixelOf(line, c, format, &red, &green, &blue);
            uint16_t word = wordOf(red, green, blue);
            if ((seen[word >> 3] >> (word & 7) & 1) == 0) {
                if (colours == 256) {
                    return DG2_ECOLOURS;
                }
                seen[word >> 3] = static_cast<uint8_t>(seen[word >> 3] | 1 << (word & 7));
                entryOfWord[word] = static_cast<uint8_t>(colours);
                palette[colours++] = word;
            }
            indexRow[c] = entryOfWord[word];
        }
    }
    storeHeader(target, true, width, height);
    for (uint32_t i = 0; i < 256; ++i) {
        storeWord(target + DG2_HEADER_SIZE + 2 * i, palette[i]);
    }
    if (written != nullptr) {
        *written = static_cast<size_t>(dg2_encoded_size(width, height, 1));
    }
    return DG2_OK;
}

}  // extern "C"
