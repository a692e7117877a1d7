// The DG2 file: a 6-byte header (magic "DC" or "PP", width, height, big-endian) and a body in one
// of three layouts (libdg2 tells which). This module reads the header and hands the file to the
// flow of its layout.
#pragma once

#include <cstdint>

#include <dg2/dg2.h>
#include "cache/cache.h"

// Widths run to 65,535 pixels; the rows of every flow go through fixed buffers of that size.
constexpr uint32_t kMaxRowPixels = 65535;

struct Dg2Header {
    uint8_t bytes[DG2_HEADER_SIZE];
};

// What the batch reports on the file's line.
enum Dg2Outcome : uint8_t {
    Dg2Handled,  // converted, shown, or of a kind this reader does not know (nothing to say)
    Dg2Refused,  // a picture whose BMP file would pass 2^31 - 1 bytes: not supported
};

// Opens, reads and shows or converts one DG2 file, then closes it.
Dg2Outcome handleDg2File(const char* path);

// Reads length bytes; the bytes the file does not hold come out as zero.
void dg2ReadBytes(void* buffer, uint32_t length, InputStream* stream);
