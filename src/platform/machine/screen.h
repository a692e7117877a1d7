// What a person sees on the monitor: 640 x 480 pixels.
//
// - The board, when one is fitted and its driver's function 0Ah gives it the monitor: its
//   picture in its current mode while bit 7 of its display control register is set (mode 2:
//   palette indices through the board's palette; mode 15: RGB565 expanded to 8 bits per channel
//   by repeating the top bits), black otherwise.
// - Else the PC-98's own graphics, black while they are hidden (interrupt 18h 41h, the state at
//   power-on). In the 256-colour mode: the packed-pixel memory through the 256-entry palette,
//   480 lines when the extended display mode has 640 x 480 and the 256 KB boundary is set, else
//   400 lines (the rest black). Otherwise the 16-colour planes through the 16-colour palette,
//   400 lines.
// The text screen is not drawn.
#pragma once

#include <cstdint>

#include "platform/pc98.h"

constexpr uint16_t kScreenHeight = 480;

enum class ScreenSource : uint8_t {
    Black,         // nothing shown
    Planes16,      // the 16-colour planes
    Packed256,     // the packed-pixel memory, palette indices
    BoardIndexed,  // the board in mode 2, palette indices
    BoardRgb565,   // the board in mode 15
};

ScreenSource screenSource();

// True unless the monitor is black for want of a picture (ScreenSource::Black).
bool screenShown();

// The screen as 640 x 480 pixels of red, green, blue, top line first.
void screenRgb(uint8_t* rgb);

// Where the screen holds palette indices (Packed256, BoardIndexed): its 640 x 480 index bytes
// (0 for lines not shown), and true. Otherwise false, and nothing is written.
bool screenIndices(uint8_t* indices);
