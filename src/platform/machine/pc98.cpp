// The program's view of the PC-98 hardware, over the machine's map and BIOS.
#include "platform/pc98.h"

#include "platform/machine/bios.h"
#include "platform/machine/map.h"
#include "platform/machine/memory.h"

uint8_t pc98In(uint16_t port) {
    return mapPortIn(port);
}

void pc98Out(uint16_t port, uint8_t value) {
    mapPortOut(port, value);
}

uint8_t pc98PeekByte(uint16_t segment, uint16_t offset) {
    return memReadByte(linearAddress(segment, offset));
}

uint16_t pc98PeekWord(uint16_t segment, uint16_t offset) {
    // The high byte of a word at offset FFFFh comes from offset 0 of the same segment. memReadWord
    // would take it from the next linear address instead.
    return static_cast<uint16_t>(pc98PeekByte(segment, offset) |
                                 (pc98PeekByte(segment, static_cast<uint16_t>(offset + 1)) << 8));
}

void pc98PokeByte(uint16_t segment, uint16_t offset, uint8_t value) {
    memWriteByte(linearAddress(segment, offset), value);
}

void pc98PokeWord(uint16_t segment, uint16_t offset, uint16_t value) {
    // The low byte goes first, an order that a device window sees as two writes.
    pc98PokeByte(segment, offset, static_cast<uint8_t>(value));
    pc98PokeByte(segment, static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8));
}

void pc98CopyToMemory(uint16_t segment, uint16_t offset, const void* source, uint16_t length) {
    const uint8_t* bytes = static_cast<const uint8_t*>(source);
    // The offset wraps within the segment, as a string move's does.
    uint32_t first = 0x10000u - offset;
    // Offset FFF0h with length 20h gives first = 10h; the other 10h bytes go to offset 0 of the
    // segment.
    first = first < length ? first : length;
    memWriteBlock(linearAddress(segment, offset), bytes, first);
    // Without a wrap the length here is 0 and nothing is written.
    memWriteBlock(linearAddress(segment, 0), bytes + first, length - first);
}

void pc98CopyFromMemory(void* destination, uint16_t segment, uint16_t offset, uint16_t length) {
    uint8_t* bytes = static_cast<uint8_t*>(destination);
    for (uint16_t i = 0; i < length; ++i) {
        // Each byte is a separate read, so one inside a device window goes through its read
        // handler.
        bytes[i] = pc98PeekByte(segment, static_cast<uint16_t>(offset + i));
    }
}

void pc98Int18(Pc98Registers* registers) {
    biosInt18(registers);
}
