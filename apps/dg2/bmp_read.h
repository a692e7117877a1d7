// BMP files in: uncompressed palette pictures of 1, 4 or 8 bits a pixel and true colour of 24 or
// 32 bits (the fourth byte unused), bottom-up or top-down, with any of the usual info headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "image.h"

namespace dg2app {

bool isBmp(const uint8_t* data, size_t size);

// Palette pictures become kIndexed (their palette opaque), true colour kRgb. Pictures wider or
// higher than maxSide are refused before their pixels are read.
bool decodeBmp(const uint8_t* data, size_t size, uint32_t maxSide, Picture& picture,
               std::string& reason);

}  // namespace dg2app
