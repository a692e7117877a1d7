/*
 * Translates the display's data into the form the kit's board routines take. Rectangles given by
 * width and row count become corner pairs, and blue-first colours become red-first palette entries
 * or RGB565 words. Only boardDisplayControl checks the display mode; the others leave that to
 * their caller.
 */
#include "display/board.h"

#include <dg2/dg2.h>

#include "display/display.h"
#include "platform/kit.h"
#include "platform/pc98.h"

namespace {

constexpr int16_t kImageCopy = 1;

}  // namespace

void boardDisplayControl(int16_t flag) {
    if (RunSettings.displayMode == DisplayBoard) {
        kitBoardDisplayControl(flag);
    }
}

void boardLoadPalette() {
    for (uint32_t i = 0; i < kPaletteEntries; ++i) {
        const uint8_t* entry = PaletteBuffer + 4 * i;
        // PaletteBuffer entries are blue, green, red, 0, so bytes 2, 1, 0 give red, green, blue.
        const uint8_t rgb[3] = {entry[2], entry[1], entry[0]};
        kitBoardPaletteEntry(rgb, static_cast<int16_t>(i));
    }
}

void boardWriteIndexedRows(int16_t x, int16_t y, int16_t width, int16_t rows,
                           const uint8_t* pixels) {
    // The far corner is inclusive: x 0 and width 640 end at column 639.
    kitBoardImageWrite(x, y, static_cast<int16_t>(x + width - 1),
                       static_cast<int16_t>(y + rows - 1), kImageCopy, pixels);
}

void boardWriteTrueColourRows(int16_t x, int16_t y, int16_t width, int16_t rows,
                              const uint8_t* pixels) {
    if (width > kScreenWidth) {
        width = kScreenWidth;
    }
    // Holds one line, which is written out before the next row overwrites it.
    uint16_t words[kScreenWidth];
    for (int32_t j = 0; j < rows; ++j) {
        const uint8_t* row = pixels + j * width * 3;
        for (int32_t c = 0; c < width; ++c) {
            words[c] = dg2_rgb565(row[3 * c], row[3 * c + 1], row[3 * c + 2]);
        }
        int16_t line = static_cast<int16_t>(y + j);
        kitBoardImageWrite(x, line, static_cast<int16_t>(x + width - 1), line, kImageCopy, words);
    }
}
