// The DG2 file: a 6-byte header (magic "DC" or "PP", width, height, big-endian) and a body in one
// of three layouts. This module reads the header, picks the layout and hands the file to its flow.
#pragma once

#include <cstdint>

#include "cache/cache.h"

constexpr uint32_t kDg2HeaderSize = 6;
constexpr uint32_t kDg2PaletteDataStart = kDg2HeaderSize + 512;

// Widths run to 65,535 pixels; the rows of every flow go through fixed buffers of that size.
constexpr uint32_t kMaxRowPixels = 65535;

struct Dg2Header {
    uint8_t bytes[kDg2HeaderSize];
};

enum Dg2Layout : uint8_t {
    Dg2Unsupported,
    Dg2DirectColour,
    Dg2SplitRow,  // direct colour, 512 wide, named b00, b02, b10 or b36: rows stored in two parts
    Dg2Palettized,
};

uint16_t dg2Width(const Dg2Header& header);
uint16_t dg2Height(const Dg2Header& header);

// The layout of a file whose header has been read, by its magic, width and name part.
Dg2Layout dg2Layout(const Dg2Header& header, const char* namePart);

// Opens, reads and shows or converts one DG2 file, then closes it.
void handleDg2File(const char* path);

// Reads length bytes; the bytes the file does not hold come out as zero.
void dg2ReadBytes(void* buffer, uint32_t length, InputStream* stream);
