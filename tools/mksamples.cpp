// Build tool: writes the bundled sample DG2 pictures into OUTDIR. Every picture is drawn
// procedurally from fixed numbers, so two runs give byte-identical files.
//
//   bars.dg2      direct colour, 320 x 224: colour bars with a grey ramp strip
//   b00.dg2       split-row direct colour, 512 x 96: gradient, diagonal and label across the join
//   gradient.dg2  palettized, 256 x 192: hue-ramp palette, diagonal gradient with a ringed circle
//   card.dg2      direct colour, 704 x 120: test card wider than the 640-pixel screen
#include <dg2/dg2.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace {

constexpr uint16_t kMaxWidth = 704;
constexpr uint16_t kMaxHeight = 224;

// One picture being drawn: colour words for direct colour, palette indices for palettized ones.
struct Canvas {
    uint16_t width;
    uint16_t height;
    uint16_t cells[kMaxWidth * kMaxHeight];
};

// 5-bit channels packed into a colour word: bit 15 clear, blue 14-10, green 9-5, red 4-0.
constexpr uint16_t rgb(uint16_t red, uint16_t green, uint16_t blue) {
    return static_cast<uint16_t>(((blue & 31u) << 10) | ((green & 31u) << 5) | (red & 31u));
}

constexpr uint16_t grey(uint16_t level) {
    return rgb(level, level, level);
}

void startCanvas(Canvas& canvas, uint16_t width, uint16_t height, uint16_t fill) {
    canvas.width = width;
    canvas.height = height;
    for (int32_t i = 0; i < int32_t{width} * height; ++i) {
        canvas.cells[i] = fill;
    }
}

void plot(Canvas& canvas, int32_t x, int32_t y, uint16_t value) {
    if (x < 0 || y < 0 || x >= canvas.width || y >= canvas.height) {
        return;
    }
    canvas.cells[y * canvas.width + x] = value;
}

void fillRect(Canvas& canvas, int32_t x, int32_t y, int32_t w, int32_t h, uint16_t value) {
    for (int32_t row = y; row < y + h; ++row) {
        for (int32_t col = x; col < x + w; ++col) {
            plot(canvas, col, row, value);
        }
    }
}

// Integer square root, rounded down; keeps the drawing free of floating point.
int32_t isqrt(int32_t n) {
    int32_t root = 0;
    while ((root + 1) * (root + 1) <= n) {
        ++root;
    }
    return root;
}

// --- 5 x 7 font for the few characters the labels use --------------------------------------

struct Glyph {
    char ch;
    uint8_t rows[7];
};

constexpr Glyph kFont[] = {
    {'0', {0b01110, 0b10001, 0b10011, 0b10101, 0b11001, 0b10001, 0b01110}},
    {'1', {0b00100, 0b01100, 0b00100, 0b00100, 0b00100, 0b00100, 0b01110}},
    {'2', {0b01110, 0b10001, 0b00001, 0b00010, 0b00100, 0b01000, 0b11111}},
    {'4', {0b00010, 0b00110, 0b01010, 0b10010, 0b11111, 0b00010, 0b00010}},
    {'5', {0b11111, 0b10000, 0b11110, 0b00001, 0b00001, 0b10001, 0b01110}},
    {'6', {0b00110, 0b01000, 0b10000, 0b11110, 0b10001, 0b10001, 0b01110}},
    {'7', {0b11111, 0b00001, 0b00010, 0b00100, 0b01000, 0b01000, 0b01000}},
    {'9', {0b01110, 0b10001, 0b10001, 0b01111, 0b00001, 0b00010, 0b01100}},
    {'A', {0b01110, 0b10001, 0b10001, 0b11111, 0b10001, 0b10001, 0b10001}},
    {'B', {0b11110, 0b10001, 0b10001, 0b11110, 0b10001, 0b10001, 0b11110}},
    {'C', {0b01110, 0b10001, 0b10000, 0b10000, 0b10000, 0b10001, 0b01110}},
    {'D', {0b11110, 0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b11110}},
    {'E', {0b11111, 0b10000, 0b10000, 0b11110, 0b10000, 0b10000, 0b11111}},
    {'G', {0b01110, 0b10001, 0b10000, 0b10111, 0b10001, 0b10001, 0b01111}},
    {'I', {0b01110, 0b00100, 0b00100, 0b00100, 0b00100, 0b00100, 0b01110}},
    {'L', {0b10000, 0b10000, 0b10000, 0b10000, 0b10000, 0b10000, 0b11111}},
    {'O', {0b01110, 0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b01110}},
    {'P', {0b11110, 0b10001, 0b10001, 0b11110, 0b10000, 0b10000, 0b10000}},
    {'R', {0b11110, 0b10001, 0b10001, 0b11110, 0b10100, 0b10010, 0b10001}},
    {'S', {0b01111, 0b10000, 0b10000, 0b01110, 0b00001, 0b00001, 0b11110}},
    {'T', {0b11111, 0b00100, 0b00100, 0b00100, 0b00100, 0b00100, 0b00100}},
    {'U', {0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b01110}},
    {'W', {0b10001, 0b10001, 0b10001, 0b10101, 0b10101, 0b10101, 0b01010}},
    {'X', {0b10001, 0b10001, 0b01010, 0b00100, 0b01010, 0b10001, 0b10001}},
};

