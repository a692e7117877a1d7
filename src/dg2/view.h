// The life of one picture after its header: in a converting run straight to its conversion; in a
// viewing run placed, drawn row by row as it is read, held until a key, and saved on S.
#pragma once

#include <cstdint>

#include "cache/cache.h"

void viewDirectColour(InputStream* stream, uint16_t width, uint16_t height);
void viewSplitRow(InputStream* stream, uint16_t width, uint16_t height);
void viewPalettized(InputStream* stream, uint16_t width, uint16_t height);
