// Key input from a terminal: the bytes a terminal sends, turned into the program's key codes.
#pragma once

#include <cstdint>

// Splits terminal input into keys. ESC alone is 27. The escape sequences of cursor, editing and
// function keys (ESC [ params final, ESC [ [ final as on the Linux console, ESC O params final)
// are each delivered as the single key 0, so no such key can be taken for ESC. ESC followed by any
// other byte is the key 27 and then that byte. A sequence cut short by a byte that cannot continue
// it is dropped and the byte starts afresh.
struct KeyDecoder {
    uint8_t state = 0;  // where the decoder stands in a sequence; 0 = between keys
};

// Feeds one byte; writes the keys it completes into keys (at most 2) and returns their number.
uint32_t hostKeyFeed(KeyDecoder* decoder, uint8_t byte, int16_t keys[2]);

// Whether the decoder stands inside a sequence (after ESC, or inside ESC [ ...).
bool hostKeyPending(const KeyDecoder* decoder);

// No further byte came in time: a lone ESC is the key 27 (returned); the rest of a cut-short
// sequence is dropped. Returns -1 when no key results.
int16_t hostKeyTimeout(KeyDecoder* decoder);
