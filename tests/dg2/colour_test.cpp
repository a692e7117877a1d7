/*
 * Checks the conversion of 15-bit colour words, stored high byte first, to blue, green and red
 * bytes, for pixel rows and for palette blocks. A table of known words fixes the bit positions and
 * the rounding. scaleChannel, itself checked against fixed values, then serves as the yardstick
 * for a sweep over all 16-bit words. Buffers filled beforehand with a marker byte show writes
 * beyond the row.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "dg2/colour.h"

namespace {

struct WordCase {
    uint16_t word;
    uint8_t blue, green, red;
};

class ColourWordTest : public testing::TestWithParam<WordCase> {};

TEST_P(ColourWordTest, ConvertsToBlueGreenRed) {
    const WordCase& c = GetParam();
    // Two copies of the word, stored high byte first, also check the pixel stride.
    uint8_t words[4] = {static_cast<uint8_t>(c.word >> 8), static_cast<uint8_t>(c.word),
                        static_cast<uint8_t>(c.word >> 8), static_cast<uint8_t>(c.word)};
    // Two pixels take 6 bytes; the seventh is a guard that must keep its 0xAA.
    uint8_t pixels[7];
    std::memset(pixels, 0xAA, sizeof pixels);
    convertColourRow(words, pixels, 2);
    const uint8_t want[3] = {c.blue, c.green, c.red};
    EXPECT_EQ(0, std::memcmp(pixels, want, 3));
    EXPECT_EQ(0, std::memcmp(pixels + 3, want, 3));
    EXPECT_EQ(0xAA, pixels[6]);
}

// 0x1234 splits into blue 4, green 17 and red 20, which scale to 32, 139 and 164. The top bit
// carries no colour: 0x8000 is black, and 0xFFFF is white like 0x7FFF.
INSTANTIATE_TEST_SUITE_P(Words, ColourWordTest,
                         testing::Values(WordCase{0x0000, 0, 0, 0}, WordCase{0x7FFF, 255, 255, 255},
                                         WordCase{0xFFFF, 255, 255, 255}, WordCase{0x8000, 0, 0, 0},
                                         WordCase{0x7C00, 255, 0, 0}, WordCase{0x03E0, 0, 255, 0},
                                         WordCase{0x001F, 0, 0, 255},
                                         WordCase{0x1234, 32, 139, 164},
                                         WordCase{0x4210, 131, 131, 131},
                                         WordCase{0x0421, 8, 8, 8}));

TEST(ColourScaleTest, EveryIntensityRoundsDown) {
    // These values are v * 255 / 31 cut to an integer: 30 gives 246.8, so 246.
    const uint8_t want[][2] = {{0, 0}, {1, 8}, {15, 123}, {16, 131}, {30, 246}, {31, 255}};
    for (const auto& w : want) {
        EXPECT_EQ(w[1], scaleChannel(w[0])) << int(w[0]);
    }
}

// Every one of the 65,536 words, in rows of many lengths: each length runs the wide paths (32, 16
// and 8 pixels at a time) and the one-at-a-time rest differently, and no byte behind the row
// changes.
TEST(ColourRowTest, EveryWordAtEveryRowLengthMatchesTheChannelFormula) {
    constexpr uint32_t kWords = 65536;
    std::vector<uint8_t> words(2 * kWords);
    std::vector<uint8_t> want(3 * kWords);
    for (uint32_t w = 0; w < kWords; ++w) {
        uint8_t b0 = static_cast<uint8_t>(w >> 8);
        uint8_t b1 = static_cast<uint8_t>(w);
        words[2 * w] = b0;
        words[2 * w + 1] = b1;
        want[3 * w] = scaleChannel(static_cast<uint8_t>((b0 & 0x7C) >> 2));
        // Green is split between the bytes, two upper bits in b0 and three lower bits in b1. For
        // 0x03E0 that is 24 | 7 = 31, full green.
        want[3 * w + 1] = scaleChannel(static_cast<uint8_t>(((b0 & 0x03) << 3) | (b1 >> 5)));
        want[3 * w + 2] = scaleChannel(static_cast<uint8_t>(b1 & 0x1F));
    }
    // The 8 extra bytes leave a guard behind the row even when it covers all the words.
    std::vector<uint8_t> pixels(3 * kWords + 8);
    for (int32_t count : {65536, 65535, 640, 512, 320, 63, 33, 32, 31, 17, 16, 9, 8, 7, 1}) {
        // Start at an odd word so that the wide loads are not aligned either.
        uint32_t first = std::min<uint32_t>(4097, kWords - static_cast<uint32_t>(count));
        std::fill(pixels.begin(), pixels.end(), 0xAA);
        convertColourRow(words.data() + 2 * first, pixels.data(), count);
        ASSERT_EQ(0, std::memcmp(pixels.data(), want.data() + 3 * first, 3 * count)) << count;
        for (uint32_t i = 3 * count; i < pixels.size(); ++i) {
            ASSERT_EQ(0xAA, pixels[i]) << count << " at " << i;
        }
    }
}

TEST(ColourRowTest, CountOfZeroOrLessConvertsNothing) {
    uint8_t words[2] = {0x7F, 0xFF};
    uint8_t pixels[3] = {1, 2, 3};
    convertColourRow(words, pixels, 0);
    convertColourRow(words, pixels, -5);
    EXPECT_EQ(1, pixels[0]);
    EXPECT_EQ(3, pixels[2]);
}

TEST(PaletteBlockTest, EntriesAreBlueGreenRedZero) {
    uint8_t block[kPaletteBlockSize] = {};
    block[0] = 0x7C;  // entry 0: full blue
    // Entry 255 is the last word of the block, bytes 510 and 511. The 0xEE fill below makes a
    // fourth byte that was not written show up.
    block[2 * 255] = 0x12;
    block[2 * 255 + 1] = 0x34;
    uint8_t palette[kPaletteEntries * 4];
    std::memset(palette, 0xEE, sizeof palette);
    convertPaletteBlock(block, palette);
    const uint8_t entry0[4] = {255, 0, 0, 0};
    const uint8_t entry255[4] = {32, 139, 164, 0};
    EXPECT_EQ(0, std::memcmp(palette, entry0, 4));
    EXPECT_EQ(0, std::memcmp(palette + 4 * 255, entry255, 4));
    for (uint32_t i = 0; i < kPaletteEntries; ++i) {
        EXPECT_EQ(0, palette[4 * i + 3]) << i;
    }
}

}  // namespace
