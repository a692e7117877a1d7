#include "dg2/dg2.h"

#include <cstring>

#include "bmp/bmp.h"
#include "dg2/colour.h"
#include "dg2/view.h"
#include "driver/batch.h"
#include "driver/messages.h"
#include "driver/run.h"
#include "driver/text.h"

namespace {

// The picture names whose 512-pixel rows are stored in two swapped parts.
bool isSplitRowName(const char* namePart) {
    static constexpr const char* kNames[] = {"b00", "b02", "b10", "b36"};
    for (const char* name : kNames) {
        if (asciiEqualNoCase(namePart, name)) {
            return true;
        }
    }
    return false;
}

// The largest BMP file a conversion can make: its positions are signed 32-bit values.
bool fitsBmpFile(Dg2Layout layout, uint16_t width, uint16_t height) {
    return bmpFileSize(width, height, layout == Dg2Palettized ? kBmpIndexed : kBmpTrueColour) <=
           INT32_MAX;
}

}  // namespace

uint16_t dg2Width(const Dg2Header& header) {
    return static_cast<uint16_t>(header.bytes[2] << 8 | header.bytes[3]);
}

uint16_t dg2Height(const Dg2Header& header) {
    return static_cast<uint16_t>(header.bytes[4] << 8 | header.bytes[5]);
}

Dg2Layout dg2Layout(const Dg2Header& header, const char* namePart) {
    if (header.bytes[0] == 'D' && header.bytes[1] == 'C') {
        return dg2Width(header) == 512 && isSplitRowName(namePart) ? Dg2SplitRow : Dg2DirectColour;
    }
    if (header.bytes[0] == 'P' && header.bytes[1] == 'P') {
        return Dg2Palettized;
    }
    return Dg2Unsupported;
}

void dg2ReadBytes(void* buffer, uint32_t length, InputStream* stream) {
    uint32_t got = cacheRead(buffer, 1, length, stream);
    if (got < length) {
        std::memset(static_cast<uint8_t*>(buffer) + got, 0, length - got);
    }
}

void handleDg2File(const char* path) {
    InputStream* stream = cacheOpen(path, "rb-");
    if (stream == nullptr) {
        terminateRun(kCannotOpenText, kExitFatal);
    }
    Dg2Header header = {};
    // A file shorter than its header is of no kind this reader knows.
    Dg2Layout layout = cacheRead(header.bytes, 1, kDg2HeaderSize, stream) == kDg2HeaderSize
                           ? dg2Layout(header, PathParts.name)
                           : Dg2Unsupported;
    uint16_t width = dg2Width(header);
    uint16_t height = dg2Height(header);
    if (layout != Dg2Unsupported && !fitsBmpFile(layout, width, height)) {
        reportUnsupported();
        layout = Dg2Unsupported;
    }
    switch (layout) {
        case Dg2DirectColour:
            viewDirectColour(stream, width, height);
            break;
        case Dg2SplitRow:
            viewSplitRow(stream, width, height);
            break;
        case Dg2Palettized:
            readDg2Palette(stream);
            viewPalettized(stream, width, height);
            break;
        case Dg2Unsupported:
            break;
    }
    cacheClose(stream);
}
