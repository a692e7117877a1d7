// Whole pictures to true colour, palette indices and BMP files. The rows are read out of the
// caller's data one chunk at a time; bytes a short file lacks read as zero.
#include <cstring>

#include "internal.h"

using namespace dg2;

namespace {

constexpr size_t kChunk = 512;  // pixels converted at a time

size_t channelsOf(dg2_pixel_format format) {
    return format == DG2_RGBA8 ? 4 : 3;
}

// Colour words of one row as stored (2 x width bytes from offset), in column order.
struct DirectRows {
    const uint8_t* data;
    size_t size;
    uint32_t width;
    bool split;

    uint64_t rowOffset(uint32_t row) const { return DG2_HEADER_SIZE + 2 * uint64_t{width} * row; }
};

// Converts count pixels of one row, from column column on, into blue, green, red at bgr.
// scratch holds 2 x kChunk bytes, splitRow the row's column-ordered words where the layout is
// split (else unused).
void convertPart(const DirectRows& rows, uint32_t row, uint32_t column, size_t count,
                 const uint8_t* splitRow, uint8_t* scratch, uint8_t* bgr) {
    const uint8_t* words;
    if (rows.split) {
        words = splitRow + 2 * size_t{column};
    } else {
        uint64_t offset = rows.rowOffset(row) + 2 * uint64_t{column};
        words = span(rows.data, rows.size, offset, 2 * count);
        if (words == nullptr) {
            fetch(rows.data, rows.size, offset, 2 * count, scratch);
            words = scratch;
        }
    }
    dg2_convert_row(words, bgr, count);
}

// The split layout's row in column order (width is 512).
void loadSplitRow(const DirectRows& rows, uint32_t row, uint8_t* splitRow) {
    uint8_t stored[2 * 512];
    fetch(rows.data, rows.size, rows.rowOffset(row), sizeof stored, stored);
    dg2_unsplit_row(stored, splitRow, 512);
}

// Blue, green, red pixels into the caller's format.
void storePixels(const uint8_t* bgr, size_t count, dg2_pixel_format format, uint8_t* out) {
    if (format == DG2_BGR8) {
        std::memcpy(out, bgr, 3 * count);
        return;
    }
    size_t channels = channelsOf(format);
    for (size_t i = 0; i < count; ++i) {
        out[channels * i] = bgr[3 * i + 2];
        out[channels * i + 1] = bgr[3 * i + 1];
        out[channels * i + 2] = bgr[3 * i];
        if (channels == 4) {
            out[4 * i + 3] = 255;
        }
    }
}

// One direct-colour row of the whole width into out, in the caller's format.
void decodeDirectRow(const DirectRows& rows, uint32_t row, dg2_pixel_format format, uint8_t* out) {
    uint8_t splitRow[2 * 512];
    if (rows.split) {
        loadSplitRow(rows, row, splitRow);
    }
    uint8_t scratch[2 * kChunk];
    uint8_t bgr[3 * kChunk];
    size_t channels = channelsOf(format);
    for (uint32_t column = 0; column < rows.width; column += kChunk) {
        size_t count = rows.width - column < kChunk ? rows.width - column : kChunk;
        uint8_t* target = out + channels * column;
        // Blue, green, red is the conversion's own order: straight into the caller's row.
        convertPart(rows, row, column, count, splitRow, scratch, format == DG2_BGR8 ? target : bgr);
        if (format != DG2_BGR8) {
            storePixels(bgr, count, format, target);
        }
    }
}

// The palette of a palettized file as blue, green, red, 0; entries past the end are black.
void loadPalette(const uint8_t* data, size_t size, uint8_t palette[1024]) {
    uint8_t block[DG2_PALETTE_BLOCK_SIZE];
    fetch(data, size, DG2_HEADER_SIZE, sizeof block, block);
    dg2_convert_palette(block, palette);
}

// One row of index bytes (width bytes at out).
void loadIndexRow(const uint8_t* data, size_t size, uint32_t width, uint32_t row, uint8_t* out) {
    uint64_t offset = DG2_HEADER_SIZE + DG2_PALETTE_BLOCK_SIZE + uint64_t{width} * row;
    fetch(data, size, offset, width, out);
}

}  // namespace

