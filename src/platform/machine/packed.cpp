/*
 * Keeps the 256-colour screen memory and the two bank registers that choose which 32 KB of it a
 * window reaches. The window handlers turn tag and offset into an index through screenOffset,
 * while packedByte ignores the banks. Each write to the memory sets written, which packedReset
 * relies on to know whether to clear.
 */
#include "platform/machine/packed.h"

#include <cstring>

namespace {

struct PackedState {
    uint16_t bank[2];  // E000:0004 and E000:0006 as written
    uint8_t memory[kPackedSize];
    bool written;  // any byte may be non-zero: a reset must clear memory
};
PackedState packed;

uint32_t screenOffset(uint8_t which, uint32_t offset) {
    // A register of 0012h selects bank 2, so offset 10h is index 65,552.
    return (packed.bank[which] & 0x0F) * kPackedBankSize + (offset & (kPackedBankSize - 1));
}

}  // namespace

void packedReset() {
    packed.bank[0] = 0;
    packed.bank[1] = 0;
    if (packed.written) {
        std::memset(packed.memory, 0, sizeof packed.memory);
        packed.written = false;
    }
}

uint8_t packedWindowRead(uint8_t tag, uint32_t offset) {
    return packed.memory[screenOffset(tag, offset)];
}

void packedWindowWrite(uint8_t tag, uint32_t offset, uint8_t value) {
    packed.memory[screenOffset(tag, offset)] = value;
    packed.written = true;
}

void packedWindowWriteBlock(uint8_t tag, uint32_t offset, const uint8_t* bytes, uint32_t length) {
    // Only the start is masked to the bank, so offset + length must not pass 32,768.
    std::memcpy(packed.memory + screenOffset(tag, offset), bytes, length);
    packed.written = true;
}

uint8_t bankRegisterRead(uint8_t, uint32_t offset) {
    if (offset >= 4 && offset < 8) {
        uint16_t word = packed.bank[(offset - 4) / 2];
        return static_cast<uint8_t>(offset & 1 ? word >> 8 : word);
    }
    return 0x00;
}

void bankRegisterWrite(uint8_t, uint32_t offset, uint8_t value) {
    if (offset >= 4 && offset < 8) {
        uint16_t& word = packed.bank[(offset - 4) / 2];
        // Odd offsets hold the high byte, which reads back but has no effect on the bank.
        word = offset & 1 ? static_cast<uint16_t>((word & 0x00FF) | (value << 8))
                          : static_cast<uint16_t>((word & 0xFF00) | value);
    }
}

uint8_t packedByte(uint32_t offset) {
    return packed.memory[offset % kPackedSize];
}

uint16_t packedBankRegister(uint8_t which) {
    return packed.bank[which & 1];
}
