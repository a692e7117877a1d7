// Byte-level text helpers for Shift_JIS paths and names.
#pragma once

#include <cstdint>

#include "platform/sjis.h"

// True when text[0] starts a double-byte character: a lead byte with a valid second byte behind it.
inline bool sjisDoubleByteAt(const char* text) {
    return sjisIsLead(static_cast<uint8_t>(text[0])) && text[1] != '\0' &&
           sjisIsTrail(static_cast<uint8_t>(text[1]));
}

// Equal when ASCII letters are taken without regard to case; other bytes must match exactly.
inline bool asciiEqualNoCase(const char* a, const char* b) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (lower(*a) != lower(*b)) {
            return false;
        }
    }
    return *a == *b;
}
