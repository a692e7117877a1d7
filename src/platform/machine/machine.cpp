/*
 * Powers the virtual PC-98 up from a profile and writes the trace's closing list of
 * expanded-memory handles. The start keeps its own copy of the profile, which machineProfile then
 * hands to the devices and the kit, and resets each device in turn.
 */
#include "platform/machine/machine.h"

#include <cstdio>
#include <cstring>

#include "platform/machine/bios.h"
#include "platform/machine/board.h"
#include "platform/machine/emm.h"
#include "platform/machine/gdc.h"
#include "platform/machine/graphics_mode.h"
#include "platform/machine/keyboard.h"
#include "platform/machine/monitor.h"
#include "platform/machine/kit_state.h"
#include "platform/machine/map.h"
#include "platform/machine/memory.h"
#include "platform/machine/packed.h"
#include "platform/machine/palette.h"
#include "platform/machine/planes.h"
#include "platform/machine/trace.h"

namespace {

MachineProfile current;

}  // namespace

void machineStart(const MachineProfile& profile) {
    current = profile;
    traceReset();
    mapReset();
    // Has to come before the BIOS, board and expanded-memory steps, since these put their data
    // byte, headers and vectors into the RAM cleared here.
    memReset();
    bool pc98 = profile.kind != MachineKind::Other;
    bool pc9821 = profile.kind == MachineKind::Pc9821;
    graphicsModeReset(GraphicsModeStart{pc9821, pc9821 && profile.statusBit});
    gdcReset();
    paletteReset();
    packedReset();
    planesReset();
    biosReset(BiosStart{pc98, pc9821, profile.extModeAl, profile.extModeBh});
    boardReset(profile.kind == MachineKind::Pc98Board);
    kitReset();
    keyboardReset();
    monitorReset();
    if (profile.emsPages > 0) {
        emmInstall(profile.emsPages);
        if (profile.staleHandle) {
            uint16_t handle = 0;
            static constexpr uint8_t kName[8] = {'Q', 'V', '_', 'T', 'M', 'P', 0, 0};
            // The leftover handle takes its page from the free ones: with emsPages 2048, 2047
            // remain.
            if (emmAllocate(1, &handle) == kEmmOk) {
                emmSetName(handle, kName);
            }
        }
    } else {
        emmRemove();
    }
    // Comes last because the windows depend on the graphics mode set above.
    mapRemap();
}

const MachineProfile& machineProfile() {
    return current;
}

void machineTraceHandles() {
    if (!traceOn()) {
        return;
    }
    static char names[kEmmMaxHandles][9];
    uint16_t count = emmListHandles(names, kEmmMaxHandles);
    // A name takes at most 33 characters, a space and eight bytes as \xNN, so 64 names fit and
    // length stays inside the buffer.
    char line[kEmmMaxHandles * 34 + 16] = "ems handles";
    size_t length = std::strlen(line);
    for (uint16_t i = 0; i < count; ++i) {
        uint8_t bytes[8] = {};
        std::memcpy(bytes, names[i], std::strlen(names[i]));
        char text[33];
        emmNameText(bytes, text);
        length +=
            static_cast<size_t>(std::snprintf(line + length, sizeof line - length, " %s", text));
    }
    traceEvent("%s", line);
}
