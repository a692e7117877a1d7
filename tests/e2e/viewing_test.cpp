// Viewing runs on the virtual PC-98 through build/dgpeek-vm: what the screen shows at each wait,
// the keys, and saves on S.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures.h"

namespace {

// Each test fills a scratch directory with generated pictures, runs the viewer with a scripted
// list of keys and compares what the run leaves with values worked out here. Depending on the
// test, that is the screen at a numbered wait, the console text or the saved BMP files. Pixels are
// looked up from a top left corner that centres the picture on column 320 and row 224. For direct
// colour on the cube, the expected indices come from ReferenceDither, which must be fed the rows
// in the order they are drawn because its random state runs on.
const std::string kAbort = sjis("\n中断します.\n");

// Takes a 5-bit channel, 0 to 31, to 0 to 255, rounding down: 16 gives 4080 / 31 = 131, and 31
// gives 255.
uint8_t scale(uint32_t v) {
    return static_cast<uint8_t>(v * 255 / 31);
}

// The PC-9821 shows direct colour through the 6 x 6 x 6 cube: an error diffusion along each row
// whose share is chosen by a random word per pixel. Written here from the description of the
// method, independently of the program.
class ReferenceDither {
  public:
    // Returns one palette index per word and moves the random state on by one step per word, so
    // rows must be passed once each, from the top down.
    std::vector<uint8_t> row(const std::vector<uint16_t>& words) {
        // Three extra entries take the share that the last pixel passes on. The buffer is new for
        // each row, so no error reaches the row below.
        std::vector<uint32_t> work(words.size() * 3 + 3, 0);
        for (size_t p = 0; p < words.size(); ++p) {
            // The top five bits come first and so get the weight 36 in the index. They are blue:
            // the RGB565 test below reads red from the low five bits.
            work[3 * p] = scale((words[p] >> 10) & 31);
            work[3 * p + 1] = scale((words[p] >> 5) & 31);
            work[3 * p + 2] = scale(words[p] & 31);
        }
        std::vector<uint8_t> indices(words.size());
        for (size_t p = 0; p < words.size(); ++p) {
            uint32_t level[3];
            for (int k = 0; k < 3; ++k) {
                level[k] = std::min<uint32_t>(work[3 * p + k] / 51, 5);
                // What is left after the level is taken off is the error to share out, so this
                // must come before the loop that passes it on. A channel of 132 gives level 2 and
                // leaves 30.
                work[3 * p + k] -= 51 * level[k];
            }
            // One draw serves all three channels of a pixel, and the last pixel of a row draws
            // too. The product wraps modulo 2^32, which the sequence relies on.
            state_ = state_ * 22695477u + 1u;
            uint32_t choice = ((state_ >> 16) & 0x7FFF) >> 8 & 3;
            for (int k = 0; k < 3; ++k) {
                uint32_t e = work[3 * p + k];
                // Half is passed on for choices 0 and 1, three quarters for 2, a quarter for 3,
                // and the rest is dropped. Dividing before multiplying matters: an error of 30
                // passes 15, 21 or 7, where 30 * 3 / 4 would give 22.
                work[3 * (p + 1) + k] += choice < 2 ? e / 2 : choice == 2 ? (e / 4) * 3 : e / 4;
            }
            indices[p] = static_cast<uint8_t>(36 * level[0] + 6 * level[1] + level[2]);
        }
        return indices;
    }

