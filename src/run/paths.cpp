/*
 * Defines the current file's shared path buffers; a reset empties both.
 */
#include "run/paths.h"

#include <cstring>

PathPartsRecord PathParts;
char OutputPath[kOutputPathSize];

void pathsReset() {
    PathParts = PathPartsRecord{};
    std::memset(OutputPath, 0, sizeof OutputPath);
}
