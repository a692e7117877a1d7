/*
 * Writes pixels and palette entries straight to the hardware. A row's line and column become one
 * linear offset, which is split into a bank number and a position in the window. The selected bank
 * stays in force after a call, so each row selects its own before copying. Both palette loaders
 * write the same hardware entries, so the one that ran last decides the colours.
 */
#include "display/packed.h"

#include "display/display.h"
#include "platform/pc98.h"

namespace {

constexpr uint16_t kWindowSegment = 0xA800;
constexpr uint16_t kBankRegisterSegment = 0xE000;
constexpr uint16_t kBankRegisterOffset = 0x0004;
constexpr uint32_t kBankSize = 0x8000;

void selectBank(uint32_t bank) {
    pc98PokeWord(kBankRegisterSegment, kBankRegisterOffset, static_cast<uint16_t>(bank));
}

void writeEntry(uint8_t entry, uint8_t green, uint8_t red, uint8_t blue) {
    pc98Out(kPaletteIndexPort, entry);
    pc98Out(kPaletteGreenPort, green);
    pc98Out(kPaletteRedPort, red);
    pc98Out(kPaletteBluePort, blue);
}

}  // namespace

void packedWriteRow(int16_t x, int16_t y, int16_t width, const uint8_t* pixels) {
    // Negative coordinates must go before the unsigned arithmetic below, where they would become
    // huge offsets.
    if (x < 0 || y < 0 || x >= kScreenWidth || y > kPackedLastLine || width <= 0) {
        return;
    }
    if (x + width > kScreenWidth) {
        width = static_cast<int16_t>(kScreenWidth - x);
    }
    uint32_t offset = static_cast<uint32_t>(y) * kScreenWidth + static_cast<uint32_t>(x);
    uint32_t bank = offset >> 15;
    uint32_t position = offset & 0x7FFF;
    uint32_t count = static_cast<uint32_t>(width);
    selectBank(bank);
    if (position + count <= kBankSize) {
        pc98CopyToMemory(kWindowSegment, static_cast<uint16_t>(position), pixels,
                         static_cast<uint16_t>(count));
        return;
    }
    // The row crosses the end of the bank: its first part fills the window to 7FFFh, the rest
    // goes to the next bank from offset 0. A line is far shorter than a bank, so two suffice.
    uint32_t first = kBankSize - position;
    pc98CopyToMemory(kWindowSegment, static_cast<uint16_t>(position), pixels,
                     static_cast<uint16_t>(first));
    selectBank(bank + 1);
    pc98CopyToMemory(kWindowSegment, 0, pixels + first, static_cast<uint16_t>(count - first));
}

void packedWriteRows(int16_t x, int16_t y, int16_t width, int16_t rows, const uint8_t* pixels) {
    for (int32_t i = 0; i < rows; ++i) {
        int32_t line = y + i;
        // Tested in 32 bits, before the narrowing to int16_t could wrap a large line number.
        if (line >= 0 && line <= kPackedLastLine) {
            packedWriteRow(x, static_cast<int16_t>(line), width,
                           pixels + i * static_cast<int32_t>(width > 0 ? width : 0));
        }
    }
}

void packedLoadPalette() {
    for (uint32_t i = 0; i < kPaletteEntries; ++i) {
        const uint8_t* entry = PaletteBuffer + 4 * i;
        writeEntry(static_cast<uint8_t>(i), entry[1], entry[2], entry[0]);
    }
}

void packedLoadCubePalette() {
    uint8_t entry = 0;
    for (uint8_t b = 0; b < 6; ++b) {
        for (uint8_t g = 0; g < 6; ++g) {
            for (uint8_t r = 0; r < 6; ++r) {
                // Red runs fastest, so entry keeps step with the cube index: blue 1, green 2, red
                // 3 is entry 51, with intensities 51, 102, 153. Level 5 gives 255.
                writeEntry(entry++, static_cast<uint8_t>(g * 51), static_cast<uint8_t>(r * 51),
                           static_cast<uint8_t>(b * 51));
            }
        }
    }
}
