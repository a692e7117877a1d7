/*
 * The colour arithmetic is libdg2's; the palette block is converted into PaletteBuffer first,
 * because loadPalette shows whatever that buffer holds.
 */
#include "dg2/colour.h"

#include <dg2/dg2.h>
#include "dg2/reader.h"
#include "display/display.h"

void convertColourRow(const uint8_t* words, uint8_t* pixels, int32_t count) {
    if (count > 0) {
        dg2_convert_row(words, pixels, static_cast<size_t>(count));
    }
}

void readDg2Palette(InputStream* stream) {
    uint8_t block[DG2_PALETTE_BLOCK_SIZE];
    dg2ReadBytes(block, DG2_PALETTE_BLOCK_SIZE, stream);
    dg2_convert_palette(block, PaletteBuffer);
    loadPalette();
}
