// The look at the keyboard after each picture and each BMP file.
#pragma once

#include <cstdint>

constexpr int16_t kKeyEsc = 27;

// The next key in the keyboard buffer (0 to 255), removed from it, or -1 when none is waiting.
// Never waits, never echoes.
int16_t pollKey();

// ESC ends the run. With keyWait off: 0 at once. Otherwise drains the buffer, beeps (if beep is
// on), waits for a key, and returns 1 for a save request (S, s, or code 1) or the key's code.
int16_t waitForKey();
