// Conversion of one DG2 picture into one BMP file named by OutputPath. The input stands at the
// picture's first row; on return the BMP file is complete and closed.
#pragma once

#include <cstdint>

#include "cache/cache.h"

void convertDirectColour(InputStream* stream, uint16_t width, uint16_t height);
void convertSplitRow(InputStream* stream, uint16_t width, uint16_t height);
void convertPalettized(InputStream* stream, uint16_t width, uint16_t height);
