// The picture as the first of a run shows it: on the PC-9821's 256-colour screen (direct colour
// dithered into the 6 x 6 x 6 cube over the machine's random source) and on the accelerator board
// (RGB565). Rows are cut to the screen's 640 columns; the PC-9821 shows lines 0 to 463 of its
// packed-pixel memory, the board all 480.
#include <cstring>

#include "internal.h"

using namespace dg2;

namespace {

constexpr uint32_t kPackedLines = 464;  // lines 0 to 463 take rows; below them memory stays 0

// The kit's random-number routine: s = s x 22695477 + 1 (mod 2^32) from s = 1 at start.
struct RandomSource {
    uint32_t state = 1;
    uint16_t next() {
        state = state * 22695477u + 1u;
        return static_cast<uint16_t>((state >> 16) & 0x7FFF);
    }
};

// The level (0 to 5) of a work value of at most 291; the value becomes its residual. For such
// values v x 1286 >> 16 equals v / 51 rounded down.
uint32_t levelOf(uint32_t& value) {
    uint32_t level = (value * 1286) >> 16;
    level = level < 5 ? level : 5;
    value -= 51 * level;
    return level;
}

// What the right-hand neighbour receives of a residual e for a choice 0 to 3, selected without a
// branch: the choice is random.
uint32_t shareOf(uint32_t e, uint32_t choice) {
    uint32_t quarter = e >> 2;
    uint32_t fromQuarter = choice == 2 ? quarter * 3 : quarter;
    return choice < 2 ? e >> 1 : fromQuarter;
}

// Palettes as red, green, blue.
void cubePalette(uint8_t rgb[768]) {
    // Entries 0 to 215: the cube; the rest keep the start-up grey ramp (entry i is i, i, i).
    for (uint32_t i = 0; i < 256; ++i) {
        rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = static_cast<uint8_t>(i);
    }
    for (uint32_t b = 0; b < 6; ++b) {
        for (uint32_t g = 0; g < 6; ++g) {
            for (uint32_t r = 0; r < 6; ++r) {
                uint8_t* entry = rgb + 3 * (36 * b + 6 * g + r);
                entry[0] = static_cast<uint8_t>(51 * r);
                entry[1] = static_cast<uint8_t>(51 * g);
                entry[2] = static_cast<uint8_t>(51 * b);
            }
        }
    }
}

void greyRamp(uint8_t rgb[768]) {
    for (uint32_t i = 0; i < 256; ++i) {
        rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = static_cast<uint8_t>(i);
    }
}

// The board's palette after its start in mode 2: black, entries 1 to 16 the PC-98's 16 standard
// colours at 8 bits, 255 white.
void boardStartPalette(uint8_t rgb[768]) {
    static const uint8_t kStandard[16][3] = {
        {0, 0, 0},  {0, 0, 7},   {7, 0, 0},   {7, 0, 7},    {0, 7, 0},  {0, 7, 7},
        {7, 7, 0},  {7, 7, 7},   {4, 4, 4},   {0, 0, 15},   {15, 0, 0}, {15, 0, 15},
        {0, 15, 0}, {0, 15, 15}, {15, 15, 0}, {15, 15, 15},
    };
    std::memset(rgb, 0, 768);
    for (uint32_t i = 0; i < 16; ++i) {
        for (uint32_t k = 0; k < 3; ++k) {
            rgb[3 * (i + 1) + k] = static_cast<uint8_t>(kStandard[i][k] * 17);
        }
    }
    rgb[3 * 255] = rgb[3 * 255 + 1] = rgb[3 * 255 + 2] = 255;
}

void pictureRgbPalette(const uint8_t* data, size_t size, uint8_t rgb[768]) {
    uint8_t block[DG2_PALETTE_BLOCK_SIZE];
    uint8_t bgr0[1024];
    fetch(data, size, DG2_HEADER_SIZE, sizeof block, block);
    dg2_convert_palette(block, bgr0);
    for (uint32_t i = 0; i < 256; ++i) {
        rgb[3 * i] = bgr0[4 * i + 2];
        rgb[3 * i + 1] = bgr0[4 * i + 1];
        rgb[3 * i + 2] = bgr0[4 * i];
    }
}

// The first 640 (at most) pixels of a direct-colour row as blue, green, red.
void visibleRow(const uint8_t* data, size_t size, const dg2_info& info, uint32_t row,
                uint32_t shown, uint8_t* bgr) {
    uint8_t words[2 * 640];
    uint64_t offset = DG2_HEADER_SIZE + 2 * uint64_t{info.width} * row;
    if (info.layout == DG2_LAYOUT_SPLIT) {
        uint8_t stored[2 * 512];
        fetch(data, size, offset, sizeof stored, stored);
        dg2_unsplit_row(stored, words, 512);
    } else {
        fetch(data, size, offset, 2 * size_t{shown}, words);
    }
    dg2_convert_row(words, bgr, shown);
}

enum class Screen { Pc9821, Board };

// What a render writes: pixelBytes per pixel, the view's size and where the picture lies in it.
struct Target {
    uint8_t* out;
    size_t stride;
    uint32_t pixelBytes;
    uint32_t width, height;  // the view
    uint32_t left, top;      // the picture's corner within the view
};

uint8_t* pixelAt(const Target& t, uint32_t column, uint32_t line) {
    return t.out + line * t.stride + size_t{column} * t.pixelBytes;
}

dg2_status render(const void* data, size_t size, const char* name, dg2_view view, void* out,
                  size_t stride, size_t outSize, uint8_t* paletteRgb, int* isIndexed,
                  Screen screen) {
    if (view != DG2_VIEW_PICTURE && view != DG2_VIEW_SCREEN) {
        return DG2_EINVAL;
    }
    dg2_info info;
    dg2_status status = dg2_inspect(data, size, name, &info);
    if (status != DG2_OK) {
        return status;
    }
    if (!info.bmp_fits) {
        return DG2_ETOOLARGE;  // dgpeek refuses such a file and shows nothing
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    bool palettized = info.layout == DG2_LAYOUT_PALETTIZED;
    // The board starts in its 256-colour mode and changes to RGB565 at the first true-colour row;
    // a direct-colour picture without rows leaves it showing cleared palette indices.
    bool rgb565 = screen == Screen::Board && !palettized && info.height > 0;
    Placement place = placementOf(info.width, info.height);
    Target t;
    t.out = static_cast<uint8_t*>(out);
    t.stride = stride;
    t.pixelBytes = rgb565 ? 2 : 1;
    if (view == DG2_VIEW_SCREEN) {
        t.width = kScreenWidth;
        t.height = kScreenHeight;
        t.left = place.left;
        t.top = place.top;
    } else {
        t.width = place.width;
        t.height = place.height;
        t.left = 0;
        t.top = 0;
    }
    status = checkOutput(out, stride, outSize, uint64_t{t.width} * t.pixelBytes, t.height);
    if (status != DG2_OK) {
        return status;
    }
    if (isIndexed != nullptr) {
        *isIndexed = rgb565 ? 0 : 1;
    }
    if (paletteRgb != nullptr && !rgb565) {
        if (palettized) {
            pictureRgbPalette(bytes, size, paletteRgb);
        } else if (screen == Screen::Board) {
            boardStartPalette(paletteRgb);
        } else if (info.height > 0) {
            cubePalette(paletteRgb);  // loaded at the first row
        } else {
            greyRamp(paletteRgb);
        }
    }
    // A view without pixels (a picture 0 wide or 0 high) has nothing more to write; the caller
    // may pass no buffer for it.
    if (t.width == 0 || t.height == 0) {
        return DG2_OK;
    }
    // Everything the picture does not cover is cleared: index 0, or RGB565 black.
    for (uint32_t line = 0; line < t.height; ++line) {
        std::memset(pixelAt(t, 0, line), 0, size_t{t.width} * t.pixelBytes);
    }
    uint32_t lines = screen == Screen::Pc9821 ? kPackedLines : kScreenHeight;
    // Rows of the picture that reach a shown line; the ones below change nothing there.
    uint32_t rows = place.height;
    if (place.top + rows > lines) {
        rows = lines > place.top ? lines - place.top : 0;
    }
    if (palettized) {
        for (uint32_t row = 0; row < rows; ++row) {
            uint64_t offset = uint64_t{info.data_offset} + uint64_t{info.width} * row;
            fetch(bytes, size, offset, place.width, pixelAt(t, t.left, t.top + row));
        }
        return DG2_OK;
    }
    uint8_t bgr[3 * 640];
    if (rgb565) {
        for (uint32_t row = 0; row < rows; ++row) {
            visibleRow(bytes, size, info, row, place.width, bgr);
            uint8_t* target = pixelAt(t, t.left, t.top + row);
            for (uint32_t c = 0; c < place.width; ++c) {
                uint16_t word = dg2_rgb565(bgr[3 * c], bgr[3 * c + 1], bgr[3 * c + 2]);
                std::memcpy(target + 2 * c, &word, 2);
            }
        }
        return DG2_OK;
    }
    if (screen == Screen::Board) {
        return DG2_OK;  // no rows: nothing but the cleared screen
    }
    // One random word per pixel of each row as cut to the screen, from the start of the source.
    RandomSource random;
    uint8_t choices[640];
    for (uint32_t row = 0; row < rows; ++row) {
        visibleRow(bytes, size, info, row, place.width, bgr);
        for (uint32_t c = 0; c < place.width; ++c) {
            choices[c] = static_cast<uint8_t>((random.next() >> 8) & 3);
        }
        dg2_dither_row(bgr, choices, pixelAt(t, t.left, t.top + row), place.width);
    }
    return DG2_OK;
}

}  // namespace

extern "C" {

void dg2_dither_row(const uint8_t* bgr, const uint8_t* choices, uint8_t* indices, uint32_t width) {
    // The work values of the pixel at hand are its bytes plus what its left-hand neighbour passed
    // on; they never exceed 291. What the last pixel passes on falls beyond the row.
    uint32_t carryBlue = 0;
    uint32_t carryGreen = 0;
    uint32_t carryRed = 0;
    for (uint32_t p = 0; p < width; ++p) {
        uint32_t blue = bgr[3 * p] + carryBlue;
        uint32_t green = bgr[3 * p + 1] + carryGreen;
        uint32_t red = bgr[3 * p + 2] + carryRed;
        uint32_t blueLevel = levelOf(blue);
        uint32_t greenLevel = levelOf(green);
        uint32_t redLevel = levelOf(red);
        uint32_t choice = choices[p] & 3;
        carryBlue = shareOf(blue, choice);
        carryGreen = shareOf(green, choice);
        carryRed = shareOf(red, choice);
        indices[p] = static_cast<uint8_t>(36 * blueLevel + 6 * greenLevel + redLevel);
    }
}

uint16_t dg2_rgb565(uint8_t blue, uint8_t green, uint8_t red) {
    return static_cast<uint16_t>(((red & 0xF8) << 8) | ((green & 0xFC) << 3) | (blue >> 3));
}

dg2_status dg2_render_pc9821(const void* data, size_t size, const char* name, dg2_view view,
                             void* out, size_t stride, size_t out_size, uint8_t palette_rgb[768]) {
    return render(data, size, name, view, out, stride, out_size, palette_rgb, nullptr,
                  Screen::Pc9821);
}

dg2_status dg2_render_board(const void* data, size_t size, const char* name, dg2_view view,
                            void* out, size_t stride, size_t out_size, uint8_t palette_rgb[768],
                            int* is_indexed) {
    return render(data, size, name, view, out, stride, out_size, palette_rgb, is_indexed,
                  Screen::Board);
}

}  // extern "C"
