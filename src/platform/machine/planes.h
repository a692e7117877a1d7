// The 16-colour graphics: four bit planes of 32 KB, mapped while the 256-colour mode is off at
// A800h (plane 0, blue), B000h (plane 1, red), B800h (plane 2, green) and E000h (plane 3,
// intensity). A byte holds 8 pixels, the leftmost in bit 7; a pixel's colour number is
// blue + 2 red + 4 green + 8 intensity. The screen shows 640 x 400 of them, each line
// gdcPitch() x 2 bytes on from the last.
//
// Start-up content: all zero (colour 0), as the BIOS leaves the graphics after a boot. The board
// routines use E000:0000-09FF as their work area (board.h), which is why a program that borrows
// the board saves and restores those 2,560 bytes.
#pragma once

#include <cstdint>

constexpr uint32_t kPlaneSize = 32768;
constexpr uint8_t kPlanes = 4;

void planesReset();

uint8_t planeRead(uint8_t plane, uint32_t offset);
void planeWrite(uint8_t plane, uint32_t offset, uint8_t value);

// The colour number of a pixel of the 640 x 400 screen.
uint8_t planePixel(uint16_t x, uint16_t y);
