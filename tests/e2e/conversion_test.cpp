// Conversion runs: every layout against BMP files built independently from the same pixels.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

#include "fixtures.h"
#include "support.h"

namespace {

// Follows the file's name on its own line of the listing; the expectations add the line end.
const std::string kUnsupported = sjis("\t未対応のフォーマットです.");

struct DirectCase {
    uint16_t width, height;
};

class DirectColourTest : public testing::TestWithParam<DirectCase> {};

// With no output argument the picture lands beside its source, the extension replaced by .bmp. The
// whole listing is compared too, so an unexpected message fails the test even when the pixels are
// right.
TEST_P(DirectColourTest, MatchesTheReferenceFile) {
    const DirectCase& c = GetParam();
    ScratchDir dir;
    // The last argument changes with the size, 2464 for 320 x 224 and 17 for 2 x 3.
    DirectPicture picture = makeDirectPicture(c.width, c.height, c.width * 7u + c.height);
    dir.write("pic.dg2", dg2Direct(picture));
    RunResult r = runDgpeek(dir.path(), {"-c", "pic.dg2"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(bannerLines() + "pic.dg2\r\n\r\n", r.output);
    EXPECT_EQ(bmpTrueColour(picture), dir.read("pic.bmp"));
}

// 5 x 0 has no rows and must still give the reference file; 65535 is the largest side a 16-bit
// field holds.
INSTANTIATE_TEST_SUITE_P(Sizes, DirectColourTest,
                         testing::Values(DirectCase{320, 224}, DirectCase{1, 1}, DirectCase{2, 3},
                                         DirectCase{640, 4}, DirectCase{641, 3}, DirectCase{704, 5},
                                         DirectCase{5, 0}, DirectCase{65535, 1}, DirectCase{1, 700},
                                         // Under a split-row name but not 512 wide: plain layout.
                                         DirectCase{320, 2}),
                         [](const testing::TestParamInfo<DirectCase>& info) {
                             return testsupport::caseName(std::to_string(info.param.width) + "x" +
                                                              std::to_string(info.param.height),
                                                          info.index);
                         });

// Upper and lower case names both select the split layout. The pattern "*.dg2" has to find the
// extension ".Dg2" as well, and the output keeps the case of the name: "B02.Dg2" becomes
// "B02.bmp".
TEST(SplitRowTest, RowsAreRejoinedInTheirNaturalOrder) {
    for (const char* name : {"b00", "B02", "b10", "B36"}) {
        ScratchDir dir;
        DirectPicture picture = makeDirectPicture(512, 6, 99);
        dir.write(std::string(name) + ".Dg2", dg2SplitRow(picture));
        RunResult r = runDgpeek(dir.path(), {"-c", "*.dg2"});
        EXPECT_EQ(0, r.status);
        EXPECT_EQ(bmpTrueColour(picture), dir.read(std::string(name) + ".bmp")) << name;
    }
}

// The width of 512 is not enough: b01 is not among the split-row names, so the rows must be read
// straight through.
TEST(SplitRowTest, OtherNamesReadTheSameBytesPlain) {
    ScratchDir dir;
    DirectPicture picture = makeDirectPicture(512, 3, 5);
    dir.write("b01.dg2", dg2Direct(picture));
    runDgpeek(dir.path(), {"-c", "b01.dg2"});
    EXPECT_EQ(bmpTrueColour(picture), dir.read("b01.bmp"));
}

struct IndexedCase {
    uint16_t width, height;
};

class PalettizedTest : public testing::TestWithParam<IndexedCase> {};

TEST_P(PalettizedTest, MatchesTheReferenceFile) {
    const IndexedCase& c = GetParam();
    ScratchDir dir;
    IndexedPicture picture = makeIndexedPicture(c.width, c.height, c.width + 3u * c.height);
    dir.write("pal.dg2", dg2Palettized(picture));
    RunResult r = runDgpeek(dir.path(), {"-c", "pal.dg2"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(bmpIndexed(picture), dir.read("pal.bmp"));
}

// 9 x 0 has a palette but no pixels, and 3 x 40000 has a height beyond what a signed 16-bit number
// holds.
INSTANTIATE_TEST_SUITE_P(Sizes, PalettizedTest,
                         testing::Values(IndexedCase{256, 256}, IndexedCase{322, 3},
                                         IndexedCase{321, 2}, IndexedCase{1, 1}, IndexedCase{9, 0},
                                         IndexedCase{1000, 2}, IndexedCase{3, 40000}),
                         [](const testing::TestParamInfo<IndexedCase>& info) {
                             return testsupport::caseName(std::to_string(info.param.width) + "x" +
                                                              std::to_string(info.param.height),
                                                          info.index);
                         });

// Each cut file must convert with status 0, exactly as if zero bytes had been appended up to its
// full length.
TEST(ShortFileTest, MissingBytesComeOutAsZero) {
    ScratchDir dir;
    DirectPicture direct = makeDirectPicture(5, 4, 11);
    IndexedPicture indexed = makeIndexedPicture(6, 4, 12);
    Bytes directFile = dg2Direct(direct);
    Bytes indexedFile = dg2Palettized(indexed);
    // Cuts fall at the header's end, inside a value and one byte before the end. "d_row0" keeps
    // one whole colour word and the high byte of the next; "p_palette" keeps 50 whole entries and
    // the high byte of entry 50; "p_row0" keeps the full palette and two of the first row's six
    // indices.
    const struct {
        const char* name;
        size_t keep;
    } cuts[] = {{"d_header", 6},
                {"d_row0", 6 + 3},
                {"d_last", directFile.size() - 1},
                {"p_header", 6},
                {"p_palette", 6 + 101},
                {"p_row0", 518 + 2},
                {"p_last", indexedFile.size() - 1}};
    for (const auto& cut : cuts) {
        // The first letter of the name tells which picture was cut, so new entries must keep to
        // "d" or "p".
        bool isDirect = cut.name[0] == 'd';
        const Bytes& whole = isDirect ? directFile : indexedFile;
        dir.write(std::string(cut.name) + ".dg2", Bytes(whole.begin(), whole.begin() + cut.keep));
        // The reference: the same picture with every byte the file lacks taken as zero.
        Bytes padded = Bytes(whole.begin(), whole.begin() + cut.keep);
        padded.resize(whole.size(), 0);
        Bytes want;
        if (isDirect) {
            DirectPicture p = direct;
            for (size_t i = 0; i < p.words.size(); ++i) {
                // Words are stored high byte first, after the 6-byte header. For "d_row0", word 1
                // takes byte 8 from the file and byte 9 from the padding, so only its low half is
                // zero.
                p.words[i] = static_cast<uint16_t>(padded[6 + 2 * i] << 8 | padded[7 + 2 * i]);
            }
            want = bmpTrueColour(p);
        } else {
            IndexedPicture p = indexed;
            for (size_t i = 0; i < 256; ++i) {
                p.palette[i] = static_cast<uint16_t>(padded[6 + 2 * i] << 8 | padded[7 + 2 * i]);
            }
            // Indices start at 518: 6 header bytes and 256 palette entries of 2 bytes. Missing
            // ones become index 0, which shows as whatever colour entry 0 has, not necessarily
            // black.
            std::copy(padded.begin() + 518, padded.end(), p.indices.begin());
            want = bmpIndexed(p);
        }
        RunResult r = runDgpeek(dir.path(), {"-c", std::string(cut.name) + ".dg2"});
        EXPECT_EQ(0, r.status) << cut.name;
        EXPECT_EQ(want, dir.read(std::string(cut.name) + ".bmp")) << cut.name;
    }
}

// From h2 on the magic is there, yet without all six bytes the file is only listed: no
// unsupported-format message, no output file, and the status stays 0.
TEST(ShortFileTest, FilesShorterThanTheHeaderAreOfNoKnownKind) {
    ScratchDir dir;
    for (size_t n = 0; n <= 5; ++n) {
        Bytes header = {'D', 'C', 0, 1, 0, 1};
        dir.write("h" + std::to_string(n) + ".dg2", Bytes(header.begin(), header.begin() + n));
    }
    RunResult r = runDgpeek(dir.path(), {"-c", "*.dg2"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(bannerLines() + "h0.dg2\r\nh1.dg2\r\nh2.dg2\r\nh3.dg2\r\nh4.dg2\r\nh5.dg2\r\n\r\n",
              r.output);
    for (size_t n = 0; n <= 5; ++n) {
        EXPECT_FALSE(dir.exists("h" + std::to_string(n) + ".bmp"));
    }
}

// The sides in the header are enough for the refusal, as neither huge file has any data behind it.
// 65535 x 65535 is 4,294,836,225 pixels, past 2 GiB even at one byte each. z.dg2 sorts last to
// show that a refusal does not stop the run or change its status.
TEST(LimitsTest, PicturesWhoseFileWouldPass2GiBAreRefused) {
    ScratchDir dir;
    dir.write("huge.dg2", {'D', 'C', 0xFF, 0xFF, 0xFF, 0xFF});
    dir.write("hugepal.dg2", {'P', 'P', 0xFF, 0xFF, 0xFF, 0xFF});
    dir.write("z.dg2", dg2Direct(makeDirectPicture(2, 2, 3)));
    RunResult r = runDgpeek(dir.path(), {"-c", "*.dg2"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(bannerLines() + "huge.dg2" + kUnsupported + "\r\nhugepal.dg2" + kUnsupported +
                  "\r\nz.dg2\r\n\r\n",
              r.output);
    EXPECT_FALSE(dir.exists("huge.bmp"));
    EXPECT_FALSE(dir.exists("hugepal.bmp"));
    EXPECT_TRUE(dir.exists("z.bmp"));
}

TEST(OutputTest, ExistingFileIsReplaced) {
    ScratchDir dir;
    DirectPicture picture = makeDirectPicture(4, 4, 8);
    dir.write("p.dg2", dg2Direct(picture));
    // Far longer than a 4 x 4 picture, so old bytes would show at the end if the file were
    // overwritten without being cut.
    dir.write("p.bmp", Bytes(100000, 0x55));
    runDgpeek(dir.path(), {"-c", "p.dg2"});
    EXPECT_EQ(bmpTrueColour(picture), dir.read("p.bmp"));
}

TEST(OutputTest, FullDiskEndsTheRunWithTheWriteMessage) {
    ScratchDir dir;
    dir.write("p.dg2", dg2Direct(makeDirectPicture(4, 4, 8)));
    dir.mkdir("out");
    // /dev/full opens normally but fails writes with "no space left", so the link in the output's
    // place brings on a full disk. Unlike a refused picture, this ends the run with status 1.
    ASSERT_EQ(0, symlink("/dev/full", (dir / "out/p.bmp").c_str()));
    RunResult r = runDgpeek(dir.path(), {"-c", "p.dg2", "out"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(bannerLines() + "p.dg2" + sjis("\nﾌｧｲﾙが書けません.\n"), r.output);
}

TEST(NamesTest, JapaneseNamesAreListedInShiftJisAndConvertedUnderTheirName) {
    ScratchDir dir;
    DirectPicture picture = makeDirectPicture(3, 3, 4);
    dir.write("日本語.dg2", dg2Direct(picture));
    dir.write("表.dg2", dg2Direct(picture));  // 表 is 95 5C: its second byte looks like "\"
    RunResult r = runDgpeek(dir.path(), {"-c", "*.dg2"});
    EXPECT_EQ(0, r.status);
    // The listing must carry the names in Shift-JIS, while the files on disk are looked up below
    // under the same names they were written with.
    EXPECT_EQ(bannerLines() + sjis("日本語.dg2\n表.dg2\n\n"), r.output);
    EXPECT_EQ(bmpTrueColour(picture), dir.read("日本語.bmp"));
    EXPECT_EQ(bmpTrueColour(picture), dir.read("表.bmp"));
}

// The directory's last Shift-JIS byte is 5C, the code of a backslash. Taken for a separator, it
// would leave none between directory and name, and the picture would not arrive inside the
// directory.
TEST(NamesTest, OutputDirectoryEndingInADoubleByteCharacterIsFound) {
    ScratchDir dir;
    dir.write("p.dg2", dg2Direct(makeDirectPicture(3, 3, 4)));
    dir.mkdir("表");
    RunResult r = runDgpeek(dir.path(), {"-c", "p.dg2", "表"});
    EXPECT_EQ(0, r.status);
    EXPECT_TRUE(dir.exists("表/p.bmp"));
}

}  // namespace
