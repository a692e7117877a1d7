// The display on the virtual PC-98: what the screen shows and what the machine was told, for the
// packed-pixel screen and the board.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dg2/colour.h"
#include "display/board.h"
#include "display/display.h"
#include "display/dither.h"
#include "display/packed.h"
#include "driver/run.h"
#include "platform/machine/machine.h"
#include "platform/machine/screen.h"
#include "platform/machine/trace.h"
#include "platform/pc98.h"
#include "support.h"

namespace {

// A run's display on a freshly started machine.
void startDisplay(MachineKind kind, bool statusBit = false) {
    MachineProfile profile;
    profile.kind = kind;
    profile.statusBit = statusBit;
    // The machine has to run before displayStart, which picks the mode to suit it. The result is
    // kept in RunSettings, where the tests read it.
    machineStart(profile);
    dgpeekReset();
    RunSettings.displayMode = displayStart();
}

std::vector<uint8_t> screen() {
    std::vector<uint8_t> indices(kScreenWidth * kScreenHeight);
    EXPECT_TRUE(screenIndices(indices.data()));
    return indices;
}

uint8_t at(const std::vector<uint8_t>& s, int x, int y) {
    return s[static_cast<size_t>(y) * kScreenWidth + x];
}

using testsupport::TraceCapture;

struct PaletteEntry {
    uint8_t green, red, blue;
};

// Port A8 selects the entry; AA, AC and AE then return its green, red and blue. The braces fix the
// order of the three reads, left to right.
PaletteEntry readPalette(uint8_t entry) {
    pc98Out(0xA8, entry);
    return {pc98In(0xAA), pc98In(0xAC), pc98In(0xAE)};
}

// Steps of 7 give any 256 neighbouring pixels nearly even spread, and i >> 8 keeps the pattern
// from repeating exactly: column 0 holds seed and column 256 holds seed + 1, so a row shifted by
// 256 columns is noticed.
std::vector<uint8_t> testRow(int width, uint8_t seed) {
    std::vector<uint8_t> row(width);
    for (int i = 0; i < width; ++i) {
        row[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
    }
    return row;
}

TEST(PackedWriteRowTest, FullWidthRowsLandWholeAcrossBankBoundaries) {
    // Lines 51, 102, 153, 204, 307, 358, 409 and 460 cross a bank; 255 ends one, 256 begins one.
    for (int line : {0, 51, 102, 153, 204, 255, 256, 307, 358, 409, 460, 463}) {
        startDisplay(MachineKind::Pc9821);
        std::vector<uint8_t> row = testRow(640, static_cast<uint8_t>(line));
        packedWriteRow(0, static_cast<int16_t>(line), 640, row.data());
        std::vector<uint8_t> s = screen();
        for (int x = 0; x < 640; ++x) {
            ASSERT_EQ(row[x], at(s, x, line)) << "line " << line << " column " << x;
        }
        // Bytes that went to a wrong bank or ran over a line end would land on other lines, so
        // both edge columns of those are checked.
        for (int y = 0; y < 480; ++y) {
            if (y != line) {
                ASSERT_EQ(0, at(s, 0, y)) << "line " << line << " spilled into " << y;
                ASSERT_EQ(0, at(s, 639, y)) << "line " << line << " spilled into " << y;
            }
        }
    }
}

TEST(PackedWriteRowTest, ClipsAtTheRightEdgeAndDropsRowsOutside) {
    startDisplay(MachineKind::Pc9821);
    std::vector<uint8_t> row = testRow(700, 1);
    packedWriteRow(639, 10, 5, row.data());     // first pixel alone
    packedWriteRow(640, 11, 5, row.data());     // dropped
    packedWriteRow(100, 12, 700, row.data());   // cut to columns 100 to 639
    packedWriteRow(-1, 13, 5, row.data());      // dropped, not shortened
    packedWriteRow(0, 463, 640, row.data());    // the last line written
    packedWriteRow(0, 464, 640, row.data());    // dropped
    packedWriteRow(0, -1, 640, row.data());     // dropped
    packedWriteRow(0, 14, 0, row.data());       // nothing
    packedWriteRows(0, 462, 3, 3, row.data());  // lines 462 and 463; the third row skipped
    std::vector<uint8_t> s = screen();
    EXPECT_EQ(row[0], at(s, 639, 10));
    EXPECT_EQ(0, at(s, 638, 10));
    EXPECT_EQ(0, at(s, 639, 11));
    EXPECT_EQ(row[0], at(s, 100, 12));
    EXPECT_EQ(row[539], at(s, 639, 12));
    EXPECT_EQ(0, at(s, 99, 12));
    EXPECT_EQ(0, at(s, 0, 13));
    EXPECT_EQ(row[3], at(s, 0, 463));  // packedWriteRows put the second row (bytes 3 to 5) there
    EXPECT_EQ(row[639], at(s, 639, 463));
    EXPECT_EQ(row[0], at(s, 0, 462));
    EXPECT_EQ(row[2], at(s, 2, 462));
    EXPECT_EQ(0, at(s, 0, 14));
    for (int y = 464; y < 480; ++y) {
        EXPECT_EQ(0, at(s, 0, y));
    }
}

TEST(PackedPaletteTest, CubeEntriesAndPaletteBuffer) {
    startDisplay(MachineKind::Pc9821);
    PaletteEntry before216 = readPalette(216);
    packedLoadCubePalette();
    // An entry's index is 36 * blue + 6 * green + red, with levels 0 to 5 in steps of 51. So 43 is
    // level 1 in all three, 5 is full red, 30 full green and 180 full blue. The wanted values are
    // listed as green, red, blue.
    const struct {
        uint8_t entry;
        PaletteEntry want;
    } cube[] = {{0, {0, 0, 0}},   {43, {51, 51, 51}}, {215, {255, 255, 255}},
                {5, {0, 255, 0}}, {30, {255, 0, 0}},  {180, {0, 0, 255}},
                {1, {0, 51, 0}},  {6, {51, 0, 0}},    {36, {0, 0, 51}}};
    for (const auto& c : cube) {
        PaletteEntry got = readPalette(c.entry);
        EXPECT_EQ(c.want.green, got.green) << int(c.entry);
        EXPECT_EQ(c.want.red, got.red) << int(c.entry);
        EXPECT_EQ(c.want.blue, got.blue) << int(c.entry);
    }
    // The cube ends at entry 215, so entry 216 must keep what it held before.
    PaletteEntry after216 = readPalette(216);
    EXPECT_EQ(before216.green, after216.green);
    EXPECT_EQ(before216.red, after216.red);
    EXPECT_EQ(before216.blue, after216.blue);

    // The three formulas give different values for each i, so channels swapped on their way to the
    // ports would show.
    for (int i = 0; i < 256; ++i) {
        PaletteBuffer[4 * i] = static_cast<uint8_t>(i);             // blue
        PaletteBuffer[4 * i + 1] = static_cast<uint8_t>(~i);        // green
        PaletteBuffer[4 * i + 2] = static_cast<uint8_t>(i ^ 0x55);  // red
        PaletteBuffer[4 * i + 3] = 0xEE;                            // no effect
    }
    packedLoadPalette();
    for (int i : {0, 1, 127, 216, 255}) {
        PaletteEntry got = readPalette(static_cast<uint8_t>(i));
        EXPECT_EQ(static_cast<uint8_t>(~i), got.green);
        EXPECT_EQ(static_cast<uint8_t>(i ^ 0x55), got.red);
        EXPECT_EQ(static_cast<uint8_t>(i), got.blue);
    }
}

// With equal channels, level n in all three has the index 43 * n, since 36 + 6 + 1 is 43.
std::vector<uint8_t> grey(std::initializer_list<uint8_t> values) {
    std::vector<uint8_t> pixels;
    for (uint8_t v : values) {
        pixels.insert(pixels.end(), {v, v, v});
    }
    return pixels;
}

// 100 is level 1 with 49 left over. About half of that goes on, so the next pixel works with 124
// and takes level 2, index 86. 254 is level 4 with 50 left over; 25 goes on, and 254 + 25 = 279 is
// held to level 5, index 215.
TEST(DitherTest, FirstRowsAfterStartUp) {
    const struct {
        std::vector<uint8_t> pixels;
        std::vector<uint8_t> indices;
    } cases[] = {
        {grey({100, 100, 100}), {43, 86, 86}},
        {grey({254, 254}), {172, 215}},
        // Residuals of 50 under the first six words' choices 1, 0, 2, 0, 1, 3: shares of 25, 25,
        // 36 (not 37), 25, 25 and 12 take each following pixel to 50 or to 254 exactly.
        {grey({254, 25, 229, 14, 229, 229, 38}), {172, 0, 172, 0, 172, 172, 0}},
        {grey({255, 255, 255}), {215, 215, 215}},
        {grey({0, 0}), {0, 0}},
        {grey({50, 0}), {0, 0}},
        {grey({51, 255}), {43, 215}},
    };
    for (const auto& c : cases) {
        startDisplay(MachineKind::Pc9821);  // the random source starts again at 1
        int16_t width = static_cast<int16_t>(c.indices.size());
        std::vector<uint8_t> indices(width, 0xEE);
        ditherRow(c.pixels.data(), indices.data(), width);
        EXPECT_EQ(c.indices, indices);
    }
}

TEST(DitherTest, EveryWorkValueFindsItsLevel) {
    // A first pixel of value v is level v / 51 (at most 5). In [0, 0, 254, x] the third pixel
    // draws the third word (choice 2) and passes 36 on: the last pixel's work value is x + 36, so
    // the values 36 to 291 are all reached.
    for (uint32_t v = 0; v < 256; ++v) {
        startDisplay(MachineKind::Pc9821);
        std::vector<uint8_t> first = grey({static_cast<uint8_t>(v)});
        uint8_t index = 0xEE;
        ditherRow(first.data(), &index, 1);
        EXPECT_EQ(43 * std::min<uint32_t>(v / 51, 5), index) << v;

        startDisplay(MachineKind::Pc9821);
        // The two zeros leave nothing over but still use up a random word each, which brings the
        // third word to the 254.
        std::vector<uint8_t> row = grey({0, 0, 254, static_cast<uint8_t>(v)});
        std::vector<uint8_t> indices(4);
        ditherRow(row.data(), indices.data(), 4);
        // At v = 14 the work value is 50 and the index 0; at 15 it is 51 and the index 43.
        EXPECT_EQ(43 * std::min<uint32_t>((v + 36) / 51, 5), indices[3]) << v + 36;
    }
}

TEST(DitherTest, ColoursTakeTheirOwnLevels) {
    startDisplay(MachineKind::Pc9821);
    // The three values are exact multiples of 51, so nothing is left over, and the index is 180 +
    // 12 + 1 = 193.
    const uint8_t pixel[3] = {255, 102, 51};  // blue 5, green 2, red 1
    uint8_t index = 0;
    ditherRow(pixel, &index, 1);
    EXPECT_EQ(36 * 5 + 6 * 2 + 1, index);
}

TEST(DitherTest, RandomSourceRunsOnAcrossRowsAndDroppedRows) {
    // [254, 16] tells the third word (choice 2: a share of 36, 16 + 36 = 52, level 1) from the
    // first (choice 1: 25, level 0).
    std::vector<uint8_t> probe = grey({254, 16});
    std::vector<uint8_t> indices(2);
    startDisplay(MachineKind::Pc9821);
    ditherRow(probe.data(), indices.data(), 2);
    // On a fresh machine the first word applies: 16 + 25 = 41 is below 51, so the second pixel
    // gets level 0.
    EXPECT_EQ((std::vector<uint8_t>{172, 0}), indices);

    startDisplay(MachineKind::Pc9821);
    TraceCapture trace;
    std::vector<uint8_t> row = grey({1, 2});
    packedDrawTrueColourRows(0, 470, 2, 1, row.data());  // below the screen: dithered all the same
    // The dropped row had two pixels and took two words, so the probe now begins with the third
    // and its second pixel reaches level 1.
    ditherRow(probe.data(), indices.data(), 2);
    EXPECT_EQ((std::vector<uint8_t>{172, 43}), indices);
    EXPECT_NE(std::string::npos, trace.text().find("kit random 4"));
}

TEST(BoardTest, TrueColourRowsAreOneImageWriteEach) {
    startDisplay(MachineKind::Pc98Board);
    ASSERT_EQ(DisplayBoard, RunSettings.displayMode);
    TraceCapture trace;
    std::vector<uint8_t> block = grey({1, 2, 3, 4, 5, 6});
    boardWriteTrueColourRows(10, 20, 2, 3, block.data());
    boardWriteIndexedRows(320, 224, 1, 1, block.data());
    std::string t = trace.text();
    // End coordinates are inclusive: width 2 from column 10 ends at 11. The search text joins all
    // four calls, so nothing else may be traced between them.
    EXPECT_NE(std::string::npos, t.find("kit boardImageWrite 10 20 11 20 1\n"
                                        "kit boardImageWrite 10 21 11 21 1\n"
                                        "kit boardImageWrite 10 22 11 22 1\n"
                                        "kit boardImageWrite 320 224 320 224 1\n"))
        << t;
}

TEST(BoardTest, PaletteEntriesGoOverAsRedGreenBlue) {
    startDisplay(MachineKind::Pc98Board);
    PaletteBuffer[0] = 0x10;
    PaletteBuffer[1] = 0x20;
    PaletteBuffer[2] = 0x30;
    TraceCapture trace;
    boardLoadPalette();
    std::string t = trace.text();
    // The trace prints hex without a prefix. Position 0 requires entry 0 to be the first thing the
    // load does.
    EXPECT_EQ(0u, t.find("kit boardPaletteEntry 0 30 20 10\n")) << t;
    EXPECT_NE(std::string::npos, t.find("kit boardPaletteEntry 255 "));
}

TEST(BoardTest, DisplayControlOnlyInBoardMode) {
    for (MachineKind kind : {MachineKind::Pc9821, MachineKind::Pc98, MachineKind::Pc98Board}) {
        startDisplay(kind);
        TraceCapture trace;
        boardDisplayControl(1);
        bool board = kind == MachineKind::Pc98Board;
        // Holds in both directions: the call must be traced with the board and must be absent on
        // the other two machines.
        EXPECT_EQ(board, trace.text().find("kit boardDisplayControl 1") != std::string::npos);
    }
}

}  // namespace