extern "C" {

dg2_status dg2_decode_rgb(const void* data, size_t size, const char* name, dg2_pixel_format format,
                          void* out, size_t stride, size_t out_size) {
    if (format != DG2_RGB8 && format != DG2_RGBA8 && format != DG2_BGR8) {
        return DG2_EINVAL;
    }
    dg2_info info;
    dg2_status status = dg2_inspect(data, size, name, &info);
    if (status != DG2_OK) {
        return status;
    }
    size_t channels = channelsOf(format);
    status = checkOutput(out, stride, out_size, uint64_t{info.width} * channels, info.height);
    if (status != DG2_OK || info.width == 0 || info.height == 0) {
        return status;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    uint8_t* target = static_cast<uint8_t*>(out);
    if (info.layout == DG2_LAYOUT_PALETTIZED) {
        uint8_t palette[1024];
        loadPalette(bytes, size, palette);
        uint8_t indices[kChunk];
        uint8_t bgr[3 * kChunk];
        for (uint32_t row = 0; row < info.height; ++row) {
            uint8_t* line = target + row * stride;
            uint64_t offset = uint64_t{info.data_offset} + uint64_t{info.width} * row;
            for (uint32_t column = 0; column < info.width; column += kChunk) {
                size_t count = info.width - column < kChunk ? info.width - column : kChunk;
                fetch(bytes, size, offset + column, count, indices);
                for (size_t i = 0; i < count; ++i) {
                    std::memcpy(bgr + 3 * i, palette + 4 * indices[i], 3);
                }
                storePixels(bgr, count, format, line + channels * column);
            }
        }
        return DG2_OK;
    }
    DirectRows rows = {bytes, size, info.width, info.layout == DG2_LAYOUT_SPLIT};
    for (uint32_t row = 0; row < info.height; ++row) {
        decodeDirectRow(rows, row, format, target + row * stride);
    }
    return DG2_OK;
}

dg2_status dg2_decode_indexed(const void* data, size_t size, void* out, size_t stride,
                              size_t out_size, uint8_t palette_rgb[768]) {
    dg2_info info;
    dg2_status status = dg2_inspect(data, size, nullptr, &info);
    if (status != DG2_OK) {
        return status;
    }
    if (info.layout != DG2_LAYOUT_PALETTIZED) {
        return DG2_ELAYOUT;
    }
    status = checkOutput(out, stride, out_size, info.width, info.height);
    if (status != DG2_OK) {
        return status;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (palette_rgb != nullptr) {
        uint8_t palette[1024];
        loadPalette(bytes, size, palette);
        for (uint32_t i = 0; i < 256; ++i) {
            palette_rgb[3 * i] = palette[4 * i + 2];
            palette_rgb[3 * i + 1] = palette[4 * i + 1];
            palette_rgb[3 * i + 2] = palette[4 * i];
        }
    }
    if (info.width == 0) {
        return DG2_OK;
    }
    uint8_t* target = static_cast<uint8_t*>(out);
    for (uint32_t row = 0; row < info.height; ++row) {
        loadIndexRow(bytes, size, info.width, row, target + row * stride);
    }
    return DG2_OK;
}

dg2_status dg2_to_bmp(const void* data, size_t size, const char* name, void* out, size_t out_size,
                      size_t* written) {
    if (written != nullptr) {
        *written = 0;
    }
    dg2_info info;
    dg2_status status = dg2_inspect(data, size, name, &info);
    if (status != DG2_OK) {
        return status;
    }
    if (!info.bmp_fits) {
        return DG2_ETOOLARGE;
    }
    if (out == nullptr) {
        return DG2_EINVAL;
    }
    if (out_size < info.bmp_size) {
        return DG2_EBUFSIZE;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    uint8_t* target = static_cast<uint8_t*>(out);
    bool palettized = info.layout == DG2_LAYOUT_PALETTIZED;
    dg2_bmp_form form = palettized ? DG2_BMP_INDEXED : DG2_BMP_TRUE_COLOUR;
    dg2_bmp_header(target, info.width, info.height, form);
    uint8_t* pixels = target + DG2_BMP_HEADER_SIZE;
    if (palettized) {
        loadPalette(bytes, size, pixels);
        pixels += DG2_BMP_PALETTE_SIZE;
    }
    // The file is below 2^31 bytes, so every offset in it fits in size_t.
    size_t rowLength = dg2_bmp_row_length(info.width, form);
    size_t pixelBytes = palettized ? info.width : 3 * size_t{info.width};
    DirectRows rows = {bytes, size, info.width, info.layout == DG2_LAYOUT_SPLIT};
    for (uint32_t row = 0; row < info.height; ++row) {
        // Bottom row first.
        uint8_t* line = pixels + (info.height - 1 - row) * rowLength;
        if (palettized) {
            loadIndexRow(bytes, size, info.width, row, line);
        } else if (info.width > 0) {
            decodeDirectRow(rows, row, DG2_BGR8, line);
        }
        std::memset(line + pixelBytes, 0, rowLength - pixelBytes);
    }
    if (written != nullptr) {
        *written = static_cast<size_t>(info.bmp_size);
    }
    return DG2_OK;
}

}  // extern "C"