  private:
    uint32_t state_ = 1;
};

struct Snapshot {
    Bytes raw;  // 640 x 480 palette indices
};

Snapshot rawAt(const ScratchDir& dir, const std::string& name) {
    return {dir.read("snap/" + name + ".raw")};
}

// Rows are stored from the top, 640 bytes each. Only the whole offset is checked, so an x outside
// 0 to 639 would read from a neighbouring row.
uint8_t at(const Snapshot& s, int x, int y) {
    return s.raw.at(static_cast<size_t>(y) * 640 + x);
}

TEST(ViewingTest, PalettizedPictureIsShownCentredWithItsIndices) {
    for (const char* machine : {"pc9821", "pc98-board"}) {
        ScratchDir dir;
        IndexedPicture picture = makeIndexedPicture(100, 30, 21);
        dir.write("p.dg2", dg2Palettized(picture));
        RunResult r =
            runVm(dir.path(), {"--machine", machine, "--snapshot", dir / "snap", "--keys", "x"},
                  {"p.dg2"});
        ASSERT_EQ(0, r.status) << machine;
        Snapshot s = rawAt(dir, "wait-001");
        ASSERT_EQ(640u * 480u, s.raw.size()) << machine;
        // The vertical centre is row 224, not half of the 480 rows: a 100 x 30 picture starts at
        // 270, 209.
        int left = 320 - 50, top = 224 - 15;
        for (int y = 0; y < 30; ++y) {
            for (int x = 0; x < 100; ++x) {
                ASSERT_EQ(picture.indices[y * 100 + x], at(s, left + x, top + y))
                    << machine << " " << x << "," << y;
            }
        }
        EXPECT_EQ(0, at(s, left - 1, top));
        EXPECT_EQ(0, at(s, left, top - 1));
    }
}

TEST(ViewingTest, DirectColourIsDitheredOntoTheCubeOnThePc9821) {
    ScratchDir dir;
    DirectPicture first = makeDirectPicture(64, 3, 5);
    DirectPicture second = makeDirectPicture(64, 2, 6);
    dir.write("a.dg2", dg2Direct(first));
    dir.write("b.dg2", dg2Direct(second));
    RunResult r = runVm(dir.path(), {"--snapshot", dir / "snap", "--keys", "x,x"}, {"*.dg2"});
    ASSERT_EQ(0, r.status);
    // The random source starts at program start and runs on into the second picture.
    ReferenceDither dither;
    const DirectPicture* pictures[] = {&first, &second};
    for (int n = 0; n < 2; ++n) {
        const DirectPicture& p = *pictures[n];
        Snapshot s = rawAt(dir, n == 0 ? "wait-001" : "wait-002");
        int left = 320 - p.width / 2, top = 224 - p.height / 2;
        for (int y = 0; y < p.height; ++y) {
            std::vector<uint16_t> words(p.words.begin() + y * p.width,
                                        p.words.begin() + (y + 1) * p.width);
            std::vector<uint8_t> want = dither.row(words);
            for (int x = 0; x < p.width; ++x) {
                ASSERT_EQ(want[x], at(s, left + x, top + y))
                    << "picture " << n << " " << x << "," << y;
            }
        }
    }
}

TEST(ViewingTest, KeysBeepAndEsc) {
    ScratchDir dir;
    for (const char* name : {"a.dg2", "b.dg2", "c.dg2"}) {
        dir.write(name, dg2Direct(makeDirectPicture(8, 8, 1)));
    }
    struct Case {
        std::vector<std::string> vm;
        std::vector<std::string> args;
        std::string output;
        std::vector<std::string> saved;
    } cases[] = {
        // Any key but S goes on; S saves; ESC at a wait ends the run below the file's name.
        {{"--keys", "x,S,ESC"}, {"*.dg2", "out"}, "a.dg2\a\r\nb.dg2\a\r\nc.dg2\a" + kAbort, {"b"}},
        {{"--keys", "s,0x01"},
         {"-b", "*.dg2", "out"},
         "a.dg2\r\nb.dg2\r\nc.dg2" + kAbort,
         {"a", "b"}},
        // -k: no wait, no beep, nothing saved; ESC typed ahead is still seen between pictures.
        {{"--keys", "S"}, {"-k", "*.dg2", "out"}, "a.dg2\r\nb.dg2\r\nc.dg2\r\n\r\n", {}},
        {{"--typeahead", "ESC"}, {"-k", "*.dg2", "out"}, "a.dg2" + kAbort, {}},
        // A key typed during the drawing is only looked at for ESC; the wait needs a new key.
        {{"--typeahead", "S", "--keys", "x,x,x"},
         {"*.dg2", "out"},
         "a.dg2\a\r\nb.dg2\a\r\nc.dg2\a\r\n\r\n",
         {}},
    };
    for (const Case& c : cases) {
        dir.mkdir("out");
        RunResult r = runVm(dir.path(), c.vm, c.args);
        EXPECT_EQ(0, r.status) << c.vm[1];
        EXPECT_EQ(bannerLines() + c.output, r.output) << c.vm[1];
        for (const char* name : {"a", "b", "c"}) {
            bool want = std::find(c.saved.begin(), c.saved.end(), name) != c.saved.end();
            EXPECT_EQ(want, dir.exists(std::string("out/") + name + ".bmp"))
                << c.vm[1] << " " << name;
            // The cases share one directory, so a BMP file left here would count as saved in the
            // next case. Removing a file that is not there does no harm.
            std::remove((dir / (std::string("out/") + name + ".bmp")).c_str());
        }
    }
}

TEST(ViewingTest, SaveWritesTheFileAConversionWrites) {
    ScratchDir dir;
    DirectPicture direct = makeDirectPicture(704, 5, 1);
    DirectPicture split = makeDirectPicture(512, 4, 2);
    IndexedPicture indexed = makeIndexedPicture(322, 7, 3);
    Bytes shortFile = dg2Palettized(makeIndexedPicture(40, 40, 4));
    // The header and palette take 518 bytes, so 82 of the 1,600 pixels remain. This file has no
    // independently built BMP here; its saved copy is only compared with the converted one.
    shortFile.resize(600);
    dir.write("a.dg2", dg2Direct(direct));
    dir.write("b00.dg2", dg2SplitRow(split));
    dir.write("c.dg2", dg2Palettized(indexed));
    dir.write("d.dg2", shortFile);
    dir.mkdir("conv");
    ASSERT_EQ(0, runDgpeek(dir.path(), {"-c", "*.dg2", "conv"}).status);
    EXPECT_EQ(bmpTrueColour(direct), dir.read("conv/a.bmp"));
    EXPECT_EQ(bmpTrueColour(split), dir.read("conv/b00.bmp"));
    EXPECT_EQ(bmpIndexed(indexed), dir.read("conv/c.bmp"));
    for (const char* machine : {"pc9821", "pc98-board"}) {
        dir.mkdir(machine);
        RunResult r =
            runVm(dir.path(), {"--machine", machine, "--keys", "S,S,S,S"}, {"*.dg2", machine});
        EXPECT_EQ(0, r.status) << machine;
        for (const char* name : {"a.bmp", "b00.bmp", "c.bmp", "d.bmp"}) {
            EXPECT_EQ(dir.read(std::string("conv/") + name),
                      dir.read(std::string(machine) + "/" + name))
                << machine << " " << name;
        }
    }
}

TEST(ViewingTest, BoardShowsDirectColourAsRgb565) {
    ScratchDir dir;
    DirectPicture picture = makeDirectPicture(16, 2, 9);
    dir.write("a.dg2", dg2Direct(picture));
    RunResult r =
        runVm(dir.path(), {"--machine", "pc98-board", "--snapshot", dir / "snap", "--keys", "x"},
              {"a.dg2"});
    ASSERT_EQ(0, r.status);
    EXPECT_FALSE(dir.exists("snap/wait-001.raw"));  // mode 15 holds no palette indices
    Bytes rgb = readPngRgb(dir / "snap/wait-001.png");
    ASSERT_EQ(640u * 480u * 3, rgb.size());
    int left = 320 - 8, top = 224 - 1;
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 16; ++x) {
            uint16_t w = picture.words[y * 16 + x];
            // 8-bit channels cut to 5, 6 and 5 bits, shown with their top bits repeated below.
            uint32_t r5 = scale(w & 31) >> 3, g6 = scale((w >> 5) & 31) >> 2,
                     b5 = scale((w >> 10) & 31) >> 3;
            // Repeating the top bits lets full intensity reach 255. A channel of 16 scales to 131:
            // five bits keep 16 and show 128 + 4 = 132, six bits keep 32 and show 128 + 2 = 130.
            const uint8_t want[3] = {static_cast<uint8_t>(r5 << 3 | r5 >> 2),
                                     static_cast<uint8_t>(g6 << 2 | g6 >> 4),
                                     static_cast<uint8_t>(b5 << 3 | b5 >> 2)};
            const uint8_t* got = &rgb[((top + y) * 640 + left + x) * 3];
            EXPECT_EQ(0, std::memcmp(want, got, 3)) << x << "," << y;
        }
    }
}

}  // namespace
