// Names and paths between the program's Shift_JIS and the Windows host's UTF-8 (UTF-16 at the
// API, wide.h). A path may begin with a drive ("C:") or be a UNC path ("\\server\share"): both
// name files on Windows. Letter case needs no lookup: the file system ignores it itself.
#include "platform/host/names.h"

#include <cstring>

#include "platform/host/internal.h"

namespace {

bool isAscii(const char* text, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i) {
        if (static_cast<uint8_t>(text[i]) >= 0x80) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool hostIsDrivePath(const char* path) {
    char c = path[0];
    return ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && path[1] == ':';
}

int32_t hostNameToProgram(const char* hostName, char* out, uint32_t outSize) {
    size_t length = std::strlen(hostName);
    char sjis[kHostPathSize];
    size_t sjisLength = length;
    const char* chosen = hostName;
    if (!isAscii(hostName, static_cast<uint32_t>(length))) {
        if (!namesUtf8ToSjis(hostName, length, sjis, sizeof sjis, &sjisLength)) {
            return -1;
        }
        chosen = sjis;
    }
    if (sjisLength >= outSize) {
        return -1;
    }
    std::memcpy(out, chosen, sjisLength);
    out[sjisLength] = '\0';
    return static_cast<int32_t>(sjisLength);
}

// Arguments as names, as before the name rule reaches this host.
int32_t hostArgumentToProgram(const char* argument, char* out, uint32_t outSize) {
    return hostNameToProgram(argument, out, outSize);
}

bool hostPathFromProgram(const char* path, char* out, uint32_t outSize) {
    uint32_t length = static_cast<uint32_t>(std::strlen(path));
    if (length == 0 || length >= kHostPathSize || outSize == 0) {
        return false;
    }
    uint32_t used = 0;
    for (uint32_t i = 0; i < length;) {
        if (sjisIsSeparator(path[i])) {
            if (used + 1 >= outSize) {
                return false;
            }
            out[used++] = '\\';
            ++i;
            continue;
        }
        uint32_t start = i;
        while (i < length && !sjisIsSeparator(path[i])) {
            i += sjisCharLength(path, i, length);
        }
        uint32_t componentLength = i - start;
        if (componentLength > kHostNameMax) {
            return false;
        }
        size_t converted = componentLength;
        if (isAscii(path + start, componentLength)) {
            if (used + componentLength >= outSize) {
                return false;
            }
            std::memcpy(out + used, path + start, componentLength);
        } else if (!namesSjisToUtf8(path + start, componentLength, out + used, outSize - used - 1,
                                    &converted)) {
            return false;
        }
        used += static_cast<uint32_t>(converted);
    }
    out[used] = '\0';
    return true;
}
