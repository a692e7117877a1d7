// The PC-9821 graphics: mode register and its gate, status port, banked window, palette, BIOS.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "machine_test_support.h"
#include "platform/kit.h"
#include "platform/machine/bios.h"
#include "platform/machine/gdc.h"
#include "platform/machine/graphics_mode.h"
#include "platform/machine/packed.h"
#include "platform/machine/palette.h"
#include "platform/machine/planes.h"
#include "platform/machine/screen.h"
#include "platform/pc98.h"

namespace {

void sendModeCommands(const std::vector<uint8_t>& commands) {
    for (uint8_t command : commands) {
        pc98Out(0x6A, command);
    }
}

uint8_t modeStatusBit() {
    pc98Out(0x9A0, 0x0A);
    return pc98In(0x9A0) & 1;
}

class Pc9821 : public ::testing::Test {
  protected:
    void SetUp() override { machineStart(profileOf(MachineKind::Pc9821)); }
    void packedOn() { sendModeCommands({0x01, 0x07, 0x21, 0x69, 0x06}); }
};

struct GateCase {
    const char* name;
    std::vector<uint8_t> commands;
    bool packed;
};

TEST_F(Pc9821, ModeChangesTakeEffectOnlyInsideTheGate) {
    const GateCase cases[] = {
        {"start sequence", {0x01, 0x07, 0x21, 0x69, 0x06}, true},
        {"21h before the unlock", {0x01, 0x21, 0x07, 0x69, 0x06}, false},
        {"21h after the lock", {0x07, 0x69, 0x06, 0x21}, false},
        {"start then end sequence",
         {0x01, 0x07, 0x21, 0x69, 0x06, 0x07, 0x68, 0x20, 0x06, 0x01},
         false},
        {"start then 20h while locked", {0x07, 0x21, 0x06, 0x20}, true},
    };
    for (const GateCase& c : cases) {
        SCOPED_TRACE(c.name);
        machineStart(profileOf(MachineKind::Pc9821));
        sendModeCommands(c.commands);
        EXPECT_EQ(graphicsPacked256(), c.packed);
        EXPECT_EQ(modeStatusBit(), c.packed ? 1 : 0);
    }
}

TEST_F(Pc9821, ReorderedSequenceShowsInTraceAndLeavesPlanesMapped) {
    TraceCapture trace;
    sendModeCommands({0x01, 0x21, 0x07, 0x69, 0x06});
    std::vector<std::string> lines = trace.lines();
    std::vector<std::string> expected = {"out 6A 01", "out 6A 21", "ignored 6A 21 locked",
                                         "out 6A 07", "out 6A 69", "out 6A 06"};
    EXPECT_EQ(lines, expected);
    // Still the 16-colour layout: A800h is plane 0, and the packed memory keeps its pattern.
    pc98PokeByte(0xA800, 0, 0x5A);
    EXPECT_EQ(planeRead(0, 0), 0x5A);
    EXPECT_EQ(packedByte(0), 0);
}

TEST(MachineProfiles, StatusBitReportsTheModeFoundAtStart) {
    MachineProfile profile = profileOf(MachineKind::Pc9821);
    profile.statusBit = true;
    machineStart(profile);
    EXPECT_EQ(modeStatusBit(), 1);
    EXPECT_TRUE(graphicsBoundary256());
    profile.statusBit = false;
    machineStart(profile);
    EXPECT_EQ(modeStatusBit(), 0);
}

TEST(MachineProfiles, PlainPc98HasNo256ColourHardware) {
    machineStart(profileOf(MachineKind::Pc98));
    TraceCapture trace;
    sendModeCommands({0x07, 0x21, 0x06});
    EXPECT_FALSE(graphicsPacked256());
    EXPECT_EQ(pc98In(0x9A0), 0xFF);
    std::vector<std::string> lines = trace.lines();
    EXPECT_EQ(lines[1], "out 6A 21");
    EXPECT_EQ(lines[2], "ignored 6A 21");
    EXPECT_EQ(lines.back(), "ignored port 9A0");
}

// One byte of the packed memory, through the window (256-colour mode on).
void pokePacked(uint32_t offset, uint8_t value) {
    pc98PokeWord(0xE000, 0x0004, static_cast<uint16_t>(offset >> 15));
    pc98PokeByte(0xA800, static_cast<uint16_t>(offset & 0x7FFF), value);
}

// Writes a full-width row the way the packed-pixel drawing does: one or two copies through the
// window, each after selecting its bank.
void writeRowThroughWindow(uint16_t line, const uint8_t* pixels) {
    uint32_t offset = uint32_t{line} * 640;
    uint16_t bank = static_cast<uint16_t>(offset >> 15);
    uint16_t position = static_cast<uint16_t>(offset & 0x7FFF);
    uint16_t first = static_cast<uint16_t>(std::min<uint32_t>(640, 0x8000 - position));
    pc98PokeWord(0xE000, 0x0004, bank);
    pc98CopyToMemory(0xA800, position, pixels, first);
    if (first < 640) {
        pc98PokeWord(0xE000, 0x0004, static_cast<uint16_t>(bank + 1));
        pc98CopyToMemory(0xA800, 0, pixels + first, static_cast<uint16_t>(640 - first));
    }
}

TEST_F(Pc9821, RowCrossingABankBoundaryLandsOnItsLine) {
    packedOn();
    uint8_t row[640];
    for (uint16_t i = 0; i < 640; ++i) {
        row[i] = static_cast<uint8_t>(i * 7 + 1);
    }
    // Line 51 starts at 7F80h of bank 0: 128 bytes there, 512 from the start of bank 1.
    writeRowThroughWindow(51, row);
    for (uint16_t x = 0; x < 640; ++x) {
        ASSERT_EQ(packedByte(51 * 640 + x), row[x]) << "column " << x;
    }
    EXPECT_EQ(packedByte(51 * 640 - 1), 0);
    EXPECT_EQ(packedByte(52 * 640), 0);
    EXPECT_EQ(pc98PeekWord(0xE000, 0x0004), 1);  // the last bank written stays selected
}

// Everything a copy can touch from A000:0000 on: RAM below the windows, both packed windows, the
// planes' gap and the bank registers' segment, as the program sees it.
std::vector<uint8_t> memoryFromA0000() {
    std::vector<uint8_t> bytes;
    for (uint32_t linear = 0xA0000; linear < 0xE8000; ++linear) {
        bytes.push_back(
            pc98PeekByte(static_cast<uint16_t>(linear >> 4), static_cast<uint16_t>(linear & 0xF)));
    }
    for (uint32_t offset = 0; offset < 640 * 480; offset += 97) {
        bytes.push_back(packedByte(offset));
    }
    return bytes;
}

TEST_F(Pc9821, CopiesActAsTheirByteWritesAcrossWindowsAndTheSegmentWrap) {
    struct Copy {
        uint16_t segment;
        uint16_t offset;
        uint16_t length;
    };
    const Copy copies[] = {
        {0xA800, 0x7F80, 0x100},  // the end of window 0, on into window 1 (bank register 1)
        {0xA000, 0x7FF0, 0x40},   // RAM into window 0
        {0xA800, 0xFFF0, 0x20},   // window 1 at the segment's end, wrapping to A800:0000
        {0xB000, 0x7FF8, 0x10},   // window 1 into the RAM above it
    };
    uint8_t bytes[0x100];
    for (uint16_t i = 0; i < sizeof bytes; ++i) {
        bytes[i] = static_cast<uint8_t>(i * 5 + 3);
    }
    for (const Copy& c : copies) {
        std::vector<uint8_t> seen[2];
        uint32_t activity[2];
        for (int way = 0; way < 2; ++way) {
            machineStart(profileOf(MachineKind::Pc9821));
            packedOn();
            pc98PokeWord(0xE000, 0x0004, 3);  // bank 3 in window 0
            pc98PokeWord(0xE000, 0x0006, 7);  // bank 7 in window 1
            uint32_t before = traceActivity();
            if (way == 0) {
                pc98CopyToMemory(c.segment, c.offset, bytes, c.length);
            } else {
                for (uint16_t i = 0; i < c.length; ++i) {
                    pc98PokeByte(c.segment, static_cast<uint16_t>(c.offset + i), bytes[i]);
                }
            }
            activity[way] = traceActivity() - before;
            seen[way] = memoryFromA0000();
        }
        EXPECT_EQ(seen[0], seen[1]) << c.segment << ":" << c.offset;
        EXPECT_EQ(activity[0], activity[1]) << c.segment << ":" << c.offset;
    }
}

TEST_F(Pc9821, WindowShowsOnlyTheSelectedBank) {
    packedOn();
    pc98PokeWord(0xE000, 0x0004, 0x0003);
    pc98PokeByte(0xA800, 0x0010, 0xC3);
    EXPECT_EQ(packedByte(3 * 32768 + 0x10), 0xC3);
    EXPECT_EQ(packedByte(0x10), 0);
    // High bits of the register are kept for reading back but do not select: 13h is bank 3.
    pc98PokeWord(0xE000, 0x0004, 0x0013);
    EXPECT_EQ(pc98PeekByte(0xA800, 0x0010), 0xC3);
    EXPECT_EQ(pc98PeekWord(0xE000, 0x0004), 0x0013);
    // The second window has its own register.
    pc98PokeWord(0xE000, 0x0006, 0x0009);
    pc98PokeByte(0xB000, 0x7FFF, 0x3C);
    EXPECT_EQ(packedByte(9 * 32768 + 0x7FFF), 0x3C);
}

TEST_F(Pc9821, PaletteReadsBackPerMode) {
    // Start-up: the grey ramp in the 256-entry palette.
    packedOn();
    pc98Out(0xA8, 200);
    EXPECT_EQ(pc98In(0xAA), 200);
    pc98Out(0xAA, 0x12);  // green
    pc98Out(0xAC, 0x34);  // red
    pc98Out(0xAE, 0x56);  // blue
    pc98Out(0xA8, 201);
    pc98Out(0xA8, 200);
    EXPECT_EQ(pc98In(0xA8), 200);
    EXPECT_EQ(pc98In(0xAA), 0x12);
    EXPECT_EQ(pc98In(0xAC), 0x34);
    EXPECT_EQ(pc98In(0xAE), 0x56);
    EXPECT_EQ(palette256(200).red, 0x34);
    EXPECT_EQ(palette256(201).green, 201);  // no auto-increment: the neighbour is untouched
    // The 16-colour palette is another one, 4 bits deep.
    sendModeCommands({0x07, 0x68, 0x20, 0x06, 0x01});
    pc98Out(0xA8, 5);
    pc98Out(0xAA, 0xF9);
    EXPECT_EQ(pc98In(0xAA), 0x09);
    EXPECT_EQ(palette16(5).green, 0x09);
    EXPECT_EQ(palette256(5).green, 5);
}

TEST_F(Pc9821, PitchFollowsThePackedModeAndThePitchCommand) {
    EXPECT_EQ(gdcPitch(), 40);
    packedOn();
    EXPECT_EQ(gdcPitch(), 80);
    sendModeCommands({0x07, 0x68, 0x20, 0x06, 0x01});
    EXPECT_EQ(gdcPitch(), 80);
    pc98Out(0xA2, 0x47);
    pc98Out(0xA0, 0x28);
    EXPECT_EQ(gdcPitch(), 40);
    // Parameters of other commands leave it alone.
    pc98Out(0xA2, 0x4A);
    pc98Out(0xA0, 0x10);
    EXPECT_EQ(gdcPitch(), 40);
}

Pc98Registers int18(uint8_t ah, uint8_t al = 0, uint8_t bh = 0) {
    Pc98Registers r = {};
    r.ah = ah;
    r.al = al;
    r.bh = bh;
    pc98Int18(&r);
    return r;
}

TEST_F(Pc9821, ExtendedDisplayModeSetAndQuery) {
    Pc98Registers found = int18(0x31);
    EXPECT_EQ(found.al, 0x08);
    EXPECT_EQ(found.bh, 0x11);
    // 640 x 400 at 24 kHz: the 256-colour mode is left alone, the text screen comes back.
    int18(0x0D);
    int18(0x30, 0x08, 0x21);
    EXPECT_FALSE(graphicsPacked256());
    EXPECT_TRUE(biosTextShown());
    // 480 lines at 24 kHz is not the 256-colour screen either.
    int18(0x30, 0x08, 0x31);
    EXPECT_FALSE(graphicsPacked256());
    // 640 x 480 at 31 kHz: 256-colour mode on, text hidden.
    int18(0x30, 0x0C, 0x31);
    EXPECT_TRUE(graphicsPacked256());
    EXPECT_FALSE(biosTextShown());
    Pc98Registers now = int18(0x31);
    EXPECT_EQ(now.al, 0x0C);
    EXPECT_EQ(now.bh, 0x31);
}

TEST_F(Pc9821, KitKeepsANotedHiddenTextScreenHidden) {
    EXPECT_EQ(kitExtendedModeQuery(), 0x1108);
    kitTextDisplayOff();
    kitExtendedModeSet(0x110C);  // a 200-line mode: the BIOS shows the text screen again
    EXPECT_FALSE(biosTextShown());
    kitTextDisplayOn();
    kitExtendedModeSet(0x110C);
    EXPECT_TRUE(biosTextShown());
}

TEST(MachineProfiles, ExtendedModeNeedsThe045CBit) {
    machineStart(profileOf(MachineKind::Pc98));
    EXPECT_EQ(kitMachineDetect(), kMachinePc98);
    EXPECT_EQ(kitExtendedModeQuery(), 0);
    Pc98Registers r = int18(0x31, 0x55, 0x66);
    EXPECT_EQ(r.al, 0x55);  // unanswered
    EXPECT_EQ(r.bh, 0x66);
    machineStart(profileOf(MachineKind::Pc9821));
    EXPECT_EQ(kitMachineDetect(), kMachinePc98 | kMachineExtendedMode);
    machineStart(profileOf(MachineKind::Other));
    EXPECT_EQ(kitMachineDetect(), 0);
}

TEST_F(Pc9821, ScreenShowsPackedMemoryThroughThePalette) {
    EXPECT_EQ(screenSource(), ScreenSource::Black);  // graphics hidden at power-on
    packedOn();
    kitGraphicsDisplayOn();
    ASSERT_EQ(screenSource(), ScreenSource::Packed256);
    pc98PokeWord(0xE000, 4, 0);
    pc98PokeByte(0xA800, 641, 7);  // column 1, line 1
    pc98Out(0xA8, 7);
    pc98Out(0xAA, 0x20);
    pc98Out(0xAC, 0x10);
    pc98Out(0xAE, 0x30);
    std::vector<uint8_t> rgb(640 * 480 * 3);
    screenRgb(rgb.data());
    EXPECT_EQ(rgb[641 * 3], 0x10);
    EXPECT_EQ(rgb[641 * 3 + 1], 0x20);
    EXPECT_EQ(rgb[641 * 3 + 2], 0x30);
    // 400 lines until the extended display mode has 640 x 480.
    pokePacked(399 * 640, 9);
    pokePacked(479 * 640 + 639, 9);
    std::vector<uint8_t> indices(640 * 480);
    ASSERT_TRUE(screenIndices(indices.data()));
    EXPECT_EQ(indices[641], 7);
    EXPECT_EQ(indices[399 * 640], 9);
    EXPECT_EQ(indices[400 * 640], 0);
    kitExtendedModeSet(0x310C);
    ASSERT_TRUE(screenIndices(indices.data()));
    EXPECT_EQ(indices[479 * 640 + 639], 9);
}

TEST_F(Pc9821, PlanesClearWorksThroughTheMemoryMap) {
    pc98PokeByte(0xB800, 100, 0xFF);
    pc98PokeByte(0xE000, 0x09FF, 0xFF);
    kitGraphicsPlanesClear();
    EXPECT_EQ(planeRead(2, 100), 0);
    EXPECT_EQ(planeRead(3, 0x09FF), 0);
    // In the 256-colour mode the same writes land in the packed memory instead: A800h in the bank
    // of E000:0004, B000h in that of E000:0006 (0), and E000h on the bank registers.
    packedOn();
    pokePacked(32768 + 5, 0x11);
    pc98PokeWord(0xE000, 4, 2);
    kitGraphicsPlanesClear();
    EXPECT_EQ(packedByte(2 * 32768 + 5), 0);
    EXPECT_EQ(packedByte(5), 0);
    EXPECT_EQ(packedByte(32768 + 5), 0x11);
    EXPECT_EQ(pc98PeekWord(0xE000, 4), 0);
}

TEST_F(Pc9821, PlanesShowThroughTheSixteenColourPalette) {
    kitGraphicsDisplayOn();
    ASSERT_EQ(screenSource(), ScreenSource::Planes16);
    // Pixel 0 of line 2: blue and green planes set, colour 5 (cyan, half intensity).
    pc98PokeByte(0xA800, 160, 0x80);
    pc98PokeByte(0xB800, 160, 0x80);
    std::vector<uint8_t> rgb(640 * 480 * 3);
    screenRgb(rgb.data());
    uint32_t pixel = 2 * 640;
    EXPECT_EQ(rgb[pixel * 3], 0);
    EXPECT_EQ(rgb[pixel * 3 + 1], 7 * 17);
    EXPECT_EQ(rgb[pixel * 3 + 2], 7 * 17);
    EXPECT_EQ(rgb[(pixel + 1) * 3 + 2], 0);
    EXPECT_FALSE(screenIndices(nullptr));
}

}  // namespace
