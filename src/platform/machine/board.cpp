/*
 * Holds the accelerator board's registers, palette and screen memory, and plants the driver's name
 * and vector in conventional memory. The pixel accessors compute their offsets from the current
 * mode, so a mode change moves no bytes but makes the same memory read as different pixels.
 * boardReset puts all of this back to its start, including what a board start had saved.
 */
#include "platform/machine/board.h"

#include <cstring>

#include "platform/machine/memory.h"

namespace {

constexpr char kDriverName[] = "$GA-1024";
constexpr char kRomText[] = ".O DATA DEVICE I";
constexpr uint32_t kMemorySize = static_cast<uint32_t>(kBoardWidth) * kBoardHeight * 2;

struct BoardState {
    bool installed;
    int16_t mode;
    uint8_t control;
    uint8_t output;
    BoardRgb palette[256];
    BoardSaved saved;
};
constexpr BoardState kBoardStart = {};
BoardState board = kBoardStart;
uint8_t boardMemory[kMemorySize];  // the board's screen memory, beside its state

// Pixel (3, 2) has index 2 x 1024 + 3 = 2051, which is byte 2051, or byte 4102 in mode 15. Every
// mode other than 15 counts one byte per pixel.
uint32_t pixelOffset(int16_t x, int16_t y) {
    uint32_t index = static_cast<uint32_t>(y) * kBoardWidth + static_cast<uint32_t>(x);
    return board.mode == 15 ? index * 2 : index;
}

}  // namespace

// The product may pass 255 and only the low byte is kept: n = 100 gives 12Ch, XOR A5h is 189h, so
// 89h.
uint8_t boardWorkPattern(uint16_t n) {
    return static_cast<uint8_t>(0xA5 ^ (n * 3));
}

void boardReset(bool installed) {
    board = kBoardStart;
    board.installed = installed;
    // A machine without the board never shows this memory: a conversion run does not pay 1.5 MB
    // of writes for it at start-up.
    for (uint32_t i = 0; installed && i < kMemorySize; ++i) {
        // The value changes every 32 bytes: bytes 64 to 95 hold 2 x 7 = 14.
        boardMemory[i] = static_cast<uint8_t>((i >> 5) * 7);
    }
    uint32_t header = linearAddress(kBoardDriverSegment, 0);
    for (uint16_t i = 0; i < 8; ++i) {
        memWriteByte(header + 0x0A + i, installed ? static_cast<uint8_t>(kDriverName[i]) : 0);
    }
    // A vector is an offset word followed by a segment word; without a board both are 0.
    memWriteWord(kBoardDriverVector * 4, 0);
    memWriteWord(kBoardDriverVector * 4 + 2, installed ? kBoardDriverSegment : 0);
}

bool boardInstalled() {
    return board.installed;
}

uint8_t boardRomRead(uint8_t, uint32_t offset) {
    // The text is exactly 16 characters long, so its terminating zero is never served.
    return offset < 16 ? static_cast<uint8_t>(kRomText[offset]) : 0xFF;
}

void boardRomWrite(uint8_t, uint32_t, uint8_t) {}

int16_t boardMode() {
    return board.mode;
}

void boardSetMode(int16_t mode) {
    board.mode = mode;
}

uint8_t boardControl() {
    return board.control;
}

void boardSetControl(uint8_t value) {
    board.control = value;
}

uint8_t boardOutput() {
    return board.output;
}

void boardSetOutput(uint8_t value) {
    board.output = value;
}

BoardRgb boardPalette(uint8_t entry) {
    return board.palette[entry];
}

void boardSetPalette(uint8_t entry, BoardRgb colour) {
    board.palette[entry] = colour;
}

BoardSaved& boardSaved() {
    return board.saved;
}

uint16_t boardPixel(int16_t x, int16_t y) {
    uint32_t offset = pixelOffset(x, y);
    if (board.mode == 15) {
        return static_cast<uint16_t>(boardMemory[offset] | (boardMemory[offset + 1] << 8));
    }
    return boardMemory[offset];
}

void boardSetPixel(int16_t x, int16_t y, uint16_t value) {
    uint32_t offset = pixelOffset(x, y);
    // The low byte goes first, matching boardPixel; outside mode 15 the high byte of value is
    // dropped.
    boardMemory[offset] = static_cast<uint8_t>(value);
    if (board.mode == 15) {
        boardMemory[offset + 1] = static_cast<uint8_t>(value >> 8);
    }
}
