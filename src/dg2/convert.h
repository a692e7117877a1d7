// Conversion of one DG2 picture into one BMP file named by OutputPath. The input stands at the
// picture's first row; on return the BMP file is complete and closed.
#pragma once

#include <dg2/dg2.h>

#include "cache/cache.h"

// info: the picture's header as libdg2 reads it.
void convertDirectColour(InputStream* stream, const dg2_info& info);
void convertSplitRow(InputStream* stream, const dg2_info& info);
void convertPalettized(InputStream* stream, const dg2_info& info);
