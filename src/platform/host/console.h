// Console output: the Shift_JIS text the program writes, as a terminal should show it.
#pragma once

#include <cstdint>

#include "platform/names/escape.h"

// Turns the program's Shift_JIS text into UTF-8 for a terminal, piece by piece: a character
// begun at the end of one piece waits for the next. Escapes of the name rule give back the host's
// own characters, and a byte escape its raw byte, so a name shows as the directory holds it. Each
// "\n" becomes CR LF. A byte that starts no character, a lead byte without a valid second byte,
// and a pair that maps to nothing come out as U+FFFD.
struct SjisTranscoder {
    uint8_t pending[kProgramCharMax - 1] = {};  // the begun character's bytes
    uint8_t pendingLength = 0;
};

// Room that out must have for a piece of length bytes.
constexpr uint32_t transcodeRoom(uint32_t length) {
    return 3 * (length + kProgramCharMax);
}

// Transcodes text[0..length) into out; returns the bytes written.
uint32_t hostTranscodeSjis(SjisTranscoder* state, const char* text, uint32_t length, char* out);

// Ends the text: a waiting lead byte comes out as U+FFFD. Returns the bytes written (0 or 3).
uint32_t hostTranscodeEnd(SjisTranscoder* state, char* out);
