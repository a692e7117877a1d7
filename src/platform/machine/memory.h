// The virtual PC-98's memory map, addressed as on the machine: 20-bit linear addresses
// (segment x 16 + offset). Plain RAM everywhere (the interrupt vector table, the BIOS data area,
// the resident drivers' headers), except where a device's memory window is mapped in (map.cpp):
// an access there goes to the device.
#pragma once

#include <cstdint>

constexpr uint32_t linearAddress(uint16_t segment, uint16_t offset) {
    return (static_cast<uint32_t>(segment) << 4) + offset;
}

uint8_t memReadByte(uint32_t linear);
void memWriteByte(uint32_t linear, uint8_t value);
uint16_t memReadWord(uint32_t linear);  // little-endian, as the CPU reads it
void memWriteWord(uint32_t linear, uint16_t value);
// As length memWriteByte calls at linear, linear + 1, ...: a device window that takes runs of
// bytes gets each run inside it in one piece.
void memWriteBlock(uint32_t linear, const uint8_t* bytes, uint32_t length);

// Clears the whole RAM back to its power-on contents (all zero). The windows are the devices'.
void memReset();
