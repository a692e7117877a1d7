// The row buffers of the DG2 flows: one row at a time, sized for the widest picture. The flows of
// one file run one after another (a save re-runs the conversion after the viewing), so they share
// them. Each is a whole number of 4-byte groups longer than its pixels, so a BMP row's zero bytes
// fit behind the widest row.
#pragma once

#include <cstdint>

#include "dg2/reader.h"

extern uint8_t WordBuffer[2 * kMaxRowPixels];       // colour words as stored, 2 bytes each
extern uint8_t PixelBuffer[3 * kMaxRowPixels + 3];  // blue, green, red
extern uint8_t IndexBuffer[kMaxRowPixels + 1];      // palette indices

// Reads one direct-colour row of width words into WordBuffer.
void readDirectColourRow(InputStream* stream, uint16_t width);

// Reads one split-row row as stored into stored (2 x width bytes) in the two reads of its two
// parts: the right part (columns width - 320 onwards) comes first in the file.
void readSplitParts(InputStream* stream, uint16_t width, uint8_t* stored);

// Reads one split-row row into WordBuffer in column order.
void readSplitRow(InputStream* stream, uint16_t width);
