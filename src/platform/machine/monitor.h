// The machine's monitor and keyboard on a host's surface: the desktop's window or the page's
// canvas. Each host paces its own frames (the desktop by the clock while the machine is busy, the
// page at the start of each wait); what both need is here: the screen as a person sees it, taken
// when it may have changed, and the surface's typed keys fed into the keyboard buffer.
#pragma once

#include <cstdint>

#include "platform/machine/screen.h"

// Forgets what was shown (machineStart does it too).
void monitorReset();

// The screen as 8-bit red, green, blue (kScreenWidth x kScreenHeight, top line first), in the
// monitor's own buffer, which stays valid until the next call.
const uint8_t* monitorScreen();

// The surface now shows what monitorScreen gave last: the machine's activity is noted.
void monitorShown();

// Whether the machine has done anything since monitorShown (or nothing was shown yet): the screen
// may have changed.
bool monitorChanged();

// The surface's keys (nextKey: the next one, or -1 when none is left) into the keyboard buffer
// while it has room; what it cannot take stays with the surface for the next poll.
void monitorTypeKeys(int (*nextKey)());
