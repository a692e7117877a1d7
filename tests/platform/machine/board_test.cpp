// The GA-1024 board through the kit's board routines.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "machine_test_support.h"
#include "platform/kit.h"
#include "platform/machine/board.h"
#include "platform/machine/palette.h"
#include "platform/machine/planes.h"
#include "platform/machine/screen.h"

namespace {

class Board : public ::testing::Test {
  protected:
    void SetUp() override { machineStart(profileOf(MachineKind::Pc98Board)); }
};

TEST(BoardPresence, StartFailsWithoutTheDriver) {
    for (MachineKind kind : {MachineKind::Pc98, MachineKind::Pc9821, MachineKind::Other}) {
        machineStart(profileOf(kind));
        EXPECT_EQ(kitBoardStart(2), -1);
        EXPECT_EQ(screenSource(), ScreenSource::Black);
    }
    machineStart(profileOf(MachineKind::Pc98Board));
    EXPECT_EQ(kitBoardStart(2), 0);
    EXPECT_EQ(kitBoardStart(15), 0);
}

TEST_F(Board, ImageWritesAreClippedToTheDrawingArea) {
    kitBoardStart(2);
    kitBoardClear();
    // A 4 x 3 block whose top-left corner is (1022, 766): only its 2 x 2 top-left part is inside.
    const uint8_t block[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    kitBoardImageWrite(1022, 766, 1025, 768, 1, block);
    EXPECT_EQ(boardPixel(1022, 766), 1);
    EXPECT_EQ(boardPixel(1023, 766), 2);
    EXPECT_EQ(boardPixel(1022, 767), 5);  // the next row starts 4 bytes on
    EXPECT_EQ(boardPixel(1023, 767), 6);
    EXPECT_EQ(boardPixel(0, 767), 0);  // columns past 1023 do not run on into the next line
    // Cut at the left and top edges: the source is still taken at the block's own offsets.
    kitBoardImageWrite(-2, -1, 1, 1, 1, block);
    EXPECT_EQ(boardPixel(0, 0), 7);
    EXPECT_EQ(boardPixel(1, 1), 12);
    // Wholly outside: nothing is read or drawn (a null source would crash if it were read).
    kitBoardImageWrite(0, 768, 639, 768, 1, nullptr);
    kitBoardImageWrite(1024, 0, 1030, 0, 1, nullptr);
    kitBoardImageWrite(-10, 5, -1, 5, 1, nullptr);
    // A row at line 767 is drawn.
    const uint8_t row[2] = {0x77, 0x78};
    kitBoardImageWrite(100, 767, 101, 767, 1, row);
    EXPECT_EQ(boardPixel(101, 767), 0x78);
}

TEST_F(Board, BoxFillTakesCornersInEitherOrderAndIsClipped) {
    kitBoardStart(2);
    kitBoardClear();
    kitBoardBoxFill(12, 8, 10, 6, 0x33);
    EXPECT_EQ(boardPixel(10, 6), 0x33);
    EXPECT_EQ(boardPixel(12, 8), 0x33);
    EXPECT_EQ(boardPixel(13, 8), 0);
    EXPECT_EQ(boardPixel(12, 9), 0);
    kitBoardBoxFill(1020, 760, 2000, 900, 0x44);
    EXPECT_EQ(boardPixel(1023, 767), 0x44);
}

TEST_F(Board, Mode15PixelsAreRgb565Words) {
    ASSERT_EQ(kitBoardStart(15), 0);
    kitBoardClear();
    const uint16_t words[5] = {0xF800, 0x07E0, 0x001F, 0x8410, 0xFFFF};
    kitBoardImageWrite(0, 0, 4, 0, 1, words);
    const uint8_t rgb565pad[3] = {1, 2, 3};
    kitBoardPaletteEntry(rgb565pad, 0);  // no effect in mode 15
    EXPECT_EQ(boardPixel(3, 0), 0x8410);
    ASSERT_EQ(screenSource(), ScreenSource::BoardRgb565);
    std::vector<uint8_t> rgb(640 * 480 * 3);
    screenRgb(rgb.data());
    const uint8_t expected[5][3] = {
        {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0x84, 0x82, 0x84}, {255, 255, 255}};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rgb[i * 3], expected[i][0]);
        EXPECT_EQ(rgb[i * 3 + 1], expected[i][1]);
        EXPECT_EQ(rgb[i * 3 + 2], expected[i][2]);
    }
    EXPECT_EQ(rgb[5 * 3], 0);  // cleared
    EXPECT_FALSE(screenIndices(nullptr));
    EXPECT_EQ(boardPalette(0).red, 0);
}

