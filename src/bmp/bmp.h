// The BMP writer: uncompressed, bottom-up files, 8 bits with a palette or 24 bits.
#pragma once

#include <cstdint>

#include "cache/cache.h"

// How a caller asks for one of the two forms.
enum : uint16_t {
    kBmpIndexed = 256,      // 8 bits per pixel with the 256-entry palette of PaletteBuffer
    kBmpTrueColour = 1677,  // 24 bits per pixel, blue, green, red
};

constexpr uint32_t kBmpHeaderSize = 54;
constexpr uint32_t kBmpPaletteSize = 1024;

// The bytes of one stored row: the pixel bytes rounded up to a multiple of 4.
uint32_t bmpRowLength(uint16_t width, uint16_t colourCode);

// The size of the whole file, computed in 64 bits so that any header's size can be judged.
int64_t bmpFileSize(uint16_t width, uint16_t height, uint16_t colourCode);

// Lays the 54 header bytes out for a picture.
void buildBmpHeader(uint8_t header[kBmpHeaderSize], uint16_t width, uint16_t height,
                    uint16_t colourCode);

// Creates (or truncates) the file at path; ends the run when it cannot be created.
InputStream* createBmpFile(const char* path);

// Writes the header and, for kBmpIndexed, the palette at the start of the new file.
void writeBmpHeader(InputStream* stream, uint16_t width, uint16_t height, uint16_t colourCode);

// Writes count elements of size bytes; ends the run when fewer were written.
uint32_t writeBmpBytes(const void* data, uint32_t size, uint32_t count, InputStream* stream);

// Moves the output by offset from its position; ends the run when buffered data could not be
// written out on the way.
void seekBmpFile(InputStream* stream, int32_t offset);

// Closes the output; ends the run when what was written did not all reach the file.
void closeBmpFile(InputStream* stream);
