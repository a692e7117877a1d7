// The parts of the screen start and shutdown that only the display itself uses.
#pragma once

#include <cstdint>

// The port 6Ah command sequences that switch the 256-colour packed-pixel mode on and off.
void packedModeOn();
void packedModeOff();

// Scales every palette entry's intensities to percent (rounded toward zero).
void scalePalette(int16_t percent);

void displaySelectReset();
