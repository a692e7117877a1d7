// The machine's address decoding: every I/O port and every memory window of the virtual PC-98 in
// declarative tables, each with its read and write handler. Which windows are in force depends on
// the machine and on the graphics mode; mapRemap() picks them again after every change.
#pragma once

#include <cstdint>

// A range of linear addresses decoded by a device instead of RAM. The handlers get the offset
// from the window's first byte and the window's tag (which plane, which bank register, ...).
// writeBlock, where a device has it, takes a run of bytes that lies inside the window, with the
// effect of that many byte writes one after another; nullptr means byte by byte.
struct MemoryWindow {
    uint32_t first;
    uint32_t last;
    uint8_t tag;
    uint8_t (*read)(uint8_t tag, uint32_t offset);
    void (*write)(uint8_t tag, uint32_t offset, uint8_t value);
    void (*writeBlock)(uint8_t tag, uint32_t offset, const uint8_t* bytes, uint32_t length);
};

// The window that decodes linear, or nullptr for plain RAM.
const MemoryWindow* mapWindowAt(uint32_t linear);

// Chooses the windows in force from the machine's kind and the graphics mode register.
void mapRemap();

// A byte port access as the program makes it: traced, and sent to the device that decodes the
// port. A port that no device of this machine decodes reads FFh and ignores writes.
uint8_t mapPortIn(uint16_t port);
void mapPortOut(uint16_t port, uint8_t value);

void mapReset();
