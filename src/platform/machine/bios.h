// The display BIOS, interrupt 18h (display functions only):
//   0Ch / 0Dh  text screen shown / hidden
//   40h / 41h  graphics shown / hidden
//   30h        set the extended display mode from AL and BH; 31h returns it in AL and BH.
//              Both only while bit 6 of 0000:045Ch is set, otherwise nothing happens.
// AL bits 3-2: horizontal sync (10b 24.83 kHz, 11b 31.47 kHz), bit 0 interlace. BH bits 5-4:
// graphics lines (00b 640 x 200 upper, 01b 640 x 200 lower, 10b 640 x 400, 11b 640 x 480), bits
// 1-0: text rows (00b 20, 01b 25, 10b 30).
// Setting 640 x 480 at 31 kHz also switches the 256-colour mode on and hides the text screen;
// setting any other mode leaves the 256-colour mode as it is and shows the text screen again (the
// BIOS starts the text display afresh), which is why the kit hides it again when its note says so.
// At power-on the text screen is shown and the graphics are hidden.
#pragma once

#include <cstdint>

#include "platform/pc98.h"

struct BiosStart {
    bool pc98;          // a PC-98 BIOS answers interrupt 18h at all
    bool extendedMode;  // bit 6 of 0000:045Ch: 30h and 31h are there
    uint8_t modeAl;     // the extended display mode at power-on
    uint8_t modeBh;
};

// Also writes the BIOS data byte 0000:045Ch.
void biosReset(BiosStart start);

// Interrupt 18h as the program issues it: traced, then carried out.
void biosInt18(Pc98Registers* registers);

bool biosTextShown();
bool biosGraphicsShown();
uint8_t biosModeAl();
uint8_t biosModeBh();

// Graphics lines of the extended display mode: 200, 400 or 480.
uint16_t biosGraphicsLines();

constexpr uint32_t kBiosFlags045C = 0x045C;
constexpr uint8_t kBiosExtendedModeBit = 0x40;
