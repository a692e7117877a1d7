#include "dg2/colour.h"

#include <cstring>

#include "dg2/dg2.h"
#include "display/display.h"

uint8_t PaletteBuffer[kPaletteEntries * 4];

namespace {

// One word as blue, green, red.
void convertWord(uint8_t b0, uint8_t b1, uint8_t* out) {
    out[0] = scaleChannel(static_cast<uint8_t>((b0 & 0x7C) >> 2));
    out[1] = scaleChannel(static_cast<uint8_t>(((b0 & 0x03) << 3) | ((b1 & 0xE0) >> 5)));
    out[2] = scaleChannel(static_cast<uint8_t>(b1 & 0x1F));
}

}  // namespace

void convertPaletteBlock(const uint8_t block[kPaletteBlockSize],
                         uint8_t palette[kPaletteEntries * 4]) {
    for (uint32_t i = 0; i < kPaletteEntries; ++i) {
        convertWord(block[2 * i], block[2 * i + 1], palette + 4 * i);
        palette[4 * i + 3] = 0;
    }
}

void convertColourRow(const uint8_t* words, uint8_t* pixels, int32_t count) {
    for (int32_t j = 0; j < count; ++j) {
        convertWord(words[2 * j], words[2 * j + 1], pixels + 3 * j);
    }
}

void readDg2Palette(InputStream* stream) {
    uint8_t block[kPaletteBlockSize];
    dg2ReadBytes(block, kPaletteBlockSize, stream);
    convertPaletteBlock(block, PaletteBuffer);
    loadPalette();
}

void colourReset() {
    std::memset(PaletteBuffer, 0, sizeof PaletteBuffer);
}
