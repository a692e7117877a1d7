// The name rule: how a host's file names and command-line arguments become the program's
// Shift_JIS text and back, losslessly, whatever the host name holds. Shared by every host; the
// host supplies only its code page 932 converter.
//
// Host to program, character by character (a host name is a run of Unicode code points, and on
// hosts whose names are bytes, of bytes that belong to no valid UTF-8 character):
// - An ASCII character stands for itself. In a found name (a directory entry, never a path)
//   "\", "/", ":", "*" and "?" are escaped instead, so that the program never takes a character
//   of a name for a separator, a drive or a wildcard. A typed path keeps them as they are.
// - Any other character whose code page 932 form is a half-width katakana byte (A1h-DFh) or a
//   double-byte character outside the user-defined area, and whose form converts back to the
//   same code point, takes that form.
// - Everything else is escaped: a character code page 932 lacks (é, 한), one whose form does not
//   come back (U+301C, U+00A5), a private-use character that the code page would put in the
//   user-defined area (U+E000-U+E757), and each byte that is not part of a valid UTF-8 character.
// So lead bytes F0h-F9h in a program name only ever begin an escape, and the program sees every
// escape as ordinary double-byte characters that it carries along unexamined.
//
// An escape is one or two slots. Slot s (0 to 1,869) is the double-byte character with lead byte
// F0h + s / 187 and, as its second byte, the (s % 187)-th of the bytes 40h-5Bh, 5Dh-7Eh, 80h-FCh
// (never 5Ch, so no escape ever holds a byte that reads as "\"):
// - slot b (0-255): the single host byte b (an escaped ASCII character, or a byte that belongs to
//   no valid UTF-8 character);
// - slot 256 + (u - 80h) (256-1,151): the code point u from U+0080 to U+03FF;
// - slot 1,152 + u / 1,870 (1,152-1,747), then slot u % 1,870: any other code point u up to
//   U+10FFFF, surrogates included (a UTF-16 host may have unpaired ones);
// - slots 1,748-1,869 are never written; reading one is an error.
//
// A host name or argument that is no valid UTF-8 (raw Shift_JIS from old media, or any other
// bytes) is read as Shift_JIS instead: ASCII as above, a lead byte with its second byte as one
// character whose two bytes are both escaped (so a second byte 5Ch or a letter stays inside it
// and is neither a separator nor folded in case), and every other byte escaped.
//
// Program to host is the inverse: escapes give back their bytes or code points, other characters
// convert through code page 932. A "?" of a pattern matches one host character: one escape (of
// one or two slots), a pair of byte escapes that form one Shift_JIS character, or one Shift_JIS
// character.
//
// Program to Shift_JIS for a reader of bytes (a redirected console): whatever Shift_JIS holds
// comes out as its own bytes, the escaped ASCII characters of found names and escaped raw
// Shift_JIS characters included; only what it lacks keeps its escape.
#pragma once

#include <cstdint>

// The host's code page 932 converter, one character at a time.
struct Cp932Converter {
    // Writes the code page 932 form of codePoint into out (1 or 2 bytes) and returns its length;
    // 0 when the code page has no such character.
    uint32_t (*fromUnicode)(void* context, uint32_t codePoint, uint8_t* out);
    // The code point of the code page 932 character bytes[0..length) (length 1 or 2), or -1 when
    // it maps to none.
    int32_t (*toUnicode)(void* context, const uint8_t* bytes, uint32_t length);
    void* context;
};

enum class NameKind : uint8_t {
    Found,  // a directory entry's name
    Typed,  // a path typed on the command line: "\", "/", ":", "*" and "?" keep their meaning
};

constexpr uint32_t kEscapeSlots = 1870;
constexpr uint32_t kEscapeTrails = 187;
// Most program bytes of one host character or byte.
constexpr uint32_t kProgramCharMax = 4;

// Slot s as its two bytes.
void escapeSlotBytes(uint32_t slot, uint8_t* out);
// The slot of the double-byte character lead, trail; -1 when it is no escape character.
int32_t escapeSlotOf(uint8_t lead, uint8_t trail);

// The program form of one host code point; returns its length (1 to kProgramCharMax).
uint32_t escapeCodePoint(const Cp932Converter& cp932, uint32_t codePoint, NameKind kind,
                         uint8_t* out);
// The program form of a host byte that belongs to no character (2 bytes).
uint32_t escapeByte(uint8_t byte, uint8_t* out);

// One character of program text read back.
struct ProgramChar {
    enum Kind : uint8_t {
        CodePoint,   // value is a code point
        HostByte,    // value is a host byte from a byte escape (0-255)
        Incomplete,  // the text ends inside a character: more bytes may complete it
        Invalid,     // no character: length bytes are lost
    } kind;
    uint32_t value;
    uint32_t length;  // program bytes taken
};
ProgramChar readProgramChar(const Cp932Converter& cp932, const uint8_t* text, uint32_t length);

// Program bytes of the character that begins text[0..length), without converting it: 4 for a
// two-slot escape, 2 for a double-byte character (a one-slot escape included), else 1.
uint32_t programCharBytes(const uint8_t* text, uint32_t length);

// Host UTF-8 (or raw bytes) to program text. Returns the program form's length; out holds it
// with a terminating NUL when that length is less than outSize (else out's bytes mean nothing).
uint32_t programFromUtf8(const Cp932Converter& cp932, const char* host, uint32_t length,
                         NameKind kind, char* out, uint32_t outSize);

// Program text to host UTF-8 (byte escapes give their raw bytes), NUL-terminated. With
// slashSeparators each "\" outside a character becomes "/". Returns the length, or -1 when the
// text holds something that is no character or the result does not fit outSize.
int32_t programToUtf8(const Cp932Converter& cp932, const char* text, uint32_t length,
                      bool slashSeparators, char* out, uint32_t outSize);

// The Shift_JIS bytes for the program character (or escaped pair) at text[0..length). last: the
// text ends there (else a character begun at its end is left incomplete, for more bytes).
struct ShiftJisPiece {
    bool incomplete = false;  // more bytes may change the answer: nothing taken
    uint32_t taken = 0;       // program bytes taken
    uint32_t length = 0;      // bytes in bytes
    uint8_t bytes[kProgramCharMax] = {};
};
ShiftJisPiece shiftJisFromProgram(const uint8_t* text, uint32_t length, bool last);

// Whether text[0..length) is valid UTF-8 throughout.
bool utf8Valid(const uint8_t* text, uint32_t length);

// UTF-8 encoding of a code point into out (1 to 4 bytes); 0 for surrogates and values above
// U+10FFFF.
uint32_t utf8Encode(uint32_t codePoint, uint8_t* out);
// The code point of the valid UTF-8 character at text[0..length); its length in *taken. -1 when
// the bytes there begin no valid character (overlong forms and surrogates included).
int32_t utf8Decode(const uint8_t* text, uint32_t length, uint32_t* taken);
