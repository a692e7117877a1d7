// Shift_JIS text on the program's side, UTF-8 (or raw bytes) on the host's: the conversion of names
// and paths between the two, and the DOS wildcard match.
//
// Host name -> program name: a name that converts from UTF-8 to code page 932 and back to the same
// bytes is handed over converted; any other name (not UTF-8, a character Shift_JIS lacks, or one
// whose mapping does not come back to the same bytes, such as U+301C or U+00A5) is handed over as
// its raw bytes.
//
// Program path -> host path, component by component: "\" and "/" separate (never the second byte
// of a double-byte character). A component of ASCII only is taken as it is. Any other component is
// converted from code page 932 to UTF-8; when that fails it is taken raw. When it converts but no
// host entry of the converted name exists while one of the raw bytes does, the raw name is taken.
// So a raw name handed to the program leads back to the same host file; a new file is created
// under the converted name. Paths that begin with a drive ("A:" with an ASCII letter), empty
// paths, components longer than 255 bytes and paths of kHostPathSize bytes or more name nothing.
#pragma once

#include <cstdint>

// Room for a host path and its terminator (the kernel's limit).
constexpr uint32_t kHostPathSize = 4096;
// The longest name of one directory entry, in bytes.
constexpr uint32_t kHostNameMax = 255;

inline bool sjisIsLead(uint8_t byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}
inline bool sjisIsTrail(uint8_t byte) {
    return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFC);
}
// Bytes of the character at text[index]: 2 for a lead byte with a valid second byte before
// length, else 1.
inline uint32_t sjisCharLength(const char* text, uint32_t index, uint32_t length) {
    if (index + 1 < length && sjisIsLead(static_cast<uint8_t>(text[index])) &&
        sjisIsTrail(static_cast<uint8_t>(text[index + 1]))) {
        return 2;
    }
    return 1;
}
inline bool sjisIsSeparator(char c) {
    return c == '\\' || c == '/';
}

// A path that begins with an ASCII letter and a colon.
bool hostIsDrivePath(const char* path);

// Writes the program's form of the host name hostName into out (NUL-terminated). Returns its
// length, or -1 when it does not fit outSize. main.cpp uses it for the command-line arguments too.
int32_t hostNameToProgram(const char* hostName, char* out, uint32_t outSize);

// Writes the host path for the program's path into out (NUL-terminated). Returns false when the
// path names no host file (see above) or the result does not fit outSize.
bool hostPathFromProgram(const char* path, char* out, uint32_t outSize);

// Whether text holds * or ?.
bool hostHasWildcards(const char* text);

// DOS wildcard match of a Shift_JIS name: * any run of characters, ? exactly one character (a
// double-byte character counts as one), ASCII letters without regard to case. A pattern ending
// in ".*" also matches a name without a dot when the name matches the pattern without it, so
// "*.*" matches every name.
bool hostWildcardMatch(const char* pattern, const char* name);
