// Names and paths between the program's Shift_JIS and the host's file names (UTF-8 or raw
// bytes), by the name rule of platform/names/escape.h over the C library's code page 932
// converter, and the DOS wildcard match.
//
// Host name -> program name: the rule for found names ("\", ":", "*" and "?" escaped) for
// directory entries, the rule for typed paths for the command line. Program path -> host path:
// "\" and "/" separate (never inside a character), escapes give back their host bytes, every
// other character converts to UTF-8. Paths that begin with a drive ("A:" with an ASCII letter),
// empty paths, text that is no program character, a component longer than 255 bytes in host
// form and host paths of kHostPathSize bytes or more name nothing.
#pragma once

#include <cstdint>

#include "platform/names/escape.h"
#include "platform/sjis.h"

// Room for a host path and its terminator (the kernel's limit).
constexpr uint32_t kHostPathSize = 4096;
// The longest name of one directory entry, in bytes.
constexpr uint32_t kHostNameMax = 255;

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

// The host's code page 932 one character at a time, for the name rule (cp932.cpp, over each
// host's own code page conversion).
const Cp932Converter& hostCp932();

// A path that begins with an ASCII letter and a colon.
bool hostIsDrivePath(const char* path);

// Writes the program's form of the directory entry name hostName into out (NUL-terminated).
// Returns its length, or -1 when it does not fit outSize.
int32_t hostNameToProgram(const char* hostName, char* out, uint32_t outSize);

// The same for a command-line argument, by the rule for typed paths.
int32_t hostArgumentToProgram(const char* argument, char* out, uint32_t outSize);

// Writes the host path for the program's path into out (NUL-terminated). Returns false when the
// path names no host file (see above) or the result does not fit outSize.
bool hostPathFromProgram(const char* path, char* out, uint32_t outSize);

// What the lookups of paths without regard to letter case have cost so far (POSIX).
struct HostLookupCost {
    uint32_t statusQueries = 0;
    uint32_t directoryReads = 0;
};
HostLookupCost hostLookupCost();

// Whether text holds * or ?.
bool hostHasWildcards(const char* text);

// DOS wildcard match of a program name: * any run of characters, ? exactly one character (a
// double-byte character or an escape counts as one), ASCII letters without regard to case. A *
// or ? of the pattern is always a wildcard. A pattern ending in ".*" also matches a name without
// a dot when the name matches the pattern without it, so "*.*" matches every name.
bool hostWildcardMatch(const char* pattern, const char* name);
