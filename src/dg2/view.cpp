/*
 * The three entry points differ only in the ViewKind they hand to view, which either converts at
 * once or draws the picture and waits for a key. Rows pass one at a time through the shared
 * buffers of rows.h, so nothing of the picture is kept for a later save. A save therefore reads
 * the rows from the stream a second time.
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

void convert(ViewKind kind, InputStream* stream, const dg2_info& info) {
    switch (kind) {
        case ViewDirect:
            convertDirectColour(stream, info);
            break;
        case ViewSplit:
            convertSplitRow(stream, info);
            break;
        case ViewIndexed:
            convertPalettized(stream, info);
            break;
    }
}

void view(ViewKind kind, InputStream* stream, const dg2_info& info) {
    if (RunSettings.saveMode == SaveConvertOnly) {
        convert(kind, stream, info);
        return;
    }
    uint16_t width = static_cast<uint16_t>(info.width);
    uint16_t height = static_cast<uint16_t>(info.height);
    preparePictureArea(width, height);
    boardDisplayControl(1);
    // The first row's position, behind the header and, for a palettized file, the palette block.
    int32_t start = cacheTell(stream);
    for (uint32_t row = 0; row < height; ++row) {
        if (kind == ViewIndexed) {
            dg2ReadBytes(IndexBuffer, width, stream);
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
        // Drawing left the stream behind the last row, and the conversion must begin at the first.
        cacheSeek(stream, start, kSeekStart);
        // The conversion ends in waitForKey as well; keyWait is off while it runs and true
        // afterwards, whatever it was before.
        RunSettings.keyWait = false;
        convert(kind, stream, info);
        RunSettings.keyWait = true;
    }
}

}  // namespace

void viewDirectColour(InputStream* stream, const dg2_info& info) {
    view(ViewDirect, stream, info);
}

void viewSplitRow(InputStream* stream, const dg2_info& info) {
    view(ViewSplit, stream, info);
}

void viewPalettized(InputStream* stream, const dg2_info& info) {
    view(ViewIndexed, stream, info);
}
