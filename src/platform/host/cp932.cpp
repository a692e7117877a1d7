// Code page 932 one character at a time for the name rule, over the host's own conversion of
// text (codepage.cpp: iconv on POSIX, Win32 on Windows, a table in the browser), and the host
// names and arguments that every host turns into program names by that rule.
#include <cstring>

#include "platform/host/internal.h"
#include "platform/host/names.h"

namespace {

uint32_t fromUnicode(void*, uint32_t codePoint, uint8_t* out) {
    uint8_t utf8[4];
    uint32_t length = utf8Encode(codePoint, utf8);
    char form[2];
    size_t formLength = 0;
    if (length == 0 ||
        !namesUtf8ToSjis(reinterpret_cast<const char*>(utf8), length, form, sizeof form,
                         &formLength) ||
        formLength == 0) {
        return 0;
    }
    for (size_t i = 0; i < formLength; ++i) {
        out[i] = static_cast<uint8_t>(form[i]);
    }
    return static_cast<uint32_t>(formLength);
}

int32_t toUnicode(void*, const uint8_t* bytes, uint32_t length) {
    char utf8[8];
    size_t utf8Length = 0;
    if (!namesSjisToUtf8(reinterpret_cast<const char*>(bytes), length, utf8, sizeof utf8,
                         &utf8Length)) {
        return -1;
    }
    uint32_t taken = 0;
    int32_t codePoint = utf8Decode(reinterpret_cast<const uint8_t*>(utf8),
                                   static_cast<uint32_t>(utf8Length), &taken);
    return codePoint >= 0 && taken == utf8Length ? codePoint : -1;
}

const Cp932Converter kCp932 = {fromUnicode, toUnicode, nullptr};

}  // namespace

const Cp932Converter& hostCp932() {
    return kCp932;
}

bool hostIsDrivePath(const char* path) {
    char c = path[0];
    return ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && path[1] == ':';
}

namespace {

int32_t toProgram(const char* host, NameKind kind, char* out, uint32_t outSize) {
    uint32_t length = programFromUtf8(hostCp932(), host, static_cast<uint32_t>(std::strlen(host)),
                                      kind, out, outSize);
    return length < outSize ? static_cast<int32_t>(length) : -1;
}

}  // namespace

int32_t hostNameToProgram(const char* hostName, char* out, uint32_t outSize) {
    return toProgram(hostName, NameKind::Found, out, outSize);
}

int32_t hostArgumentToProgram(const char* argument, char* out, uint32_t outSize) {
    return toProgram(argument, NameKind::Typed, out, outSize);
}
