/*
 * Writes a BMP file step by step and ends the run when a step fails, so callers have no error to
 * handle. createBmpFile comes first, writeBmpHeader follows while the stream is still at its
 * start, pixel data goes through writeBmpBytes and seekBmpFile, and closeBmpFile comes last.
 */
#include "bmp/bmp.h"

#include "run/messages.h"
#include "run/state.h"

namespace {

[[noreturn]] void cannotWrite() {
    terminateRun(kCannotWriteText, kExitFatal);
}

}  // namespace

InputStream* createBmpFile(const char* path) {
    // Only the mode "rb-" can be served from the cache, so this is an ordinary stream that
    // dosWrite can take.
    InputStream* stream = cacheOpen(path, "wb");
    if (stream == nullptr) {
        terminateRun(kCannotCreateText, kExitFatal);
    }
    return stream;
}

void writeBmpHeader(InputStream* stream, uint16_t width, uint16_t height, dg2_bmp_form form,
                    const uint8_t* palette) {
    // Callers refuse pictures whose file would pass 2^31 - 1 bytes, so every field fits.
    uint8_t header[DG2_BMP_HEADER_SIZE];
    dg2_bmp_header(header, width, height, form);
    writeBmpBytes(header, 1, DG2_BMP_HEADER_SIZE, stream);
    if (form == DG2_BMP_INDEXED) {
        writeBmpBytes(palette, 1, DG2_BMP_PALETTE_SIZE, stream);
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
    if (cacheSeek(stream, offset, kSeekCurrent) != 0) {
        cannotWrite();
    }
}

void closeBmpFile(InputStream* stream) {
    if (cacheClose(stream) != 0) {
        cannotWrite();
    }
}
