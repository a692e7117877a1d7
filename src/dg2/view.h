// The life of one picture after its header: in a converting run straight to its conversion; in a
// viewing run placed, drawn row by row as it is read, held until a key, and saved on S.
#pragma once

#include <dg2/dg2.h>

#include "cache/cache.h"

// info: the picture's header as libdg2 reads it.
void viewDirectColour(InputStream* stream, const dg2_info& info);
void viewSplitRow(InputStream* stream, const dg2_info& info);
void viewPalettized(InputStream* stream, const dg2_info& info);
