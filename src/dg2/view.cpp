/*
 * Takes a picture from its first row to the screen or the BMP file, with one routine for all three
 * layouts. The ViewKind selects how a row is read and drawn, and which conversion runs. Viewing
 * uses up the stream, so a save goes back and reads the picture again.
 */
#include "dg2/view.h"

#include "dg2/colour.h"
#include "dg2/convert.h"
#include "dg2/rows.h"
#include "display/display.h"
#include "run/keys.h"
#include "run/state.h"

namespace {

enum ViewKind : uint8_t { ViewDirect, ViewSplit, ViewIndexed };

void convert(ViewKind kind, InputStream* stream, uint16_t width, uint16_t height) {
    switch (kind) {
        case ViewDirect:
            convertDirectColour(stream, width, height);
            break;
        case ViewSplit:
            convertSplitRow(stream, width, height);
            break;
        case ViewIndexed:
            convertPalettized(stream, width, height);
            break;
    }
}

void view(ViewKind kind, InputStream* stream, uint16_t width, uint16_t height) {
    if (RunSettings.saveMode == SaveConvertOnly) {
        convert(kind, stream, width, height);
        return;
    }
    preparePictureArea(width, height);
    boardDisplayControl(1);
    // Taken before any row is read, because the conversion must start at the picture's first row.
    int32_t start = cacheTell(stream);
    for (uint32_t row = 0; row < height; ++row) {
        if (kind == ViewIndexed) {
            dg2ReadBytes(IndexBuffer, width, stream);
            // The buffer holds a single row, so its number goes in as y; height serves the
            // centring.
            drawIndexedRows(0, static_cast<uint16_t>(row), width, 1, IndexBuffer, height);
            continue;
        }
        if (kind == ViewSplit) {
            readSplitRow(stream, width);
        } else {
            readDirectColourRow(stream, width);
        }
        convertColourRow(WordBuffer, PixelBuffer, width);
        drawTrueColourRows(0, static_cast<uint16_t>(row), width, 1, PixelBuffer, height);
    }
    if (waitForKey() == 1) {
        cacheSeek(stream, start, kSeekStart);
        // The conversion ends with its own waitForKey, so keyWait is off while it runs and on
        // again afterwards.
        RunSettings.keyWait = false;
        convert(kind, stream, width, height);
        RunSettings.keyWait = true;
    }
}

}  // namespace

void viewDirectColour(InputStream* stream, uint16_t width, uint16_t height) {
    view(ViewDirect, stream, width, height);
}

void viewSplitRow(InputStream* stream, uint16_t width, uint16_t height) {
    view(ViewSplit, stream, width, height);
}

void viewPalettized(InputStream* stream, uint16_t width, uint16_t height) {
    view(ViewIndexed, stream, width, height);
}
