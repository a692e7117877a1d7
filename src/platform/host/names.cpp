// Name and path conversion between the program's Shift_JIS and the host's UTF-8.
#include "platform/host/names.h"

#include <sys/stat.h>

#include <cerrno>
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

bool entryExists(const char* path) {
    struct stat st;
    return lstat(path, &st) == 0;
}

// Appends one program path component to the host path out[0..*used).
bool appendComponent(const char* component, uint32_t length, char* out, uint32_t outSize,
                     uint32_t* used) {
    if (length > kHostNameMax) {
        return false;
    }
    char converted[kHostPathSize];
    size_t convertedLength = 0;
    const char* chosen = component;
    uint32_t chosenLength = length;
    if (!isAscii(component, length) &&
        namesSjisToUtf8(component, length, converted, sizeof converted, &convertedLength) &&
        (convertedLength != length || std::memcmp(converted, component, length) != 0)) {
        // Prefer the converted name unless only the raw one exists.
        bool useConverted = false;
        if (*used + convertedLength < outSize) {
            std::memcpy(out + *used, converted, convertedLength);
            out[*used + convertedLength] = '\0';
            useConverted = entryExists(out);
        }
        if (!useConverted && *used + length < outSize) {
            std::memcpy(out + *used, component, length);
            out[*used + length] = '\0';
            useConverted = !entryExists(out);
        }
        if (useConverted) {
            chosen = converted;
            chosenLength = static_cast<uint32_t>(convertedLength);
        }
    }
    if (chosenLength > kHostNameMax || *used + chosenLength >= outSize) {
        return false;
    }
    std::memcpy(out + *used, chosen, chosenLength);
    *used += chosenLength;
    out[*used] = '\0';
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
    size_t sjisLength = 0;
    char back[kHostPathSize];
    size_t backLength = 0;
    const char* chosen = hostName;
    size_t chosenLength = length;
    if (!isAscii(hostName, static_cast<uint32_t>(length)) &&
        namesUtf8ToSjis(hostName, length, sjis, sizeof sjis, &sjisLength) &&
        namesSjisToUtf8(sjis, sjisLength, back, sizeof back, &backLength) && backLength == length &&
        std::memcmp(back, hostName, length) == 0) {
        chosen = sjis;
        chosenLength = sjisLength;
    }
    if (chosenLength >= outSize) {
        return -1;
    }
    std::memcpy(out, chosen, chosenLength);
    out[chosenLength] = '\0';
    return static_cast<int32_t>(chosenLength);
}

bool hostPathFromProgram(const char* path, char* out, uint32_t outSize) {
    uint32_t length = static_cast<uint32_t>(std::strlen(path));
    if (length == 0 || length >= kHostPathSize || outSize == 0 || hostIsDrivePath(path)) {
        return false;
    }
    uint32_t used = 0;
    out[0] = '\0';
    for (uint32_t i = 0; i < length;) {
        if (sjisIsSeparator(path[i])) {
            if (used + 1 >= outSize) {
                return false;
            }
            out[used++] = '/';
            out[used] = '\0';
            ++i;
            continue;
        }
        uint32_t start = i;
        while (i < length && !sjisIsSeparator(path[i])) {
            i += sjisCharLength(path, i, length);
        }
        if (!appendComponent(path + start, i - start, out, outSize, &used)) {
            return false;
        }
    }
    return true;
}
