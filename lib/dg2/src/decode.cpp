// Stored rows to true colour, palette indices and BMP rows, and the whole-picture calls as loops
// over them. A row's bytes past what the caller has (the end of a short file) read as zero.
#include <cstring>

#include "internal.h"

using namespace dg2;

namespace {

constexpr size_t kChunk = 512;        // pixels converted at a time into the caller's format
constexpr size_t kSplitBytes = 1024;  // a split-row row: 512 colour words

size_t channelsOf(dg2_pixel_format format) {
    return format == DG2_RGBA8 ? 4 : 3;
}

bool knownFormat(dg2_pixel_format format) {
    return format == DG2_RGB8 || format == DG2_RGBA8 || format == DG2_BGR8;
}

// count pixels of a direct-colour row from column on, as blue, green, red; words holds the row's
// first present bytes in column order. A word cut in two keeps its high byte.
void directPart(const uint8_t* words, size_t present, uint32_t column, size_t count, uint8_t* bgr) {
    size_t begin = 2 * size_t{column};
    size_t have = present > begin ? present - begin : 0;
    if (have > 2 * count) {
        have = 2 * count;
    }
    size_t whole = have / 2;
    if (whole > 0) {
        dg2_convert_row(words + begin, bgr, whole);
    }
    size_t done = whole;
    if (have % 2 != 0) {
        uint8_t last[2] = {words[begin + have - 1], 0};
        dg2_convert_row(last, bgr + 3 * done, 1);
        ++done;
    }
    if (done < count) {
        std::memset(bgr + 3 * done, 0, 3 * (count - done));
    }
}

// The colour words of a direct-colour row in column order, and how many of its bytes are there:
// the stored bytes themselves, or for the split layout the row put together in words.
const uint8_t* columnOrder(const dg2_info& info, const uint8_t* stored, size_t* present,
                           uint8_t words[kSplitBytes]) {
    if (info.layout != DG2_LAYOUT_SPLIT) {
        return stored;
    }
    uint8_t whole[kSplitBytes];
    const uint8_t* row = stored;
    if (*present < kSplitBytes) {
        if (*present > 0) {
            std::memcpy(whole, stored, *present);
        }
        std::memset(whole + *present, 0, kSplitBytes - *present);
        row = whole;
    }
    dg2_unsplit_row(row, words, 512);
    *present = kSplitBytes;
    return words;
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

// The row conversions on checked arguments: present is at most the row's size, out holds the row.
void rowToRgb(const dg2_info& info, const uint8_t* stored, size_t present, const uint8_t* palette,
              dg2_pixel_format format, uint8_t* out) {
    size_t channels = channelsOf(format);
    uint8_t bgr[3 * kChunk];
    if (info.layout == DG2_LAYOUT_PALETTIZED) {
        for (uint32_t column = 0; column < info.width; column += kChunk) {
            size_t count = info.width - column < kChunk ? info.width - column : kChunk;
            for (size_t i = 0; i < count; ++i) {
                size_t at = column + i;
                std::memcpy(bgr + 3 * i, palette + 4 * (at < present ? stored[at] : 0), 3);
            }
            storePixels(bgr, count, format, out + channels * column);
        }
        return;
    }
    uint8_t split[kSplitBytes];
    const uint8_t* words = columnOrder(info, stored, &present, split);
    if (format == DG2_BGR8) {
        // Blue, green, red is the conversion's own order: straight into the caller's row.
        directPart(words, present, 0, info.width, out);
        return;
    }
    uint32_t column = 0;
    if (format == DG2_RGBA8) {
        // The whole words present straight into the caller's row; the rest as below.
        size_t whole = present / 2 < info.width ? present / 2 : info.width;
        convertRowRgba(words, out, whole);
        column = static_cast<uint32_t>(whole);
    }
    for (; column < info.width; column += kChunk) {
        size_t count = info.width - column < kChunk ? info.width - column : kChunk;
        directPart(words, present, column, count, bgr);
        storePixels(bgr, count, format, out + channels * column);
    }
}

void rowToIndices(const dg2_info& info, const uint8_t* stored, size_t present, uint8_t* out) {
    if (present > 0 && stored != out) {
        std::memmove(out, stored, present);
    }
    if (present < info.width) {
        std::memset(out + present, 0, info.width - present);
    }
}

// length: the BMP row's length, at most 3 bytes past the pixels.
void rowToBmp(const dg2_info& info, const uint8_t* stored, size_t present, uint8_t* out,
              size_t length) {
    bool palettized = info.layout == DG2_LAYOUT_PALETTIZED;
    size_t pixelBytes = palettized ? info.width : 3 * size_t{info.width};
    if (palettized) {
        rowToIndices(info, stored, present, out);
    } else if (info.width > 0) {
        uint8_t split[kSplitBytes];
        const uint8_t* words = columnOrder(info, stored, &present, split);
        directPart(words, present, 0, info.width, out);
    }
    for (size_t i = pixelBytes; i < length; ++i) {
        out[i] = 0;
    }
}

uint32_t rowSizeOf(const dg2_info& info) {
    switch (info.layout) {
        case DG2_LAYOUT_DIRECT:
        case DG2_LAYOUT_SPLIT:
            return 2 * info.width;
        case DG2_LAYOUT_PALETTIZED:
            return info.width;
        default:
            return 0;
    }
}

// The checks every row call makes: out holds need bytes; *present is cut to the row's size.
dg2_status checkRow(const dg2_info* info, const void* stored, size_t* present, const void* out,
                    size_t outSize, uint64_t need) {
    if (info == nullptr || info->layout == DG2_LAYOUT_UNKNOWN) {
        return DG2_EINVAL;
    }
    uint32_t size = rowSizeOf(*info);
    if (*present > size) {
        *present = size;
    }
    if (stored == nullptr && *present > 0) {
        return DG2_EINVAL;
    }
    if (need == 0) {
        return DG2_OK;
    }
    if (out == nullptr) {
        return DG2_EINVAL;
    }
    return outSize < need ? DG2_EBUFSIZE : DG2_OK;
}

// The stored bytes of row row that data holds: a pointer into it and their count (0 past its end).
const uint8_t* storedRow(const dg2_info& info, const uint8_t* data, size_t size, uint32_t row,
                         size_t* present) {
    uint64_t length = rowSizeOf(info);
    uint64_t offset = uint64_t{info.data_offset} + length * row;
    if (offset >= size) {
        *present = 0;
        return nullptr;
    }
    uint64_t left = size - offset;
    *present = static_cast<size_t>(left < length ? left : length);
    return data + offset;
}

// The palette of a palettized file as blue, green, red, 0; entries past the end are black.
void loadPalette(const uint8_t* data, size_t size, uint8_t palette[1024]) {
    uint8_t block[DG2_PALETTE_BLOCK_SIZE];
    fetch(data, size, DG2_HEADER_SIZE, sizeof block, block);
    dg2_convert_palette(block, palette);
}

}  // namespace

extern "C" {

uint32_t dg2_row_size(const dg2_info* info) {
    return info == nullptr ? 0 : rowSizeOf(*info);
}

uint64_t dg2_row_offset(const dg2_info* info, uint32_t row) {
    if (info == nullptr) {
        return 0;
    }
    return uint64_t{info->data_offset} + uint64_t{rowSizeOf(*info)} * row;
}

dg2_status dg2_row_to_rgb(const dg2_info* info, const void* stored, size_t present,
                          const uint8_t* palette_bgr0, dg2_pixel_format format, void* out,
                          size_t out_size) {
    if (!knownFormat(format)) {
        return DG2_EINVAL;
    }
    uint64_t need = info == nullptr ? 0 : uint64_t{info->width} * channelsOf(format);
    dg2_status status = checkRow(info, stored, &present, out, out_size, need);
    if (status != DG2_OK || need == 0) {
        return status;
    }
    if (info->layout == DG2_LAYOUT_PALETTIZED && palette_bgr0 == nullptr) {
        return DG2_EINVAL;
    }
    rowToRgb(*info, static_cast<const uint8_t*>(stored), present, palette_bgr0, format,
             static_cast<uint8_t*>(out));
    return DG2_OK;
}

dg2_status dg2_row_to_indices(const dg2_info* info, const void* stored, size_t present, void* out,
                              size_t out_size) {
    uint64_t need = info == nullptr ? 0 : info->width;
    dg2_status status = checkRow(info, stored, &present, out, out_size, need);
    if (status != DG2_OK) {
        return status;
    }
    if (info->layout != DG2_LAYOUT_PALETTIZED) {
        return DG2_ELAYOUT;
    }
    if (need > 0) {
        rowToIndices(*info, static_cast<const uint8_t*>(stored), present,
                     static_cast<uint8_t*>(out));
    }
    return DG2_OK;
}

dg2_status dg2_row_to_bmp(const dg2_info* info, const void* stored, size_t present, void* out,
                          size_t out_size) {
    uint64_t need = 0;
    if (info != nullptr) {
        bool palettized = info->layout == DG2_LAYOUT_PALETTIZED;
        need = dg2_bmp_row_length(info->width, palettized ? DG2_BMP_INDEXED : DG2_BMP_TRUE_COLOUR);
    }
    dg2_status status = checkRow(info, stored, &present, out, out_size, need);
    if (status != DG2_OK || need == 0) {
        return status;
    }
    rowToBmp(*info, static_cast<const uint8_t*>(stored), present, static_cast<uint8_t*>(out),
             static_cast<size_t>(need));
    return DG2_OK;
}

dg2_status dg2_decode_rgb(const void* data, size_t size, const char* name, dg2_pixel_format format,
                          void* out, size_t stride, size_t out_size) {
    if (!knownFormat(format)) {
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
    uint8_t palette[1024];
    if (info.layout == DG2_LAYOUT_PALETTIZED) {
        loadPalette(bytes, size, palette);
    }
    for (uint32_t row = 0; row < info.height; ++row) {
        size_t present;
        const uint8_t* stored = storedRow(info, bytes, size, row, &present);
        rowToRgb(info, stored, present, palette, format, target + row * stride);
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
        size_t present;
        const uint8_t* stored = storedRow(info, bytes, size, row, &present);
        rowToIndices(info, stored, present, target + row * stride);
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
    for (uint32_t row = 0; row < info.height; ++row) {
        size_t present;
        const uint8_t* stored = storedRow(info, bytes, size, row, &present);
        // Bottom row first.
        rowToBmp(info, stored, present, pixels + (info.height - 1 - row) * rowLength, rowLength);
    }
    if (written != nullptr) {
        *written = static_cast<size_t>(info.bmp_size);
    }
    return DG2_OK;
}

}  // extern "C"
