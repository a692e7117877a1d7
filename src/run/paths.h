// The names of the file being handled, which the batch fills and the DG2 reader and the BMP
// writer read: the split of its path and the path of its BMP file.
#pragma once

#include <cstdint>

#include "platform/dos.h"

// Host paths run to 4,096 bytes and names to 255; the fields are sized for them, so nothing is
// ever cut.
constexpr uint32_t kPathSize = 4096;

struct PathPartsRecord {
    char drive[3];            // drive letter and colon, or empty
    char dir[kPathSize];      // up to and including the last separator, or empty
    char name[kDosNameSize];  // the name without its extension
    char ext[kDosNameSize];   // the extension with its dot, or empty
};

// The split of the path of the file being handled.
extern PathPartsRecord PathParts;

// The output directory prefix followed by the current output file name (name + ".bmp").
constexpr uint32_t kOutputPathSize = kPathSize + 8;
extern char OutputPath[kOutputPathSize];

void pathsReset();
