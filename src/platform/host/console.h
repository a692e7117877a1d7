// Console output: the Shift_JIS text the program writes, as a terminal should show it.
#pragma once

#include <cstdint>

// Turns Shift_JIS text into UTF-8 for a terminal, piece by piece: a lead byte at the end of one
// piece waits for the next. Each "\n" becomes CR LF. A byte that starts no character, a lead byte
// without a valid second byte, and a pair that code page 932 does not map come out as U+FFFD.
struct SjisTranscoder {
    uint8_t pendingLead = 0;  // a lead byte waiting for its second byte; 0 = none
};

// Room that out must have for a piece of length bytes.
constexpr uint32_t transcodeRoom(uint32_t length) {
    return 3 * length + 3;
}

// Transcodes text[0..length) into out; returns the bytes written.
uint32_t hostTranscodeSjis(SjisTranscoder* state, const char* text, uint32_t length, char* out);

// Ends the text: a waiting lead byte comes out as U+FFFD. Returns the bytes written (0 or 3).
uint32_t hostTranscodeEnd(SjisTranscoder* state, char* out);
