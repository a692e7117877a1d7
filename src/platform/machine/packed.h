// The PC-9821's 256-colour screen memory: 512 KB, one byte per pixel, 640 pixels a line, in 16
// banks of 32,768 bytes. While the 256-colour mode is on, the window A800:0000-7FFF shows the bank
// that the word at E000:0004 selects, and B000:0000-7FFF the bank of the word at E000:0006 (low 4
// bits; the registers read back as written). The rest of E000:0000-7FFF reads 00h and ignores
// writes in that mode.
//
// Start-up content: all zero, as the BIOS leaves the graphics memory after a boot.
#pragma once

#include <cstdint>

constexpr uint32_t kPackedBankSize = 32768;
constexpr uint16_t kPackedBanks = 16;
constexpr uint32_t kPackedSize = kPackedBankSize * kPackedBanks;

void packedReset();

// Window handlers; the tag is the bank register's number (0: E000:0004, 1: E000:0006).
uint8_t packedWindowRead(uint8_t tag, uint32_t offset);
void packedWindowWrite(uint8_t tag, uint32_t offset, uint8_t value);
// A run of bytes inside one window: it lies in the one bank the window shows.
void packedWindowWriteBlock(uint8_t tag, uint32_t offset, const uint8_t* bytes, uint32_t length);
// E000:0000-7FFF in the 256-colour mode.
uint8_t bankRegisterRead(uint8_t tag, uint32_t offset);
void bankRegisterWrite(uint8_t tag, uint32_t offset, uint8_t value);

// The screen memory byte at a linear offset (below kPackedSize).
uint8_t packedByte(uint32_t offset);
uint16_t packedBankRegister(uint8_t which);
