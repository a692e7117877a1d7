// A second reading of DG2 files, written from the format's definition pixel by pixel and sharing
// no code with libdg2 or the program: the oracle that does not move when they do.
#pragma once

#include <cstdint>
#include <string>

#include "dg2_files.h"

struct ReferencePicture {
    bool shown = false;  // false: no header, an unknown magic, or a BMP past 2^31 - 1 bytes
    uint32_t width = 0, height = 0;
    bool palettized = false;
    Bytes rgb;      // width x height pixels of red, green, blue, top row first
    Bytes indices;  // palettized: width x height palette indices
    Bytes palette;  // palettized: 256 entries of red, green, blue
};
ReferencePicture referenceDecode(const Bytes& file, const std::string& name);

// The 640 x 480 screen after the file as the first picture of a run.
struct ReferenceScreen {
    bool indexed = true;
    Bytes pixels;   // 640 x 480 indices, or 640 x 480 RGB565 words (native order)
    Bytes palette;  // indexed: 256 entries of red, green, blue
};
ReferenceScreen referencePc9821(const Bytes& file, const std::string& name);
ReferenceScreen referenceBoard(const Bytes& file, const std::string& name);
