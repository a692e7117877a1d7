#include "dg2/convert.h"

#include "bmp/bmp.h"
#include "dg2/rows.h"
#include "display/display.h"
#include "run/keys.h"
#include "run/paths.h"

uint8_t WordBuffer[2 * kMaxRowPixels];
uint8_t PixelBuffer[3 * kMaxRowPixels + 3];
uint8_t IndexBuffer[kMaxRowPixels + 1];

void readDirectColourRow(InputStream* stream, uint16_t width) {
    dg2ReadBytes(WordBuffer, 2u * width, stream);
}

void readSplitParts(InputStream* stream, uint16_t width, uint8_t* stored) {
    uint32_t left = width - 320u;
    dg2ReadBytes(stored, 640, stream);
    dg2ReadBytes(stored + 640, 2 * left, stream);
}

void readSplitRow(InputStream* stream, uint16_t width) {
    uint8_t stored[2 * 512];  // the layout is chosen only for width 512
    readSplitParts(stream, width, stored);
    dg2_unsplit_row(stored, WordBuffer, width);
}

namespace {

// The direct-colour flows read the input once, top row first, and fill the file from its end
// towards its start: DG2 row k lands at 54 + L x (height - 1 - k), bottom row first as BMP wants.
// The output goes to the top row's place first and two rows back after each row written, so no
// position ever lies beyond the end of the file: every file of up to 2^31 - 1 bytes can be made.
// Each row is read whole as stored (the reads fill what the file lacks with zeros), and libdg2
// makes the BMP row of it.
void convertTrueColour(InputStream* stream, const dg2_info& info) {
    uint16_t width = static_cast<uint16_t>(info.width);
    uint16_t height = static_cast<uint16_t>(info.height);
    InputStream* out = createBmpFile(OutputPath);
    writeBmpHeader(out, width, height, DG2_BMP_TRUE_COLOUR, nullptr);
    int32_t rowLength = static_cast<int32_t>(dg2_bmp_row_length(width, DG2_BMP_TRUE_COLOUR));
    // Callers refuse pictures whose file would not fit in 32-bit positions.
    if (height > 0) {
        seekBmpFile(out, rowLength * (static_cast<int32_t>(height) - 1));
    }
    uint32_t stored = dg2_row_size(&info);
    for (uint32_t row = 0; row < height; ++row) {
        if (info.layout == DG2_LAYOUT_SPLIT) {
            readSplitParts(stream, width, WordBuffer);
        } else {
            readDirectColourRow(stream, width);
        }
        dg2_row_to_bmp(&info, WordBuffer, stored, PixelBuffer, sizeof PixelBuffer);
        if (row > 0) {
            seekBmpFile(out, -2 * rowLength);
        }
        writeBmpBytes(PixelBuffer, 1, static_cast<uint32_t>(rowLength), out);
    }
    closeBmpFile(out);
    waitForKey();
}

}  // namespace

void convertDirectColour(InputStream* stream, const dg2_info& info) {
    convertTrueColour(stream, info);
}

void convertSplitRow(InputStream* stream, const dg2_info& info) {
    convertTrueColour(stream, info);
}

// The palettized flow seeks in the input, bottom row first, and writes the file front to back.
void convertPalettized(InputStream* stream, const dg2_info& info) {
    uint16_t width = static_cast<uint16_t>(info.width);
    uint16_t height = static_cast<uint16_t>(info.height);
    InputStream* out = createBmpFile(OutputPath);
    writeBmpHeader(out, width, height, DG2_BMP_INDEXED, PaletteBuffer);
    uint32_t rowLength = dg2_bmp_row_length(width, DG2_BMP_INDEXED);
    int32_t start = cacheTell(stream);
    for (uint32_t row = height; row-- > 0;) {
        cacheSeek(stream, start + static_cast<int32_t>(width * row), kSeekStart);
        dg2ReadBytes(IndexBuffer, width, stream);
        dg2_row_to_bmp(&info, IndexBuffer, width, IndexBuffer, sizeof IndexBuffer);
        writeBmpBytes(IndexBuffer, 1, rowLength, out);
    }
    closeBmpFile(out);
    cacheSeek(stream, start + static_cast<int32_t>(static_cast<uint32_t>(width) * height),
              kSeekStart);
    waitForKey();
}