// Characters outside the font (the space among them) are left blank.
const Glyph* findGlyph(char ch) {
    for (const Glyph& glyph : kFont) {
        if (glyph.ch == ch) {
            return &glyph;
        }
    }
    return nullptr;
}

// Each character takes 6 x scale columns: 5 of glyph, 1 of spacing.
int32_t textWidth(const char* text, int32_t scale) {
    int32_t count = 0;
    while (text[count] != '\0') {
        ++count;
    }
    return count * 6 * scale - scale;
}

void drawText(Canvas& canvas, int32_t x, int32_t y, const char* text, int32_t scale,
              uint16_t value) {
    for (int32_t i = 0; text[i] != '\0'; ++i) {
        const Glyph* glyph = findGlyph(text[i]);
        if (glyph == nullptr) {
            continue;
        }
        int32_t left = x + i * 6 * scale;
        for (int32_t row = 0; row < 7; ++row) {
            for (int32_t col = 0; col < 5; ++col) {
                if ((glyph->rows[row] >> (4 - col)) & 1u) {
                    fillRect(canvas, left + col * scale, y + row * scale, scale, scale, value);
                }
            }
        }
    }
}

// --- file output -------------------------------------------------------------------------------
// The canvas holds colour words; libdg2 encodes the pictures. Each word goes to the encoder as the
// 8-bit channels it decodes to, which encode back to that word.

bool writeFile(const std::string& path, const uint8_t* bytes, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    out.close();
    if (!out) {
        std::fprintf(stderr, "mksamples: cannot write %s\n", path.c_str());
        return false;
    }
    std::printf("wrote %s\n", path.c_str());
    return true;
}

void putWord(uint8_t* bytes, uint16_t word) {
    bytes[0] = static_cast<uint8_t>(word >> 8);
    bytes[1] = static_cast<uint8_t>(word & 0xFF);
}

// The name decides the layout: b00.dg2 is stored in the split-row layout.
bool writeDirectColour(const std::string& dir, const char* name, const Canvas& canvas) {
    static uint8_t words[2 * kMaxWidth];
    static uint8_t bgr[3 * kMaxWidth * kMaxHeight];
    static uint8_t file[6 + 2 * kMaxWidth * kMaxHeight];
    for (int32_t y = 0; y < canvas.height; ++y) {
        for (int32_t x = 0; x < canvas.width; ++x) {
            putWord(words + 2 * x, canvas.cells[y * canvas.width + x]);
        }
        dg2_convert_row(words, bgr + 3 * y * canvas.width, canvas.width);
    }
    size_t written = 0;
    dg2_status status = dg2_encode_rgb(bgr, canvas.width, canvas.height, 3u * canvas.width,
                                       DG2_BGR8, name, file, sizeof file, &written);
    if (status != DG2_OK) {
        std::fprintf(stderr, "mksamples: %s: %s\n", name, dg2_strerror(status));
        return false;
    }
    return writeFile(dir + "/" + name, file, written);
}

bool writePalettized(const std::string& dir, const char* name, const uint16_t (&palette)[256],
                     const Canvas& canvas) {
    uint8_t block[DG2_PALETTE_BLOCK_SIZE];
    for (int32_t i = 0; i < 256; ++i) {
        putWord(block + 2 * i, palette[i]);
    }
    uint8_t bgr0[1024];
    dg2_convert_palette(block, bgr0);
    uint8_t rgb[768];
    for (int32_t i = 0; i < 256; ++i) {
        rgb[3 * i] = bgr0[4 * i + 2];
        rgb[3 * i + 1] = bgr0[4 * i + 1];
        rgb[3 * i + 2] = bgr0[4 * i];
    }
    static uint8_t indices[kMaxWidth * kMaxHeight];
    for (int32_t i = 0; i < canvas.width * canvas.height; ++i) {
        indices[i] = static_cast<uint8_t>(canvas.cells[i]);
    }
    static uint8_t file[518 + kMaxWidth * kMaxHeight];
    size_t written = 0;
    dg2_status status = dg2_encode_indexed(indices, canvas.width, canvas.height, canvas.width, rgb,
                                           file, sizeof file, &written);
    if (status != DG2_OK) {
        std::fprintf(stderr, "mksamples: %s: %s\n", name, dg2_strerror(status));
        return false;
    }
    return writeFile(dir + "/" + name, file, written);
}

