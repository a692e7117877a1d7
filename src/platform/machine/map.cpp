/*
 * Routes port and memory accesses to the devices. Ports go through a fixed table that is checked
 * against the machine's kind at each access; memory goes through a window list that mapRemap()
 * builds. The lookup reads only that list, so a change of the 256-colour mode or the board takes
 * effect on memory only after another mapRemap().
 */
#include "platform/machine/map.h"

#include "platform/machine/board.h"
#include "platform/machine/gdc.h"
#include "platform/machine/graphics_mode.h"
#include "platform/machine/machine.h"
#include "platform/machine/packed.h"
#include "platform/machine/palette.h"
#include "platform/machine/planes.h"
#include "platform/machine/trace.h"

namespace {

// Which machines decode a port.
enum class Fitted : uint8_t { AnyPc98, Pc9821 };

// The handlers are given the port number, so one pair can serve several rows, as gdcIn and gdcOut
// do for A0h and A2h.
struct PortDevice {
    uint16_t port;
    Fitted fitted;
    uint8_t (*in)(uint16_t port);
    void (*out)(uint16_t port, uint8_t value);
};

constexpr PortDevice kPorts[] = {
    {0x6A, Fitted::AnyPc98, graphicsModeIn, graphicsModeOut},
    {0x9A0, Fitted::Pc9821, modeStatusIn, modeStatusOut},
    {0xA0, Fitted::AnyPc98, gdcIn, gdcOut},
    {0xA2, Fitted::AnyPc98, gdcIn, gdcOut},
    {0xA8, Fitted::AnyPc98, paletteIn, paletteOut},
    {0xAA, Fitted::AnyPc98, paletteIn, paletteOut},
    {0xAC, Fitted::AnyPc98, paletteIn, paletteOut},
    {0xAE, Fitted::AnyPc98, paletteIn, paletteOut},
};

// The PC-98's graphics memory while the 256-colour mode is off: the four planes.
constexpr MemoryWindow kPlaneWindows[] = {
    {0xA8000, 0xAFFFF, 0, planeRead, planeWrite, nullptr},
    {0xB0000, 0xB7FFF, 1, planeRead, planeWrite, nullptr},
    {0xB8000, 0xBFFFF, 2, planeRead, planeWrite, nullptr},
    {0xE0000, 0xE7FFF, 3, planeRead, planeWrite, nullptr},
};

// In the 256-colour mode: two banked windows onto the packed-pixel memory and the bank registers.
constexpr MemoryWindow kPackedWindows[] = {
    {0xA8000, 0xAFFFF, 0, packedWindowRead, packedWindowWrite, packedWindowWriteBlock},
    {0xB0000, 0xB7FFF, 1, packedWindowRead, packedWindowWrite, packedWindowWriteBlock},
    {0xE0000, 0xE7FFF, 0, bankRegisterRead, bankRegisterWrite, nullptr},
};

constexpr MemoryWindow kBoardWindows[] = {
    {0xD0000, 0xD00FF, 0, boardRomRead, boardRomWrite, nullptr},
};

// Must cover the longest list mapRemap() can build, since add() relies on it: four planes and the
// board's window make five.
constexpr uint8_t kMaxWindows = 8;

struct MapState {
    const MemoryWindow* windows[kMaxWindows];
    uint8_t count;
    uint32_t lowest;  // below it every address is RAM
};
// With no windows the limit is 1 MB, so lower addresses are all plain RAM.
constexpr MapState kMapStart = {{}, 0, 0x100000};
MapState map = kMapStart;

template <uint8_t N>
void add(const MemoryWindow (&windows)[N]) {
    // Appends to the list and lowers the limit as needed: the planes and the board together leave
    // it at A8000h.
    for (const MemoryWindow& window : windows) {
        map.windows[map.count++] = &window;
        if (window.first < map.lowest) {
            map.lowest = window.first;
        }
    }
}

bool fitted(Fitted what) {
    MachineKind kind = machineProfile().kind;
    return what == Fitted::Pc9821 ? kind == MachineKind::Pc9821 : kind != MachineKind::Other;
}

const PortDevice* deviceAt(uint16_t port) {
    for (const PortDevice& device : kPorts) {
        // A port that this kind of machine lacks is treated like an unknown one: 9A0h on a Pc98
        // finds nothing.
        if (device.port == port && fitted(device.fitted)) {
            return &device;
        }
    }
    return nullptr;
}

}  // namespace

void mapRemap() {
    // Starts from an empty list; otherwise the windows of the former mode would stay in front and
    // still be found first.
    map = kMapStart;
    if (machineProfile().kind != MachineKind::Other) {
        if (graphicsPacked256()) {
            add(kPackedWindows);
        } else {
            add(kPlaneWindows);
        }
    }
    if (boardInstalled()) {
        add(kBoardWindows);
    }
}

const MemoryWindow* mapWindowAt(uint32_t linear) {
    // A quick way out for ordinary RAM: with the planes mapped, an address below A8000h skips the
    // search.
    if (linear < map.lowest) {
        return nullptr;
    }
    for (uint8_t i = 0; i < map.count; ++i) {
        // Both ends belong to the window, so AFFFFh is still plane 0 and B0000h is plane 1.
        if (linear >= map.windows[i]->first && linear <= map.windows[i]->last) {
            return map.windows[i];
        }
    }
    return nullptr;
}

uint8_t mapPortIn(uint16_t port) {
    const PortDevice* device = deviceAt(port);
    uint8_t value = device != nullptr ? device->in(port) : 0xFF;
    traceEvent("in %X %02X", port, value);
    if (device == nullptr) {
        traceEvent("ignored port %X", port);
    }
    return value;
}

void mapPortOut(uint16_t port, uint8_t value) {
    // Traced before the device acts, so that lines the device writes itself follow this one.
    traceEvent("out %X %02X", port, value);
    const PortDevice* device = deviceAt(port);
    if (device == nullptr) {
        traceEvent("ignored port %X", port);
        return;
    }
    device->out(port, value);
}

// Drops all windows. machineStart() does this before memReset(), so no window of an earlier
// machine is in force while memory is reset.
void mapReset() {
    map = kMapStart;
}
