/*
 * Stores the four bit planes as separate arrays and puts a pixel's colour number together from one
 * bit of each. planeRead and planeWrite wrap plane and offset into range. planeWrite also sets
 * written, without which planesReset would leave the old picture.
 */
#include "platform/machine/planes.h"

#include <cstring>

#include "platform/machine/gdc.h"

namespace {

struct PlanesState {
    uint8_t memory[kPlanes][kPlaneSize];
    bool written;  // any byte may be non-zero: a reset must clear memory
};
PlanesState planes;

}  // namespace

void planesReset() {
    if (planes.written) {
        std::memset(planes.memory, 0, sizeof planes.memory);
        planes.written = false;
    }
}

uint8_t planeRead(uint8_t plane, uint32_t offset) {
    return planes.memory[plane % kPlanes][offset % kPlaneSize];
}

void planeWrite(uint8_t plane, uint32_t offset, uint8_t value) {
    planes.memory[plane % kPlanes][offset % kPlaneSize] = value;
    planes.written = true;
}

uint8_t planePixel(uint16_t x, uint16_t y) {
    // With gdcPitch() 40, x 10 and y 1 give offset 81 and bit mask 20h.
    uint32_t offset = (static_cast<uint32_t>(y) * gdcPitch() * 2 + x / 8) % kPlaneSize;
    uint8_t bit = static_cast<uint8_t>(0x80 >> (x % 8));
    uint8_t colour = 0;
    for (uint8_t plane = 0; plane < kPlanes; ++plane) {
        if (planes.memory[plane][offset] & bit) {
            colour |= static_cast<uint8_t>(1 << plane);
        }
    }
    return colour;
}
