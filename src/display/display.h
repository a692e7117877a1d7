// The display: the choice of screen, its start and shutdown, and the drawing operations the DG2
// flows call. Pictures are centred on the point (320, 224).
#pragma once

#include <cstdint>

#include "run/state.h"

// Chooses the screen by what the machine is and starts it.
DisplayMode displayStart();

// Puts the machine's display back as it was found; does nothing unless a screen was started.
void displayShutdown();

// The palette of the last palettized picture: 256 entries of blue, green, red, 0 (the form of a
// BMP palette). The DG2 reader fills it and has it shown; the BMP writer writes it.
constexpr uint32_t kPaletteEntries = 256;
extern uint8_t PaletteBuffer[kPaletteEntries * 4];

// Shows PaletteBuffer on the active screen.
void loadPalette();

// Fills a screen rectangle with a palette index.
void fillRect(int16_t x, int16_t y, int16_t width, int16_t height, uint8_t colour);

// Announces the next picture's size: clears what the previous picture leaves uncovered.
void preparePictureArea(uint16_t width, uint16_t height);

// Draw rows rows of palette indices (1 byte per pixel) or true-colour pixels (blue, green, red),
// the first at row y of a picture width x pictureHeight, centred on the screen.
void drawIndexedRows(uint16_t x, uint16_t y, uint16_t width, uint16_t rows, const uint8_t* pixels,
                     uint16_t pictureHeight);
void drawTrueColourRows(uint16_t x, uint16_t y, uint16_t width, uint16_t rows,
                        const uint8_t* pixels, uint16_t pictureHeight);

// The board's display control, set before each picture; nothing on the other screens.
void boardDisplayControl(int16_t flag);

// 8 while the screen is set up for palette indices, 24 while it is set up for true colour.
int16_t paletteDepth();

void displayReset();
