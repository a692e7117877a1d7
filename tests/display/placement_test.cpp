// Picture placement, clearing between pictures, palette depth, and the start and shutdown of the
// screens, on the virtual PC-98.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dg2/colour.h"
#include "display/display.h"
#include "driver/run.h"
#include "platform/machine/machine.h"
#include "platform/machine/screen.h"
#include "platform/machine/trace.h"
#include "platform/pc98.h"
#include "support.h"

namespace {

void startDisplay(MachineKind kind, bool statusBit = false, uint8_t al = 0x08, uint8_t bh = 0x11) {
    MachineProfile profile;
    profile.kind = kind;
    profile.statusBit = statusBit;
    profile.extModeAl = al;
    profile.extModeBh = bh;
    machineStart(profile);
    dgpeekReset();
    RunSettings.displayMode = displayStart();
}

// Takes a plain function pointer, so the lambdas passed in cannot capture and must build their own
// pixel rows. Capturing starts just before the action, which keeps the start-up calls out of the
// text.
std::string traceOf(void (*action)()) {
    testsupport::TraceCapture trace;
    action();
    return trace.text();
}

struct Rect {
    int x, y, width, height;
    // The right and bottom edges are exclusive, so adjoining rectangles share no pixel.
    bool holds(int px, int py) const {
        return px >= x && px < x + width && py >= y && py < y + height;
    }
};

// One change of picture with the areas each screen must clear. The lists differ because the packed
// screen can spare what the new picture will cover, while the board clears the old picture whole.
struct ClearCase {
    const char* name;
    int oldWidth, oldHeight;  // 0 x 0: the first picture of the run
    int width, height;
    std::vector<Rect> packedCleared;
    std::vector<Rect> boardCleared;
};

// Fills the screen with colour 5, announces the new picture, and checks which pixels were
// cleared to 0.
void checkClearing(const ClearCase& c, MachineKind kind, const std::vector<Rect>& cleared,
                   int lines) {
    startDisplay(kind);
    boardDisplayControl(1);  // the board shows its picture from the first picture on
    if (c.oldWidth > 0) {
        // Announcing the old picture is enough for its size to count in the next call; its pixels
        // are not needed, as the fill below covers the screen anyway.
        preparePictureArea(static_cast<uint16_t>(c.oldWidth), static_cast<uint16_t>(c.oldHeight));
    }
    fillRect(0, 0, 640, 480, 5);
    preparePictureArea(static_cast<uint16_t>(c.width), static_cast<uint16_t>(c.height));
    std::vector<uint8_t> s(kScreenWidth * kScreenHeight);
    ASSERT_TRUE(screenIndices(s.data()));
    // The comparison stops at lines, so the part of a wanted rectangle further down, as in those
    // 512 high, is not looked at.
    for (int y = 0; y < lines; ++y) {
        for (int x = 0; x < 640; ++x) {
            bool clear = false;
            for (const Rect& r : cleared) {
                clear = clear || r.holds(x, y);
            }
            // A failed ASSERT leaves this function but not the test, so the caller goes on with
            // the next case.
            ASSERT_EQ(clear ? 0 : 5, s[y * 640 + x]) << c.name << " at " << x << "," << y;
        }
    }
}

const ClearCase kClearCases[] = {
    {"first 640x400", 0, 0, 640, 400, {{0, 0, 640, 24}, {0, 424, 640, 88}}, {{0, 0, 640, 512}}},
    {"first 320x200", 0, 0, 320, 200, {{0, 0, 640, 512}}, {{0, 0, 640, 512}}},
    {"512x448 after 320x200", 320, 200, 512, 448, {}, {}},
    {"320x240 after 512x448", 512, 448, 320, 240, {{64, 0, 512, 448}}, {{64, 0, 512, 448}}},
    {"512x300 after 512x448",
     512,
     448,
     512,
     300,
     {{64, 0, 512, 74}, {64, 374, 512, 74}},
     {{64, 0, 512, 448}}},
    {"512x5 after 512x9",
     512,
     9,
     512,
     5,
     {{64, 220, 512, 2}, {64, 227, 512, 2}},
     {{64, 220, 512, 9}}},
    {"640x460 after 640x470", 640, 470, 640, 460, {{0, 460, 640, 10}}, {{0, 0, 640, 470}}},
    {"704x120 after 640x480",
     640,
     480,
     704,
     120,
     {{0, 0, 640, 164}, {0, 284, 640, 196}},
     {{0, 0, 640, 480}}},
};

TEST(PlacementTest, PackedScreenClearsWhatTheNewPictureLeavesUncovered) {
    for (const ClearCase& c : kClearCases) {
        checkClearing(c, MachineKind::Pc9821, c.packedCleared, 464);
    }
}

// Being smaller in one direction is enough: 704x120 after 640x480 is wider but lower, so the whole
// old area goes. 512x448 after 320x200 is larger both ways and clears nothing.
TEST(PlacementTest, BoardClearsTheWholeOldPictureWhenSmallerInEitherWay) {
    for (const ClearCase& c : kClearCases) {
        checkClearing(c, MachineKind::Pc98Board, c.boardCleared, 480);
    }
}

TEST(PlacementTest, RowsAreCentredAndCutToTheVisibleWidth) {
    const struct {
        uint16_t width, height;
        int column, line;
    } cases[] = {{1, 1, 320, 224}, {447, 447, 97, 1}, {448, 448, 96, 0}, {449, 449, 96, 0},
                 {640, 480, 0, 0}, {704, 2, 0, 223},  {65535, 1, 0, 224}};
    for (const auto& c : cases) {
        startDisplay(MachineKind::Pc9821);
        std::vector<uint8_t> row(c.width);
        for (size_t i = 0; i < row.size(); ++i) {
            // Values run from 1 to 200 and are never 0, so a picture pixel can be told from the
            // blank one to its left.
            row[i] = static_cast<uint8_t>(1 + i % 200);
        }
        preparePictureArea(c.width, c.height);
        drawIndexedRows(0, 0, c.width, 1, row.data(), c.height);
        std::vector<uint8_t> s(kScreenWidth * kScreenHeight);
        ASSERT_TRUE(screenIndices(s.data()));
        EXPECT_EQ(1, s[c.line * 640 + c.column]) << c.width;
        if (c.column > 0) {
            EXPECT_EQ(0, s[c.line * 640 + c.column - 1]) << c.width;
        }
        // For width 447 the last column is 543 and holds row[446] = 47; for 704 it is 639 and
        // holds row[639] = 40.
        int last = std::min<int>(c.column + c.width, 640) - 1;
        EXPECT_EQ(row[last - c.column], s[c.line * 640 + last]) << c.width;
    }
}

TEST(PlacementTest, BoardRowsAreCutToTheVisibleWidth) {
    startDisplay(MachineKind::Pc98Board);
    std::vector<uint8_t> row(704, 7);
    std::string t = traceOf([] {
        std::vector<uint8_t> r(704 * 3, 200);
        drawTrueColourRows(0, 5, 704, 1, r.data(), 100);
    });
    EXPECT_NE(std::string::npos, t.find("kit boardImageWrite 0 179 639 179 1")) << t;
}

// With rows at 0 the palette is still loaded although nothing is drawn; the packed depth test
// relies on this to replace the cube without drawing a picture.
void drawPalettized(uint16_t rows) {
    loadPalette();  // as reading the palette block does
    preparePictureArea(4, rows);
    uint8_t row[4] = {1, 2, 3, 4};
    for (uint16_t y = 0; y < rows; ++y) {
        drawIndexedRows(0, y, 4, 1, row, rows);
    }
}

void drawDirect() {
    preparePictureArea(2, 1);
    uint8_t row[6] = {255, 255, 255, 0, 0, 0};
    drawTrueColourRows(0, 0, 2, 1, row, 1);
}

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

TEST(PaletteDepthTest, PackedScreenLoadsTheCubeOnceForARunOfDirectPictures) {
    startDisplay(MachineKind::Pc9821);
    // The cube load writes entry 215 (D7h) as white; a palette load writes it too, from
    // PaletteBuffer (all black here).
    const std::string cubeWhite = "out A8 D7\nout AA FF\nout AC FF\nout AE FF\n";
    std::string t = traceOf([] {
        drawDirect();
        drawDirect();
    });
    EXPECT_EQ(1, count(t, cubeWhite));
    EXPECT_EQ(24, paletteDepth());
    // The palettized picture overwrites the cube's entries and sets the depth back to 8, so the
    // direct picture after it has to load the cube again.
    t = traceOf([] { drawPalettized(2); });
    EXPECT_EQ(0, count(t, cubeWhite));
    EXPECT_EQ(8, paletteDepth());
    t = traceOf(drawDirect);
    EXPECT_EQ(1, count(t, cubeWhite));
    // A palettized picture without rows still replaced the cube: the next direct one reloads it.
    t = traceOf([] {
        drawPalettized(0);
        drawDirect();
    });
    EXPECT_EQ(1, count(t, cubeWhite));
}

TEST(PaletteDepthTest, BoardRestartsInTheOtherModeAndClears) {
    startDisplay(MachineKind::Pc98Board);
    boardDisplayControl(1);
    std::string t = traceOf([] {
        drawDirect();
        drawDirect();
    });
    // The second direct picture finds the board already in the mode it needs, so one restart and
    // one clear serve both.
    EXPECT_EQ(1, count(t, "kit boardStart 15 -> 0\nkit boardClear\n")) << t;
    EXPECT_EQ(ScreenSource::BoardRgb565, screenSource());
    t = traceOf([] { drawPalettized(1); });
    // Mode 2 again, cleared, and the picture's palette loaded over the default one.
    EXPECT_EQ(1, count(t, "kit boardStart 2 -> 0\nkit boardClear\nkit boardPaletteEntry 0 "));
    EXPECT_EQ(ScreenSource::BoardIndexed, screenSource());
}

TEST(StartTest, ChoiceByMachine) {
    const struct {
        MachineKind kind;
        DisplayMode mode;
    } cases[] = {{MachineKind::Other, DisplayNone},
                 {MachineKind::Pc98, DisplayNone},
                 {MachineKind::Pc98Board, DisplayBoard},
                 {MachineKind::Pc9821, DisplayPacked256}};
    for (const auto& c : cases) {
        startDisplay(c.kind);
        EXPECT_EQ(c.mode, RunSettings.displayMode) << int(c.kind);
    }
}

TEST(StartTest, OtherMachineIsLeftUntouched) {
    MachineProfile profile;
    // The profile keeps its defaults, which the detection answers with 0000. Comparing the whole
    // trace rules out any other traced call during the start.
    machineStart(profile);
    dgpeekReset();
    std::string t = traceOf([] { RunSettings.displayMode = displayStart(); });
    EXPECT_EQ("kit machineDetect -> 0000\n", t);
    t = traceOf(displayShutdown);
    EXPECT_EQ("", t);
}

TEST(StartTest, Packed256StartSequence) {
    MachineProfile profile;
    profile.kind = MachineKind::Pc9821;
    machineStart(profile);
    dgpeekReset();
    std::string t = traceOf([] { RunSettings.displayMode = displayStart(); });
    // Each group is searched for by itself, so the order inside a group is checked but not the
    // order of the groups.
    EXPECT_NE(std::string::npos, t.find("out 9A0 0A\nin 9A0 00\n")) << t;
    EXPECT_NE(std::string::npos, t.find("int 18 AH=30 AL=0C BH=31")) << t;
    EXPECT_NE(std::string::npos, t.find("out 6A 01\nout 6A 07\nout 6A 21\nout 6A 69\nout 6A 06\n"))
        << t;
    EXPECT_EQ(std::string::npos, t.find("boardStart")) << t;
    EXPECT_EQ(ScreenSource::Packed256, screenSource());
}

TEST(ShutdownTest, StatusBit0LeavesThe256ColourMode) {
    startDisplay(MachineKind::Pc9821, false, 0x08, 0x11);
    std::string t = traceOf(displayShutdown);
    // BH=11 is the value given to the profile above; the start sequence test expects 31 in the
    // same place.
    EXPECT_NE(std::string::npos, t.find("int 18 AH=30 AL=0C BH=11")) << t;
    EXPECT_NE(std::string::npos, t.find("out 6A 07\nout 6A 68\nout 6A 20\nout 6A 06\nout 6A 01\n"
                                        "kit graphicsPlanesClear\n"))
        << t;
    EXPECT_NE(std::string::npos, t.find("out A2 47\nout A0 28\n")) << t;
    // The text display has to come back after the writes to A2 and A0, hence the comparison of
    // positions.
    EXPECT_LT(t.find("out A0 28"), t.find("kit textDisplayOn")) << t;
    EXPECT_NE(ScreenSource::Packed256, screenSource());
    EXPECT_EQ("", traceOf(displayShutdown));  // a second call finds nothing to undo
}

TEST(ShutdownTest, StatusBit1HalvesThePaletteAndKeepsThePicture) {
    startDisplay(MachineKind::Pc9821, true);
    pc98Out(0xA8, 9);
    pc98Out(0xAA, 255);
    pc98Out(0xAC, 128);
    pc98Out(0xAE, 1);
    std::string t = traceOf(displayShutdown);
    EXPECT_EQ(std::string::npos, t.find("out 6A")) << t;
    EXPECT_EQ(ScreenSource::Packed256, screenSource());
    // Entry 9 is selected again so that the reads do not depend on the entry shutdown left
    // selected.
    pc98Out(0xA8, 9);
    // Halving rounds down: 255 gives 127, 128 gives 64 and 1 gives 0.
    EXPECT_EQ(127, pc98In(0xAA));
    EXPECT_EQ(64, pc98In(0xAC));
    EXPECT_EQ(0, pc98In(0xAE));
}

TEST(ShutdownTest, BoardEndsAndTheSavedAreaIsWrittenBack) {
    MachineProfile profile;
    profile.kind = MachineKind::Pc98Board;
    machineStart(profile);
    dgpeekReset();
    std::vector<uint8_t> before(2560);
    for (size_t i = 0; i < before.size(); ++i) {
        before[i] = static_cast<uint8_t>(i * 13 + 1);
    }
    // The pattern has to be in memory before displayStart, since the start uses this area and
    // shutdown must bring back what was there earlier.
    pc98CopyToMemory(0xE000, 0, before.data(), 2560);
    RunSettings.displayMode = displayStart();
    ASSERT_EQ(DisplayBoard, RunSettings.displayMode);
    std::vector<uint8_t> now(2560);
    pc98CopyFromMemory(now.data(), 0xE000, 0, 2560);
    // If the start left the area alone, the comparison at the end would hold even with nothing
    // written back.
    EXPECT_NE(before, now) << "the board's start is expected to use the area";
    std::string t = traceOf(displayShutdown);
    EXPECT_NE(std::string::npos, t.find("kit boardEnd 1")) << t;
    pc98CopyFromMemory(now.data(), 0xE000, 0, 2560);
    EXPECT_EQ(before, now);
}

}  // namespace
