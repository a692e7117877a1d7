/*
 * Keeps a command latch and a parameter count shared by the two ports, so a byte on the parameter
 * port is judged by the command before it. The words-per-line value is the only result that
 * outlasts a command.
 */
#include "platform/machine/gdc.h"

#include "platform/machine/trace.h"

namespace {

constexpr uint8_t kPortParameter = 0xA0;
constexpr uint8_t kCommandPitch = 0x47;
constexpr uint8_t kStatusFifoEmpty = 0x04;

struct GdcState {
    uint8_t command;     // last command byte; its parameters follow on A0h
    uint8_t parameters;  // parameter bytes taken since the command
    uint8_t pitch;       // words per line
};
constexpr GdcState kGdcStart = {0, 0, 40};
GdcState gdc = kGdcStart;

}  // namespace

void gdcReset() {
    gdc = kGdcStart;
}

uint8_t gdcIn(uint16_t port) {
    return port == kPortParameter ? kStatusFifoEmpty : 0x00;
}

void gdcOut(uint16_t port, uint8_t value) {
    if (port != kPortParameter) {
        gdc.command = value;
        gdc.parameters = 0;
        if (value != kCommandPitch) {
            traceEvent("ignored A2 %02X", value);
        }
        return;
    }
    // The count tells the pitch byte from later ones: 47h, 50h, 28h leaves 80, because the count
    // is already 1 when 28h arrives.
    if (gdc.command == kCommandPitch && gdc.parameters == 0) {
        gdc.pitch = value;
    }
    ++gdc.parameters;
}

uint8_t gdcPitch() {
    return gdc.pitch;
}

void gdcSetPitch(uint8_t words) {
    gdc.pitch = words;
}
