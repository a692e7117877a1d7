// Name and path conversion between the program's Shift_JIS and the host's names, by the name
// rule over the host's code page 932.
#include "platform/host/names.h"

#include <cstring>

#include "platform/host/internal.h"

// Converts names both ways through the one converter hostCp932(): the two conversions to the
// program's form differ only in the NameKind they hand to toProgram, while the way back refuses
// drive paths before converting and overlong components after.
bool hostIsDrivePath(const char* path) {
    char c = path[0];
    return ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && path[1] == ':';
}

namespace {

int32_t toProgram(const char* host, NameKind kind, char* out, uint32_t outSize) {
    uint32_t length = programFromUtf8(hostCp932(), host, static_cast<uint32_t>(std::strlen(host)),
                                      kind, out, outSize);
    // The terminator needs a byte too: with outSize 256, length 255 passes and 256 gives -1.
    return length < outSize ? static_cast<int32_t>(length) : -1;
}

}  // namespace

int32_t hostNameToProgram(const char* hostName, char* out, uint32_t outSize) {
    return toProgram(hostName, NameKind::Found, out, outSize);
}

int32_t hostArgumentToProgram(const char* argument, char* out, uint32_t outSize) {
    return toProgram(argument, NameKind::Typed, out, outSize);
}

bool hostPathFromProgram(const char* path, char* out, uint32_t outSize) {
    uint32_t length = static_cast<uint32_t>(std::strlen(path));
    if (length == 0 || outSize == 0 || hostIsDrivePath(path)) {
        return false;
    }
    // A larger buffer does not lift the path limit: outSize 8192 still leaves room 4096.
    uint32_t room = outSize < kHostPathSize ? outSize : kHostPathSize;
    int32_t hostLength = programToUtf8(hostCp932(), path, length, true, out, room);
    if (hostLength < 0) {
        return false;
    }
    uint32_t component = 0;
    for (int32_t i = 0; i < hostLength; ++i) {
        // Counts converted bytes since the last '/', so 255 pass and the 256th fails, with out
        // already written.
        component = out[i] == '/' ? 0 : component + 1;
        if (component > kHostNameMax) {
            return false;  // never cut to fit
        }
    }
    return true;
}
