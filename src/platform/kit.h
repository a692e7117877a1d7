// The kit's operations that the program calls (machine detection, text extension, display BIOS
// wrappers, planes clear, key poll, random numbers, the accelerator-board routines).
#pragma once

#include <cstdint>

// Bits of the machine state word.
enum : uint16_t {
    kMachinePc98 = 0x20,          // an NEC PC-98 series machine (or a compatible the kit knows)
    kMachineExtendedMode = 0x04,  // bit 6 of 0000:045Ch: the extended display mode functions exist
};

// Machine detection: fills and returns the machine state word.
uint16_t kitMachineDetect();

// A resident 30-line text extension's begin and end hooks: 0 when one took the call, -1 when
// none is resident.
int16_t kitTextExtensionBegin();
int16_t kitTextExtensionEnd();

// Interrupt 18h function 31h: BH in the high byte, AL in the low byte; 0 when bit 6 of 0000:045Ch
// is clear.
uint16_t kitExtendedModeQuery();

// Interrupt 18h function 30h with AL (low byte) and BH (high byte) of mode; nothing when bit 6 of
// 0000:045Ch is clear. A text screen that the kit noted as hidden stays hidden.
void kitExtendedModeSet(uint16_t mode);

// Interrupt 18h functions 0Dh and 0Ch; the kit notes whether the text screen is shown (at start:
// shown).
void kitTextDisplayOff();
void kitTextDisplayOn();

// Interrupt 18h function 40h.
void kitGraphicsDisplayOn();

// Clears the whole 640 x 400 16-colour graphics screen to colour 0 (all four planes).
void kitGraphicsPlanesClear();

// The next key in the keyboard buffer (0 to 255), removed from it, or -1 when none is waiting.
int16_t kitKeyPoll();

// The random-number routine: s = s x 22695477 + 1 (mod 2^32) from s = 1 at start; returns
// (s >> 16) & 7FFFh. First words: 346, 130, 10982, 1090, 11656, 7117.
uint16_t kitRandom();

// The accelerator-board routines. Coordinates: column x, line y; the drawing area is columns 0 to
// 1023 and lines 0 to 767, and the visible screen its top-left 640 x 480.

// Starts the board in mode 2 (one byte per pixel, 256-entry palette) or 15 (RGB565 words, no
// palette). -1 when no board can be started, else 0. Mode 2 brings the default palette: entry 0
// black, 1 to 16 the kit's 16 colours, 255 white. The screen memory is not cleared.
int16_t kitBoardStart(int16_t mode);

// Puts the board back as its first start found it: the driver's display mode, bit 7 of the
// display control register and the driver's function 0Ah setting. With keepPalette 1 the first 16
// palette entries are not restored.
void kitBoardEnd(int16_t keepPalette);

// Fills the drawing area with pixel value 0.
void kitBoardClear();

// Fills the rectangle between two corners (inclusive, in either order) with the pixel value.
void kitBoardBoxFill(int16_t left, int16_t top, int16_t right, int16_t bottom, int16_t colour);

// Fills the rectangle (corners inclusive) row by row from pixels: one byte per pixel in mode 2,
// one 16-bit word in mode 15, each row right - left + 1 pixels. Operation 1 copies; the parts
// outside the drawing area are cut off.
void kitBoardImageWrite(int16_t left, int16_t top, int16_t right, int16_t bottom, int16_t operation,
                        const void* pixels);

// Mode 2: entry receives the intensities of rgb (red, green, blue). Mode 15: nothing.
void kitBoardPaletteEntry(const uint8_t* rgb, int16_t entry);

// Writes C0h (flag not zero) or 40h (flag zero) to the display control register.
void kitBoardDisplayControl(int16_t flag);
