// The renders against the virtual machine and against the reference of these tests:
// dg2_render_pc9821 and dg2_render_board of a file equal, index for index (and colour for colour
// through the palette), the screen that dgpeek-vm --snapshot saves at the wait after that file,
// shown as the first picture of a run, and the screen the reference works out from the format's
// definition.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <dg2/dg2.h>
#include "dg2_files.h"
#include "reference.h"

using namespace testsupport;

namespace {

// Both machines are compared on a screen of this size, so pixel p of a full screen lies at column
// p % kWidth, line p / kWidth.
constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 480;

// The name travels with the bytes because it helps choose the layout: 512-wide files are Split
// under b00.dg2 but Direct under b01.dg2.
struct Case {
    std::string label;
    std::string name;
    Bytes bytes;
};

struct Snapshot {
    Bytes rgb;      // 640 x 480 x 3
    Bytes indices;  // 640 x 480, where the screen holds palette indices; else empty
};

// Runs the virtual machine on the file in a scratch directory and reads back what it saved at its
// first wait. The checks are EXPECT because gtest's ASSERT macros need a void function, so a
// failed run still returns a snapshot.
Snapshot vmSnapshot(const Case& c, const char* machine) {
    ScratchDir dir("dg2-render");
    dir.mkdir("out");
    dir.write(c.name, c.bytes);
    RunResult run = runProgram(dir.path(), {DGPEEK_VM_BINARY, "--machine", machine, "--snapshot",
                                            "snap", "--keys", "x", "--", c.name, "out"});
    EXPECT_EQ(run.status, 0) << c.label;
    Snapshot s;
    uint32_t w = 0, h = 0;
    s.rgb = readPngRgb(dir / "snap/wait-001.png", &w, &h);
    EXPECT_EQ(w, kWidth) << c.label;
    EXPECT_EQ(h, kHeight) << c.label;
    // The raw file is optional: without it indices stays empty, which expectBoardAsVm takes as a
    // direct-colour screen and expectPc9821AsVm rejects.
    if (dir.exists("snap/wait-001.raw")) {
        s.indices = dir.read("snap/wait-001.raw");
    }
    return s;
}

// Repeats the top bits at the bottom so the full range is reached: 31 gives 248 | 7 = 255, where
// the shift alone would stop at 248.
uint8_t expand5(uint32_t v) {
    return static_cast<uint8_t>((v << 3) | (v >> 2));
}

// The same for six bits: 63 gives 252 | 3 = 255, and 32 gives 128 | 2 = 130.
uint8_t expand6(uint32_t v) {
    return static_cast<uint8_t>((v << 2) | (v >> 4));
}

// The picture view must be the part of the screen view that the picture covers.
void expectPictureViewInScreen(const Case& c, const Bytes& screen, uint32_t pixelBytes,
                               bool board) {
    uint32_t vw = 0, vh = 0;
    ASSERT_EQ(dg2_view_size(c.bytes.data(), c.bytes.size(), DG2_VIEW_PICTURE, &vw, &vh), DG2_OK);
    dg2_info info;
    dg2_inspect(c.bytes.data(), c.bytes.size(), c.name.c_str(), &info);
    uint32_t left = info.width / 2 < 320 ? 320 - info.width / 2 : 0;
    uint32_t top = info.height / 2 < 224 ? 224 - info.height / 2 : 0;
    EXPECT_EQ(vw, std::min(info.width, kWidth));
    EXPECT_EQ(vh, std::min(info.height, kHeight - top));
    // Three spare bytes per row make the stride differ from the row length, so a render that packs
    // its rows is caught.
    size_t stride = size_t{vw} * pixelBytes + 3;
    // The last row has no spare bytes, which makes this the smallest buffer that can hold the
    // view: 3 x 2 at one byte per pixel needs 6 + 3 = 9. The test for zero keeps vh - 1 from
    // wrapping.
    Bytes picture(vh == 0 || vw == 0 ? 0 : (vh - 1) * stride + size_t{vw} * pixelBytes);
    uint8_t palette[768];
    int indexed = -1;
    dg2_status status =
        board ? dg2_render_board(c.bytes.data(), c.bytes.size(), c.name.c_str(), DG2_VIEW_PICTURE,
                                 picture.data(), stride, picture.size(), palette, &indexed)
              : dg2_render_pc9821(c.bytes.data(), c.bytes.size(), c.name.c_str(), DG2_VIEW_PICTURE,
                                  picture.data(), stride, picture.size(), palette);
    ASSERT_EQ(status, DG2_OK);
    if (vw == 0) {
        return;  // nothing to compare, and no buffer to index
    }
    for (uint32_t y = 0; y < vh; ++y) {
        // Row y of the view is line top + y of the screen from column left on; the spare bytes
        // between rows are not compared.
        const uint8_t* want = &screen[((top + y) * kWidth + left) * pixelBytes];
        ASSERT_EQ(0, std::memcmp(&picture[y * stride], want, size_t{vw} * pixelBytes))
            << c.label << ": picture view row " << y;
    }
}

// Checks the full screen against the reference and the machine first, then uses it as the standard
// for the picture view.
void expectPc9821AsVm(const Case& c) {
    SCOPED_TRACE(c.label + " on the PC-9821");
    Snapshot vm = vmSnapshot(c, "pc9821");
    // This must hold before the loop below indexes vm.indices.
    ASSERT_EQ(vm.indices.size(), kWidth * kHeight) << "no index snapshot";
    // The fill makes a pixel that the render skips stand out, unless index A5h is expected there.
    Bytes screen(kWidth * kHeight, 0xA5);
    uint8_t palette[768];
    ASSERT_EQ(dg2_render_pc9821(c.bytes.data(), c.bytes.size(), c.name.c_str(), DG2_VIEW_SCREEN,
                                screen.data(), kWidth, screen.size(), palette),
              DG2_OK);
    ReferenceScreen reference = referencePc9821(c.bytes, c.name);
    ASSERT_TRUE(screen == reference.pixels) << "the indices differ from the reference's";
    for (uint32_t p = 0; p < kWidth * kHeight; ++p) {
        // Colours are compared through the pixels, so palette entries that no pixel uses may
        // differ freely.
        ASSERT_EQ(0, std::memcmp(&palette[3 * screen[p]], &reference.palette[3 * screen[p]], 3))
            << "palette entry " << int{screen[p]} << " differs from the reference's";
        ASSERT_EQ(screen[p], vm.indices[p])
            << "index at column " << p % kWidth << ", line " << p / kWidth;
        ASSERT_EQ(0, std::memcmp(&palette[3 * screen[p]], &vm.rgb[3 * p], 3))
            << "colour of entry " << int{screen[p]} << " at column " << p % kWidth << ", line "
            << p / kWidth;
    }
    expectPictureViewInScreen(c, screen, 1, false);
}

void expectBoardAsVm(const Case& c) {
    SCOPED_TRACE(c.label + " on the board");
    Snapshot vm = vmSnapshot(c, "pc98-board");
    // Two bytes per pixel are enough for either kind of screen; the call reports through indexed
    // which kind it made.
    Bytes screen(kWidth * kHeight * 2, 0xA5);
    uint8_t palette[768];
    // Starts at neither 0 nor 1, so a call that leaves it unset fails the check below.
    int indexed = -1;
    ASSERT_EQ(dg2_render_board(c.bytes.data(), c.bytes.size(), c.name.c_str(), DG2_VIEW_SCREEN,
                               screen.data(), 2 * kWidth, screen.size(), palette, &indexed),
              DG2_OK);
    ASSERT_EQ(indexed, vm.indices.empty() ? 0 : 1);
    ReferenceScreen reference = referenceBoard(c.bytes, c.name);
    ASSERT_EQ(indexed == 1, reference.indexed);
    if (indexed == 1) {
        // An index render fills one byte per pixel: render again at its own stride.
        screen.assign(kWidth * kHeight, 0xA5);
        ASSERT_EQ(dg2_render_board(c.bytes.data(), c.bytes.size(), c.name.c_str(), DG2_VIEW_SCREEN,
                                   screen.data(), kWidth, screen.size(), palette, &indexed),
                  DG2_OK);
        ASSERT_TRUE(screen == reference.pixels) << "the indices differ from the reference's";
        for (uint32_t p = 0; p < kWidth * kHeight; ++p) {
            ASSERT_EQ(0, std::memcmp(&palette[3 * screen[p]], &reference.palette[3 * screen[p]], 3))
                << "palette entry " << int{screen[p]} << " differs from the reference's";
            ASSERT_EQ(screen[p], vm.indices[p]) << "index at " << p % kWidth << ", " << p / kWidth;
            ASSERT_EQ(0, std::memcmp(&palette[3 * screen[p]], &vm.rgb[3 * p], 3))
                << "colour at " << p % kWidth << ", " << p / kWidth;
        }
        expectPictureViewInScreen(c, screen, 1, true);
        return;
    }
    ASSERT_TRUE(screen == reference.pixels) << "the RGB565 words differ from the reference's";
    for (uint32_t p = 0; p < kWidth * kHeight; ++p) {
        uint16_t w;
        // Copies the word in the host's byte order, without assuming that the byte buffer is
        // aligned for 16-bit access.
        std::memcpy(&w, &screen[2 * p], 2);
        // Red is the top five bits, green the middle six, blue the low five: F81Fh gives 31, 0, 31
        // and so 255, 0, 255.
        const uint8_t want[3] = {expand5(w >> 11), expand6((w >> 5) & 0x3F), expand5(w & 0x1F)};
        ASSERT_EQ(0, std::memcmp(want, &vm.rgb[3 * p], 3))
            << "RGB565 word " << w << " at " << p % kWidth << ", " << p / kWidth;
    }
    expectPictureViewInScreen(c, screen, 2, true);
}

// Joins the sample files with generated ones; both tests run the whole list.
std::vector<Case> cases() {
    std::vector<Case> all;
    for (const std::string& path : listFiles(SAMPLES_DIR)) {
        // The match is case-sensitive, so a sample ending in .DG2 is not picked up.
        if (path.size() > 4 && path.substr(path.size() - 4) == ".dg2") {
            all.push_back({path, path.substr(path.rfind('/') + 1), readFile(path)});
        }
    }
    struct Generated {
        Kind kind;
        uint32_t width, height;
        const char* name;
        // File size at which the data stops. For 321 x 449 it leaves the 6-byte header, 200 whole
        // rows of 642 bytes and 77 bytes of the next, which ends inside a two-byte pixel.
        uint64_t cut;
    };
    // Placement at both edges, rows cut at 640, lines past 463 (the PC-9821's last) and past 479
    // (the screen's), empty pictures, and files that end early.
    const Generated generated[] = {
        {Kind::Direct, 1, 1, "a.dg2", UINT64_MAX},
        {Kind::Direct, 3, 2, "a.dg2", UINT64_MAX},
        {Kind::Direct, 641, 3, "a.dg2", UINT64_MAX},
        {Kind::Direct, 704, 500, "a.dg2", UINT64_MAX},
        {Kind::Direct, 640, 470, "a.dg2", UINT64_MAX},
        {Kind::Direct, 0, 7, "a.dg2", UINT64_MAX},
        {Kind::Direct, 9, 0, "a.dg2", UINT64_MAX},
        {Kind::Direct, 321, 449, "a.dg2", 6 + 2 * 321 * 200 + 77},
        {Kind::Split, 512, 448, "B36.DG2", UINT64_MAX},
        {Kind::Split, 512, 3, "b00.dg2", 6 + 1024 + 500},
        {Kind::Direct, 512, 3, "b01.dg2", UINT64_MAX},
        {Kind::Palettized, 256, 256, "a.dg2", UINT64_MAX},
        {Kind::Palettized, 700, 481, "a.dg2", UINT64_MAX},
        {Kind::Palettized, 5, 0, "a.dg2", UINT64_MAX},
        {Kind::Palettized, 64, 64, "a.dg2", 6 + 300},
        {Kind::Palettized, 641, 2, "a.dg2", 518 + 641 + 10},
    };
    // Seeds count up in table order, so an entry inserted in the middle changes the contents of
    // those after it.
    uint32_t seed = 77;
    for (const Generated& g : generated) {
        Case c;
        c.label = std::string(g.name) + " " + std::to_string(g.width) + " x " +
                  std::to_string(g.height) + (g.cut != UINT64_MAX ? " cut" : "");
        c.name = g.name;
        c.bytes = makeDg2(g.kind, g.width, g.height, seed++, g.cut);
        all.push_back(c);
    }
    return all;
}

TEST(Dg2Render, Pc9821ScreenAsTheVirtualMachineShowsIt) {
    // A failed ASSERT leaves only the helper, so the remaining cases still run.
    for (const Case& c : cases()) {
        expectPc9821AsVm(c);
    }
}

TEST(Dg2Render, BoardScreenAsTheVirtualMachineShowsIt) {
    for (const Case& c : cases()) {
        expectBoardAsVm(c);
    }
}

}  // namespace
