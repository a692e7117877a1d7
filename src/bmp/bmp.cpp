#include "bmp/bmp.h"

#include <cstring>

#include "dg2/colour.h"
#include "driver/messages.h"
#include "driver/run.h"

namespace {

// The header in its 8-bit form; each file's header is built in a copy.
constexpr uint8_t kHeaderTemplate[kBmpHeaderSize] = {
    'B',  'M',               // file type
    0x36, 0x04, 0x00, 0x00,  // file size: 1,078
    0x00, 0x00, 0x00, 0x00,  // reserved
    0x36, 0x04, 0x00, 0x00,  // pixel data offset: 1,078
    0x28, 0x00, 0x00, 0x00,  // info header size: 40
    0x00, 0x00, 0x00, 0x00,  // width
    0x00, 0x00, 0x00, 0x00,  // height (positive: bottom row first)
    0x01, 0x00,              // planes
    0x08, 0x00,              // bits per pixel
    0x00, 0x00, 0x00, 0x00,  // compression: none
    0x00, 0x00, 0x00, 0x00,  // image size
    0x00, 0x00, 0x00, 0x00,  // horizontal resolution
    0x00, 0x00, 0x00, 0x00,  // vertical resolution
    0x00, 0x00, 0x00, 0x00,  // colours used: all
    0x00, 0x00, 0x00, 0x00,  // important colours: all
};

void store32(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
    at[2] = static_cast<uint8_t>(value >> 16);
    at[3] = static_cast<uint8_t>(value >> 24);
}

[[noreturn]] void cannotWrite() {
    terminateRun(kCannotWriteText, kExitFatal);
}

}  // namespace

uint32_t bmpRowLength(uint16_t width, uint16_t colourCode) {
    uint32_t bytes = colourCode == kBmpIndexed ? width : 3u * width;
    return (bytes + 3) & ~3u;
}

int64_t bmpFileSize(uint16_t width, uint16_t height, uint16_t colourCode) {
    int64_t offset = colourCode == kBmpIndexed ? kBmpHeaderSize + kBmpPaletteSize : kBmpHeaderSize;
    return offset + static_cast<int64_t>(bmpRowLength(width, colourCode)) * height;
}

void buildBmpHeader(uint8_t header[kBmpHeaderSize], uint16_t width, uint16_t height,
                    uint16_t colourCode) {
    std::memcpy(header, kHeaderTemplate, kBmpHeaderSize);
    // Callers refuse pictures whose file would pass 2^31 - 1 bytes, so every field fits.
    uint32_t imageSize = bmpRowLength(width, colourCode) * static_cast<uint32_t>(height);
    uint32_t fileSize = static_cast<uint32_t>(bmpFileSize(width, height, colourCode));
    store32(header + 2, fileSize);
    store32(header + 18, width);
    store32(header + 22, height);
    store32(header + 34, imageSize);
    if (colourCode == kBmpTrueColour) {
        store32(header + 10, kBmpHeaderSize);
        header[28] = 24;
    }
}

InputStream* createBmpFile(const char* path) {
    InputStream* stream = cacheOpen(path, "wb");
    if (stream == nullptr) {
        terminateRun(kCannotCreateText, kExitFatal);
    }
    return stream;
}

void writeBmpHeader(InputStream* stream, uint16_t width, uint16_t height, uint16_t colourCode) {
    uint8_t header[kBmpHeaderSize];
    buildBmpHeader(header, width, height, colourCode);
    writeBmpBytes(header, 1, kBmpHeaderSize, stream);
    if (colourCode == kBmpIndexed) {
        writeBmpBytes(PaletteBuffer, 1, kBmpPaletteSize, stream);
    }
}

uint32_t writeBmpBytes(const void* data, uint32_t size, uint32_t count, InputStream* stream) {
    uint32_t written = dosWrite(data, size, count, stream);
    if (written < count) {
        cannotWrite();
    }
    return written;
}

void seekBmpFile(InputStream* stream, int32_t offset) {
    if (cacheSeek(stream, offset, 1) != 0) {
        cannotWrite();
    }
}

void closeBmpFile(InputStream* stream) {
    if (cacheClose(stream) != 0) {
        cannotWrite();
    }
}
