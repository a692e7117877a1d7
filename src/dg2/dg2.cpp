#include "dg2/reader.h"

#include <cstring>

#include "dg2/colour.h"
#include "dg2/view.h"
#include "run/messages.h"
#include "run/paths.h"
#include "run/state.h"

namespace {

// The name for libdg2's split-row test: the name part alone, which it compares whole. A name part
// that holds a dot, a separator or a drive's colon is none of the four names; passed on, the
// library would take a part of it for the name.
const char* splitRowName(const char* namePart) {
    if (std::strpbrk(namePart, "./\\:") != nullptr) {
        return nullptr;
    }
    return namePart;
}

}  // namespace

void dg2ReadBytes(void* buffer, uint32_t length, InputStream* stream) {
    uint32_t got = cacheRead(buffer, 1, length, stream);
    if (got < length) {
        std::memset(static_cast<uint8_t*>(buffer) + got, 0, length - got);
    }
}

Dg2Outcome handleDg2File(const char* path) {
    InputStream* stream = cacheOpen(path, "rb-");
    if (stream == nullptr) {
        terminateRun(kCannotOpenText, kExitFatal);
    }
    Dg2Header header = {};
    dg2_info info = {};
    // A file shorter than its header is of no kind this reader knows.
    if (cacheRead(header.bytes, 1, DG2_HEADER_SIZE, stream) == DG2_HEADER_SIZE) {
        dg2_inspect(header.bytes, DG2_HEADER_SIZE, splitRowName(PathParts.name), &info);
    }
    Dg2Outcome outcome = Dg2Handled;
    if (info.layout != DG2_LAYOUT_UNKNOWN && !info.bmp_fits) {
        outcome = Dg2Refused;
    } else {
        switch (info.layout) {
            case DG2_LAYOUT_DIRECT:
                viewDirectColour(stream, info);
                break;
            case DG2_LAYOUT_SPLIT:
                viewSplitRow(stream, info);
                break;
            case DG2_LAYOUT_PALETTIZED:
                readDg2Palette(stream);
                viewPalettized(stream, info);
                break;
            case DG2_LAYOUT_UNKNOWN:
                break;
        }
    }
    cacheClose(stream);
    return outcome;
}
