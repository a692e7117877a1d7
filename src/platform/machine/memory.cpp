/*
 * Routes each access in the 1 MB address space to the device window that decodes it, or else to
 * the RAM array. The byte functions wrap the address and look the window up anew, so a remap
 * counts from the next access on. Words, and blocks that no window takes as a run, go through them
 * byte by byte.
 */
#include "platform/machine/memory.h"

#include <cstring>

#include "platform/machine/map.h"
#include "platform/machine/trace.h"

namespace {

// One megabyte, the real-mode address space.
constexpr uint32_t kMemorySize = 0x100000;
uint8_t memory[kMemorySize];
// Whether any byte may be non-zero: a machine started on untouched memory need not clear it, and
// a conversion run does not pay for 1 MB of writes at start-up.
bool memoryWritten = false;

}  // namespace

uint8_t memReadByte(uint32_t linear) {
    // FFFF:FFFF is linear 10FFEFh, which wraps to 0FFEFh.
    linear &= kMemorySize - 1;
    const MemoryWindow* window = mapWindowAt(linear);
    if (window != nullptr) {
        return window->read(window->tag, linear - window->first);
    }
    return memory[linear];
}

void memWriteByte(uint32_t linear, uint8_t value) {
    linear &= kMemorySize - 1;
    traceNoteActivity();
    const MemoryWindow* window = mapWindowAt(linear);
    if (window != nullptr) {
        window->write(window->tag, linear - window->first, value);
        return;
    }
    memory[linear] = value;
    memoryWritten = true;
}

uint16_t memReadWord(uint32_t linear) {
    return static_cast<uint16_t>(memReadByte(linear) | (memReadByte(linear + 1) << 8));
}

void memWriteWord(uint32_t linear, uint16_t value) {
    memWriteByte(linear, static_cast<uint8_t>(value));
    memWriteByte(linear + 1, static_cast<uint8_t>(value >> 8));
}

void memWriteBlock(uint32_t linear, const uint8_t* bytes, uint32_t length) {
    while (length > 0) {
        linear &= kMemorySize - 1;
        const MemoryWindow* window = mapWindowAt(linear);
        // memWriteByte counts its own trace activity, so this path adds none.
        if (window == nullptr || window->writeBlock == nullptr) {
            memWriteByte(linear, *bytes);
            ++linear;
            ++bytes;
            --length;
            continue;
        }
        // The run stops at the window's last byte: with last AFFFFh, linear AFFFEh and length 5 it
        // takes 2 bytes, and the next pass looks up B0000h for the other 3.
        uint32_t run = window->last - linear + 1;
        run = run < length ? run : length;
        traceNoteActivities(run);
        window->writeBlock(window->tag, linear - window->first, bytes, run);
        linear += run;
        bytes += run;
        length -= run;
    }
}

void memReset() {
    if (memoryWritten) {
        std::memset(memory, 0, sizeof memory);
        memoryWritten = false;
    }
}