TEST_F(Board, Mode2StartBringsTheDefaultPalette) {
    kitBoardStart(2);
    const uint8_t mauve[3] = {0x90, 0x40, 0x70};
    kitBoardPaletteEntry(mauve, 0);
    kitBoardPaletteEntry(mauve, 100);
    kitBoardPaletteEntry(mauve, 255);
    EXPECT_EQ(boardPalette(100).green, 0x40);
    kitBoardStart(15);
    kitBoardStart(2);  // a restart in mode 2 brings the default back
    EXPECT_EQ(boardPalette(0).red, 0);
    EXPECT_EQ(boardPalette(0).green, 0);
    EXPECT_EQ(boardPalette(0).blue, 0);
    for (uint8_t i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(boardPalette(i + 1).red, kStandardColours[i].red * 17);
        EXPECT_EQ(boardPalette(i + 1).green, kStandardColours[i].green * 17);
        EXPECT_EQ(boardPalette(i + 1).blue, kStandardColours[i].blue * 17);
    }
    EXPECT_EQ(boardPalette(100).green, 0);
    EXPECT_EQ(boardPalette(255).red, 255);
    EXPECT_EQ(boardPalette(255).green, 255);
    EXPECT_EQ(boardPalette(255).blue, 255);
}

TEST_F(Board, IndexedScreenGoesThroughTheBoardPalette) {
    kitBoardStart(2);
    ASSERT_EQ(screenSource(), ScreenSource::BoardIndexed);
    const uint8_t pixel[1] = {255};
    kitBoardImageWrite(639, 479, 639, 479, 1, pixel);
    std::vector<uint8_t> indices(640 * 480);
    ASSERT_TRUE(screenIndices(indices.data()));
    EXPECT_EQ(indices[640 * 480 - 1], 255);
    std::vector<uint8_t> rgb(640 * 480 * 3);
    screenRgb(rgb.data());
    EXPECT_EQ(rgb[(640 * 480 - 1) * 3 + 1], 255);
    kitBoardDisplayControl(0);
    EXPECT_EQ(boardControl(), 0x40);
    EXPECT_EQ(screenSource(), ScreenSource::Black);
    kitBoardStart(15);
    EXPECT_EQ(boardControl(), 0xC0);
    EXPECT_EQ(screenSource(), ScreenSource::BoardRgb565);
}

TEST_F(Board, EndRestoresWhatTheFirstStartFound) {
    kitBoardStart(2);
    kitBoardDisplayControl(1);
    kitBoardStart(15);  // a later start changes nothing that is restored
    kitBoardStart(2);
    kitBoardEnd(1);
    EXPECT_EQ(boardMode(), 0);
    EXPECT_EQ(boardControl(), 0x40);  // bit 7 back to clear, the rest as written
    EXPECT_EQ(boardOutput(), 0);
    EXPECT_EQ(boardPalette(2).blue, 7 * 17);  // with 1 the first 16 entries are kept
    EXPECT_NE(screenSource(), ScreenSource::BoardIndexed);
    // With 0 the first 16 entries come back too (black at power-on); entry 255 does not.
    machineStart(profileOf(MachineKind::Pc98Board));
    kitBoardStart(2);
    kitBoardEnd(0);
    EXPECT_EQ(boardPalette(2).blue, 0);
    EXPECT_EQ(boardPalette(255).red, 255);
    // An end without a start changes nothing.
    kitBoardDisplayControl(1);
    kitBoardEnd(1);
    EXPECT_EQ(boardControl(), 0xC0);
}

TEST_F(Board, StartOverwritesTheWorkAreaAtE000) {
    uint8_t before = planeRead(3, 0);
    kitBoardStart(2);
    for (uint16_t i = 0; i < kBoardWorkSize; ++i) {
        ASSERT_EQ(planeRead(3, i), boardWorkPattern(i)) << i;
    }
    EXPECT_NE(planeRead(3, 0), before);
    EXPECT_EQ(planeRead(3, kBoardWorkSize), 0);
}

TEST_F(Board, DrawingBeforeAStartIsIgnored) {
    TraceCapture trace;
    kitBoardClear();
    std::vector<std::string> lines = trace.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "kit boardClear");
    EXPECT_EQ(lines[1], "ignored kit boardClear board not started");
}

}  // namespace
