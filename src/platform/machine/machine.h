// The virtual PC-98 as a whole: which machine it is, and what is installed in it. Used by the
// executables and tests to set the machine up and look at it; the program never includes this.
//
// Profiles:
//   Pc9821     machine state bits 20h and 04h (bit 6 of 0000:045Ch set): the 256-colour
//              packed-pixel graphics, port 9A0h, the extended display mode (30h / 31h)
//   Pc98Board  bit 20h: 16-colour graphics, and a GA-1024 board with its resident driver
//   Pc98       bit 20h alone: 16-colour graphics, no board
//   Other      not a PC-98: no PC-98 port, BIOS or memory window answers
// All of them: an expanded-memory manager with emsPages free pages (0: none), optionally with a
// handle named "QV_TMP" (one page) left behind by an earlier run.
#pragma once

#include <cstdint>

enum class MachineKind : uint8_t {
    Other,      // not a PC-98: machine detection reports no PC-98 bit
    Pc98,       // a PC-98 without the 256-colour graphics and without a board
    Pc98Board,  // a PC-98 with an accelerator board and its resident driver
    Pc9821,     // a PC-9821 with the 256-colour packed-pixel graphics
};

struct MachineProfile {
    MachineKind kind = MachineKind::Other;
    uint16_t emsPages = 2048;  // free pages of the expanded-memory manager; 0 = no manager
    bool staleHandle = false;  // a handle named "QV_TMP" left behind by an earlier run
    // Pc9821: the 256-colour mode is already on at power-on (with the 256 KB boundary), as an
    // earlier program left it; port 9A0h then reads bit 0 set after 0Ah is written.
    bool statusBit = false;
    uint8_t extModeAl = 0x08;  // Pc9821: the extended display mode found at start
    uint8_t extModeBh = 0x11;
    // When set, asked at each machine detection: false makes the machine report no PC-98 bit,
    // whatever its kind. dgpeek asks here whether the host has a display to show the screen on.
    bool (*detectProbe)() = nullptr;
};

// Powers the machine up in the profile's configuration; every device starts afresh, the trace
// is off and the keyboard is empty and unscripted.
void machineStart(const MachineProfile& profile);

const MachineProfile& machineProfile();

// Writes the trace's closing line: "ems handles" and the names of the handles still allocated.
void machineTraceHandles();