// --- the pictures ------------------------------------------------------------------------------

// SMPTE-like bars: seven 75% bars, a strip of reversed blue bars, a bottom row of -I, white, +Q,
// black and three near-black steps, then 32 grey steps of 10 columns each.
void drawBars(Canvas& canvas) {
    startCanvas(canvas, 320, 224, grey(0));
    constexpr uint16_t kHigh = 23;  // 75% of 31
    const uint16_t main[7] = {grey(kHigh),      rgb(kHigh, kHigh, 0), rgb(0, kHigh, kHigh),
                              rgb(0, kHigh, 0), rgb(kHigh, 0, kHigh), rgb(kHigh, 0, 0),
                              rgb(0, 0, kHigh)};
    const uint16_t reversed[7] = {rgb(0, 0, kHigh),     grey(0), rgb(kHigh, 0, kHigh), grey(0),
                                  rgb(0, kHigh, kHigh), grey(0), grey(kHigh)};
    for (int32_t x = 0; x < 320; ++x) {
        const int32_t bar = x * 7 / 320;
        const int32_t quarter = x * 28 / 320;  // quarter-bar units, 0..27
        const int32_t twelfth = x * 84 / 320;  // twelfth-bar units, 0..83
        uint16_t bottom = grey(0);
        if (quarter < 5) {
            bottom = rgb(0, 4, 9);  // -I
        } else if (quarter < 10) {
            bottom = grey(31);
        } else if (quarter < 15) {
            bottom = rgb(6, 0, 13);  // +Q
        } else if (twelfth >= 60 && twelfth < 72) {
            bottom = grey(static_cast<uint16_t>(1 + (twelfth - 60) / 4));  // near-black steps
        }
        for (int32_t y = 0; y < 224; ++y) {
            uint16_t value;
            if (y < 140) {
                value = main[bar];
            } else if (y < 160) {
                value = reversed[bar];
            } else if (y < 200) {
                value = bottom;
            } else {
                value = grey(static_cast<uint16_t>(x / 10));
            }
            plot(canvas, x, y, value);
        }
    }
}

// Split-row picture, in display order. The gradient runs smoothly over all 512 columns (bluish
// on the left, pinkish on the right); a white diagonal and a label cross the join at column 192,
// which a yellow tick marks; green and red stripes mark the left and right edges. Read without
// un-swapping, the stripes meet in the middle and everything else breaks at column 320.
void drawSplitRow(Canvas& canvas) {
    startCanvas(canvas, 512, 96, grey(4));
    for (int32_t y = 0; y < 64; ++y) {
        for (int32_t x = 0; x < 512; ++x) {
            const uint16_t red = static_cast<uint16_t>(x * 31 / 511);
            const uint16_t green = static_cast<uint16_t>(y * 15 / 63);
            plot(canvas, x, y, rgb(red, green, static_cast<uint16_t>(31 - red)));
        }
    }
    for (int32_t x = 0; x < 512; ++x) {
        const int32_t y = x * 63 / 511;
        plot(canvas, x, y, grey(31));
        plot(canvas, x, y + 1, grey(31));
    }
    for (int32_t x = 0; x < 512; x += 32) {
        fillRect(canvas, x, 56, 1, 8, grey(0));  // ticks every 32 columns
    }
    fillRect(canvas, 192, 52, 1, 12, rgb(31, 31, 0));  // the join between the stored parts
    fillRect(canvas, 0, 0, 4, 96, rgb(0, 31, 0));
    fillRect(canvas, 508, 0, 4, 96, rgb(31, 0, 0));
    const char* label = "B00 SPLIT ROW 512 X 96";
    drawText(canvas, (512 - textWidth(label, 2)) / 2, 73, label, 2, rgb(31, 31, 0));
}

// 256-entry hue ramp: red, yellow, green, cyan, blue, magenta and back towards red.
void makeHuePalette(uint16_t (&palette)[256]) {
    for (int32_t i = 0; i < 256; ++i) {
        const int32_t position = i * 1536 / 256;  // 0..1535, six sectors of 256 steps
        const int32_t sector = position / 256;
        const int32_t rise = position % 256;
        const int32_t fall = 255 - rise;
        int32_t r = 0;
        int32_t g = 0;
        int32_t b = 0;
        switch (sector) {
            case 0:
                r = 255, g = rise;
                break;
            case 1:
                r = fall, g = 255;
                break;
            case 2:
                g = 255, b = rise;
                break;
            case 3:
                g = fall, b = 255;
                break;
            case 4:
                r = rise, b = 255;
                break;
            default:
                r = 255, b = fall;
                break;
        }
        palette[i] = rgb(static_cast<uint16_t>((r * 31 + 127) / 255),
                         static_cast<uint16_t>((g * 31 + 127) / 255),
                         static_cast<uint16_t>((b * 31 + 127) / 255));
    }
}

