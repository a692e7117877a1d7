// The BMP writer: uncompressed, bottom-up files, 8 bits with a palette or 24 bits (libdg2 lays
// out the header and gives the sizes).
#pragma once

#include <dg2/dg2.h>

#include <cstdint>

#include "cache/cache.h"

// Creates (or truncates) the file at path; ends the run when it cannot be created.
InputStream* createBmpFile(const char* path);

// Writes the header and, for DG2_BMP_INDEXED, the palette (256 entries of blue, green, red, 0)
// at the start of the new file.
void writeBmpHeader(InputStream* stream, uint16_t width, uint16_t height, dg2_bmp_form form,
                    const uint8_t* palette);

// Writes count elements of size bytes; ends the run when fewer were written.
uint32_t writeBmpBytes(const void* data, uint32_t size, uint32_t count, InputStream* stream);

// Moves the output by offset from its position; ends the run when buffered data could not be
// written out on the way.
void seekBmpFile(InputStream* stream, int32_t offset);

// Closes the output; ends the run when what was written did not all reach the file.
void closeBmpFile(InputStream* stream);
