// Shift_JIS byte classes as code page 932 has them: the one definition for the program, the
// hosts, the name rule and the build tools.
#pragma once

#include <cstdint>

// The first byte of a double-byte character: 81h-9Fh and E0h-FCh.
constexpr bool sjisIsLead(uint8_t byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// A byte that may follow a lead byte: 40h-7Eh and 80h-FCh.
constexpr bool sjisIsTrail(uint8_t byte) {
    return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFC);
}
