// The PC-98 hardware as the program reaches it directly: byte-wide I/O ports, memory at
// segment:offset, and the display BIOS (interrupt 18h).
#pragma once

#include <cstdint>

// The width of every screen the program draws on, the PC-9821's packed pixels and the board's
// visible 640 x 480 alike, and so of the longest row it shows.
constexpr uint16_t kScreenWidth = 640;

uint8_t pc98In(uint16_t port);
void pc98Out(uint16_t port, uint8_t value);

// Memory at segment:offset. Block copies run up the offsets, wrapping within the segment as a
// string move does.
uint8_t pc98PeekByte(uint16_t segment, uint16_t offset);
uint16_t pc98PeekWord(uint16_t segment, uint16_t offset);
void pc98PokeByte(uint16_t segment, uint16_t offset, uint8_t value);
void pc98PokeWord(uint16_t segment, uint16_t offset, uint16_t value);
void pc98CopyToMemory(uint16_t segment, uint16_t offset, const void* source, uint16_t length);
void pc98CopyFromMemory(void* destination, uint16_t segment, uint16_t offset, uint16_t length);

// The registers of a display BIOS call: AH is the function; functions that answer (31h) leave
// their answer in AL and BH.
struct Pc98Registers {
    uint8_t ah;
    uint8_t al;
    uint8_t bh;
    uint8_t bl;
    uint8_t ch;
    uint8_t cl;
    uint8_t dh;
    uint8_t dl;
};

void pc98Int18(Pc98Registers* registers);
