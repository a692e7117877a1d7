// The DOS wildcard match of the program's Shift_JIS names, on every host.
#include <cstring>

#include "platform/host/names.h"

namespace {

// Whether text begins with the byte escapes of a Shift_JIS lead byte and its second byte.
bool rawPairAt(const uint8_t* bytes, uint32_t length) {
    if (length < 4) {
        return false;
    }
    int32_t lead = escapeSlotOf(bytes[0], bytes[1]);
    int32_t trail = escapeSlotOf(bytes[2], bytes[3]);
    return lead >= 0 && lead < 256 && trail >= 0 && trail < 256 &&
           sjisIsLead(static_cast<uint8_t>(lead)) && sjisIsTrail(static_cast<uint8_t>(trail));
}

// The pattern or name as characters: single bytes (ASCII letters upper-cased), double-byte
// characters as lead << 8 | trail, the name rule's two-slot escapes as 1 << 31 | their slots, an
// escaped raw Shift_JIS character as 1 << 30 | lead << 8 | trail.
uint32_t toCharacters(const char* text, uint32_t* chars, uint32_t capacity) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text);
    uint32_t length = static_cast<uint32_t>(std::strlen(text));
    uint32_t count = 0;
    for (uint32_t i = 0; i < length && count < capacity;) {
        uint32_t step = programCharBytes(bytes + i, length - i);
        uint32_t first = bytes[i];
        if (step == 4) {
            chars[count++] = 1u << 31 |
                             static_cast<uint32_t>(escapeSlotOf(bytes[i], bytes[i + 1])) << 11 |
                             static_cast<uint32_t>(escapeSlotOf(bytes[i + 2], bytes[i + 3]));
        } else if (step == 2 && rawPairAt(bytes + i, length - i)) {
            // A raw Shift_JIS character of a host name: two byte escapes, one character.
            chars[count++] = 1u << 30 |
                             static_cast<uint32_t>(escapeSlotOf(bytes[i], bytes[i + 1])) << 8 |
                             static_cast<uint32_t>(escapeSlotOf(bytes[i + 2], bytes[i + 3]));
            step = 4;
        } else if (step == 2) {
            chars[count++] = first << 8 | bytes[i + 1];
        } else {
            chars[count++] = (first >= 'a' && first <= 'z') ? first - 'a' + 'A' : first;
        }
        i += step;
    }
    return count;
}

bool matchCharacters(const uint32_t* pattern, uint32_t patternLength, const uint32_t* name,
                     uint32_t nameLength) {
    uint32_t p = 0;
    uint32_t n = 0;
    uint32_t starAt = UINT32_MAX;  // position of the last * seen
    uint32_t resumeAt = 0;         // name position that * has swallowed up to
    while (n < nameLength) {
        // The pattern's * is looked at first: a * in the name is no match for it.
        if (p < patternLength && pattern[p] == '*') {
            starAt = p++;
            resumeAt = n;
        } else if (p < patternLength && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (starAt != UINT32_MAX) {
            p = starAt + 1;
            n = ++resumeAt;
        } else {
            return false;
        }
    }
    while (p < patternLength && pattern[p] == '*') {
        ++p;
    }
    return p == patternLength;
}

}  // namespace

bool hostHasWildcards(const char* text) {
    return std::strpbrk(text, "*?") != nullptr;
}

bool hostWildcardMatch(const char* pattern, const char* name) {
    uint32_t patternChars[kHostPathSize];
    uint32_t nameChars[kHostPathSize];
    uint32_t patternLength = toCharacters(pattern, patternChars, kHostPathSize);
    uint32_t nameLength = toCharacters(name, nameChars, kHostPathSize);
    if (matchCharacters(patternChars, patternLength, nameChars, nameLength)) {
        return true;
    }
    bool endsInDotStar = patternLength >= 2 && patternChars[patternLength - 2] == '.' &&
                         patternChars[patternLength - 1] == '*';
    if (!endsInDotStar) {
        return false;
    }
    for (uint32_t i = 0; i < nameLength; ++i) {
        if (nameChars[i] == '.') {
            return false;
        }
    }
    return matchCharacters(patternChars, patternLength - 2, nameChars, nameLength);
}
