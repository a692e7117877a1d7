// Code page 932 for a C library without it (the browser's): the tables that cp932_table made at
// build time from the build machine's iconv, so that every conversion gives what the POSIX host's
// iconv gives. UTF-8 is read strictly, as iconv reads it: no overlong forms, no surrogates, nothing
// past U+10FFFF, no cut-off character at the end.
#include <cstdint>

#include "platform/host/internal.h"
#include "platform/sjis.h"
#include "platform/web/cp932_table.h"

namespace {

// The row of a lead byte in the tables: 81h-9Fh, then E0h-FCh.
int32_t leadIndex(uint8_t byte) {
    if (!sjisIsLead(byte)) {
        return -1;
    }
    return byte <= 0x9F ? byte - 0x81 : byte - 0xE0 + (0x9F - 0x81 + 1);
}

// Appends a code point of the Basic Multilingual Plane as UTF-8.
bool putUtf8(uint32_t code, char* out, size_t outSize, size_t* used) {
    uint8_t bytes[3];
    size_t length;
    if (code < 0x80) {
        bytes[0] = static_cast<uint8_t>(code);
        length = 1;
    } else if (code < 0x800) {
        bytes[0] = static_cast<uint8_t>(0xC0 | code >> 6);
        bytes[1] = static_cast<uint8_t>(0x80 | (code & 0x3F));
        length = 2;
    } else {
        bytes[0] = static_cast<uint8_t>(0xE0 | code >> 12);
        bytes[1] = static_cast<uint8_t>(0x80 | (code >> 6 & 0x3F));
        bytes[2] = static_cast<uint8_t>(0x80 | (code & 0x3F));
        length = 3;
    }
    if (outSize - *used < length) {
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        out[(*used)++] = static_cast<char>(bytes[i]);
    }
    return true;
}

// The code point of the UTF-8 character at in[*index], advancing *index; -1 when the bytes there
// are no well-formed character.
int32_t takeUtf8(const uint8_t* in, size_t length, size_t* index) {
    uint8_t first = in[*index];
    uint32_t code;
    size_t extra;
    uint32_t least;
    if (first < 0x80) {
        ++*index;
        return first;
    } else if (first >= 0xC2 && first <= 0xDF) {
        code = first & 0x1Fu;
        extra = 1;
        least = 0x80;
    } else if (first >= 0xE0 && first <= 0xEF) {
        code = first & 0x0Fu;
        extra = 2;
        least = 0x800;
    } else if (first >= 0xF0 && first <= 0xF4) {
        code = first & 0x07u;
        extra = 3;
        least = 0x10000;
    } else {
        return -1;
    }
    if (length - *index <= extra) {
        return -1;
    }
    for (size_t i = 1; i <= extra; ++i) {
        uint8_t next = in[*index + i];
        if ((next & 0xC0) != 0x80) {
            return -1;
        }
        code = code << 6 | (next & 0x3Fu);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return -1;
    }
    *index += extra + 1;
    return static_cast<int32_t>(code);
}

// The code page's bytes for a code point (one byte, or lead << 8 | trail); -1 when it has none.
int32_t encode(uint32_t code) {
    if (code > 0xFFFF) {
        return -1;
    }
    uint32_t low = 0;
    uint32_t high = kCp932Encodings;
    while (low < high) {
        uint32_t middle = (low + high) / 2;
        if (kCp932Encode[middle].code < code) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    if (low < kCp932Encodings && kCp932Encode[low].code == code) {
        return kCp932Encode[low].bytes;
    }
    return -1;
}

}  // namespace

bool namesUtf8ToSjis(const char* in, size_t length, char* out, size_t outSize, size_t* outLength) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(in);
    size_t used = 0;
    for (size_t i = 0; i < length;) {
        int32_t code = takeUtf8(bytes, length, &i);
        int32_t encoded = code < 0 ? -1 : encode(static_cast<uint32_t>(code));
        if (encoded < 0) {
            return false;
        }
        size_t size = encoded > 0xFF ? 2 : 1;
        if (outSize - used < size) {
            return false;
        }
        if (size == 2) {
            out[used++] = static_cast<char>(encoded >> 8);
        }
        out[used++] = static_cast<char>(encoded & 0xFF);
    }
    *outLength = used;
    return true;
}

bool namesSjisToUtf8(const char* in, size_t length, char* out, size_t outSize, size_t* outLength) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(in);
    size_t used = 0;
    for (size_t i = 0; i < length;) {
        uint32_t code;
        int32_t lead = leadIndex(bytes[i]);
        if (lead >= 0) {
            if (i + 1 >= length || bytes[i + 1] < kCp932TrailFirst ||
                bytes[i + 1] >= kCp932TrailFirst + kCp932Trails) {
                return false;
            }
            code = kCp932Double[lead][bytes[i + 1] - kCp932TrailFirst];
            i += 2;
        } else {
            code = kCp932Single[bytes[i]];
            ++i;
        }
        if (code == kCp932None || !putUtf8(code, out, outSize, &used)) {
            return false;
        }
    }
    *outLength = used;
    return true;
}

void namesReset() {}
