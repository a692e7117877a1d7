// Program paths to host paths, by the name rule over the host's code page 932 (names and
// arguments are cp932.cpp's, every host's).
#include "platform/host/names.h"

#include <cstring>

#include "platform/host/internal.h"

bool hostPathFromProgram(const char* path, char* out, uint32_t outSize) {
    uint32_t length = static_cast<uint32_t>(std::strlen(path));
    if (length == 0 || outSize == 0 || hostIsDrivePath(path)) {
        return false;
    }
    uint32_t room = outSize < kHostPathSize ? outSize : kHostPathSize;
    int32_t hostLength = programToUtf8(hostCp932(), path, length, true, out, room);
    if (hostLength < 0) {
        return false;
    }
    uint32_t component = 0;
    for (int32_t i = 0; i < hostLength; ++i) {
        component = out[i] == '/' ? 0 : component + 1;
        if (component > kHostNameMax) {
            return false;  // never cut to fit
        }
    }
    return true;
}
