// Port 6Ah, the graphics mode register (one-byte commands), and port 9A0h, the mode status.
//
// Commands of 6Ah:
//   00h / 01h  16-colour analog mode off / on
//   06h / 07h  forbid / allow mode changes (a protect flip-flop, "the gate")
//   20h / 21h  256-colour packed-pixel mode off / on; only while the gate is open (07h)
//   68h / 69h  128 KB / 256 KB screen memory boundary; 69h is needed for 640 x 480 packed pixels
// 20h, 21h, 68h, 69h and port 9A0h exist only on a PC-9821. Port 9A0h takes a selector; bit 0 of
// the byte read back is the selected item's state (selector 0Ah: the 256-colour mode is on),
// bit 1 the display controller's 5 MHz clock flag (always 0 here).
#pragma once

#include <cstdint>

struct GraphicsModeStart {
    bool has256;    // a PC-9821's 256-colour graphics are fitted
    bool packedOn;  // left in the 256-colour mode (256 KB boundary) by an earlier program
};

void graphicsModeReset(GraphicsModeStart start);

uint8_t graphicsModeIn(uint16_t port);
void graphicsModeOut(uint16_t port, uint8_t value);
uint8_t modeStatusIn(uint16_t port);
void modeStatusOut(uint16_t port, uint8_t value);

bool graphicsAnalog();       // 16-colour analog mode
bool graphicsUnlocked();     // the gate is open
bool graphicsPacked256();    // 256-colour packed-pixel mode
bool graphicsBoundary256();  // 256 KB boundary

// The BIOS switches the 256-colour mode itself when it sets 640 x 480 at 31 kHz; the gate does not
// apply to it.
void graphicsSetPacked256(bool on);