// Diagonal hue gradient over the whole picture, a circle of concentric hue rings in the middle.
void drawPalettized(Canvas& canvas) {
    startCanvas(canvas, 256, 192, 0);
    constexpr int32_t kCx = 128;
    constexpr int32_t kCy = 96;
    constexpr int32_t kRadius = 80;
    for (int32_t y = 0; y < 192; ++y) {
        for (int32_t x = 0; x < 256; ++x) {
            const int32_t dx = x - kCx;
            const int32_t dy = y - kCy;
            const int32_t r = isqrt(dx * dx + dy * dy);
            int32_t index = (x + y) & 0xFF;
            if (r < kRadius) {
                index = (128 + r * 512 / kRadius) & 0xFF;
            }
            plot(canvas, x, y, static_cast<uint16_t>(index));
        }
    }
}

// Test card: grid, border, circle and centre cross, colour patches on the left, grey steps on
// the right. Columns 640..703 lie past the 640-pixel screen; a red line at column 640 and red
// hatching mark that zone, so a viewer shows at once whether it was cut off.
void drawCard(Canvas& canvas) {
    startCanvas(canvas, 704, 120, grey(0));
    for (int32_t y = 0; y < 120; ++y) {
        for (int32_t x = 0; x < 704; ++x) {
            if (x % 32 == 0 || y % 32 == 28) {
                plot(canvas, x, y, grey(10));
            }
        }
    }
    for (int32_t y = 2; y < 118; ++y) {
        for (int32_t x = 641; x < 702; ++x) {
            if ((x + y) % 8 == 0) {
                plot(canvas, x, y, rgb(16, 0, 0));
            }
        }
    }
    fillRect(canvas, 640, 0, 1, 120, rgb(31, 0, 0));
    drawText(canvas, 650, 10, "CUT", 2, rgb(31, 0, 0));

    fillRect(canvas, 0, 0, 704, 2, grey(31));
    fillRect(canvas, 0, 118, 704, 2, grey(31));
    fillRect(canvas, 0, 0, 2, 120, grey(31));
    fillRect(canvas, 702, 0, 2, 120, grey(31));

    constexpr int32_t kCx = 352;
    constexpr int32_t kCy = 60;
    for (int32_t y = 0; y < 120; ++y) {
        for (int32_t x = kCx - 60; x < kCx + 60; ++x) {
            const int32_t dx = x - kCx;
            const int32_t dy = y - kCy;
            const int32_t d2 = dx * dx + dy * dy;
            if (d2 >= 50 * 50 && d2 < 53 * 53) {
                plot(canvas, x, y, grey(31));
            }
        }
    }
    fillRect(canvas, kCx - 12, kCy, 25, 1, grey(31));
    fillRect(canvas, kCx, kCy - 12, 1, 25, grey(31));

    const uint16_t patches[8] = {rgb(31, 0, 0),  rgb(0, 31, 0),  rgb(0, 0, 31), rgb(0, 31, 31),
                                 rgb(31, 0, 31), rgb(31, 31, 0), grey(31),      grey(15)};
    for (int32_t i = 0; i < 8; ++i) {
        fillRect(canvas, 33 + 32 * i, 29, 31, 31, patches[i]);
    }
    for (int32_t i = 0; i < 6; ++i) {
        fillRect(canvas, 417 + 32 * i, 29, 31, 31, grey(static_cast<uint16_t>(i * 31 / 5)));
    }
    drawText(canvas, 40, 70, "TEST CARD", 2, grey(31));
    drawText(canvas, 424, 70, "704 X 120", 2, grey(31));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mksamples OUTDIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) {
        std::fprintf(stderr, "mksamples: cannot create directory %s\n", dir.c_str());
        return 1;
    }

    static Canvas canvas;
    bool ok = true;
    drawBars(canvas);
    ok = writeDirectColour(dir, "bars.dg2", canvas) && ok;
    drawSplitRow(canvas);
    ok = writeDirectColour(dir, "b00.dg2", canvas) && ok;
    uint16_t palette[256];
    makeHuePalette(palette);
    drawPalettized(canvas);
    ok = writePalettized(dir, "gradient.dg2", palette, canvas) && ok;
    drawCard(canvas);
    ok = writeDirectColour(dir, "card.dg2", canvas) && ok;
    return ok ? 0 : 1;
}
