// The GA-1024 accelerator board and its resident driver.
//
// - The driver is a DOS device named "$GA-1024": its header sits at 0E80:0000 in conventional
//   memory, the name at offset 0Ah, and interrupt vector C0h points at it. The board's ROM shows
//   its identification text ".O DATA DEVICE I" at D000:0000-000F. Without a board both are
//   absent (zero bytes), and the kit's board start fails.
// - Screen memory: 1024 x 768 pixels of up to 16 bits (1.5 MB). Mode 2 reads it as one byte per
//   pixel (line y at byte y x 1024), mode 15 as one little-endian RGB565 word per pixel (line y at
//   byte y x 2048); the visible screen is the top-left 640 x 480. Start-up content: a fixed
//   pattern, nothing is cleared by a mode change.
// - Palette: 256 entries of red, green, blue, 8 bits each; used in mode 2 only. All black at
//   power-on.
// - The driver's display mode (0 at power-on: the board is idle), the display control register
//   (00h at power-on; bit 7: the board's picture is shown, else the board's output is black) and
//   the driver's function 0Ah setting (0 at power-on: the PC-98's own video reaches the monitor;
//   1: the board's output does). A board start sets the mode, bit 7 of the control register and
//   function 0Ah; a board end puts back what the first start found.
// - The board routines keep the drawing engine's command list at E000:0000-09FF: every board
//   start overwrites those 2,560 bytes (boardWorkPattern).
#pragma once

#include <cstdint>

constexpr int16_t kBoardWidth = 1024;
constexpr int16_t kBoardHeight = 768;
constexpr uint16_t kBoardDriverSegment = 0x0E80;
constexpr uint8_t kBoardDriverVector = 0xC0;
constexpr uint16_t kBoardRomSegment = 0xD000;
constexpr uint32_t kBoardWorkArea = 0xE0000;
constexpr uint16_t kBoardWorkSize = 2560;

struct BoardRgb {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
};

// What a board start found, for board end to put back.
struct BoardSaved {
    bool valid;
    int16_t mode;
    uint8_t controlBit7;
    uint8_t output;
    BoardRgb palette[16];
};

// Installs the board and its driver (header, vector, ROM text) or leaves them out.
void boardReset(bool installed);

bool boardInstalled();

// The ROM window's handlers (D000:0000-00FF).
uint8_t boardRomRead(uint8_t tag, uint32_t offset);
void boardRomWrite(uint8_t tag, uint32_t offset, uint8_t value);

// The device's state, as the kit's board routines drive it.
int16_t boardMode();
void boardSetMode(int16_t mode);
uint8_t boardControl();
void boardSetControl(uint8_t value);
uint8_t boardOutput();
void boardSetOutput(uint8_t value);
BoardRgb boardPalette(uint8_t entry);
void boardSetPalette(uint8_t entry, BoardRgb colour);
BoardSaved& boardSaved();

// Pixels of the current mode's layout; x and y must lie in the drawing area.
uint16_t boardPixel(int16_t x, int16_t y);
void boardSetPixel(int16_t x, int16_t y, uint16_t value);

// Byte n of the command list a board start leaves at E000:0000.
uint8_t boardWorkPattern(uint16_t n);
