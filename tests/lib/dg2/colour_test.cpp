// Colour words to blue, green, red: the table of known words, every word at many row lengths
// (the vector path and the table's rest meet differently at each), and the palette block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include <dg2/dg2.h>
#include "support.h"

namespace {

// The 8-bit value of a 5-bit intensity, written out: v x 255 / 31 rounded down.
uint8_t scaleChannel(uint32_t v) {
    return static_cast<uint8_t>(v * 255 / 31);
}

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
    uint8_t pixels[7];
    std::memset(pixels, 0xAA, sizeof pixels);
    dg2_convert_row(words, pixels, 2);
    const uint8_t want[3] = {c.blue, c.green, c.red};
    EXPECT_EQ(0, std::memcmp(pixels, want, 3));
    EXPECT_EQ(0, std::memcmp(pixels + 3, want, 3));
    EXPECT_EQ(0xAA, pixels[6]);
}

INSTANTIATE_TEST_SUITE_P(
    Words, ColourWordTest,
    testing::Values(WordCase{0x0000, 0, 0, 0}, WordCase{0x7FFF, 255, 255, 255},
                    WordCase{0xFFFF, 255, 255, 255}, WordCase{0x8000, 0, 0, 0},
                    WordCase{0x7C00, 255, 0, 0}, WordCase{0x03E0, 0, 255, 0},
                    WordCase{0x001F, 0, 0, 255}, WordCase{0x1234, 32, 139, 164},
                    WordCase{0x4210, 131, 131, 131}, WordCase{0x0421, 8, 8, 8}),
    [](const testing::TestParamInfo<WordCase>& info) {
        return testsupport::caseName("word_" + std::to_string(info.param.word), info.index);
    });

TEST(ColourScaleTest, EveryIntensityRoundsDown) {
    // Intensity v in all three channels: the word v << 10 | v << 5 | v.
    const uint8_t want[][2] = {{0, 0}, {1, 8}, {15, 123}, {16, 131}, {30, 246}, {31, 255}};
    for (const auto& w : want) {
        uint16_t word = static_cast<uint16_t>(w[0] << 10 | w[0] << 5 | w[0]);
        uint8_t bytes[2] = {static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
        uint8_t pixel[3];
        dg2_convert_row(bytes, pixel, 1);
        EXPECT_EQ(w[1], pixel[0]) << int(w[0]);
        EXPECT_EQ(w[1], pixel[1]) << int(w[0]);
        EXPECT_EQ(w[1], pixel[2]) << int(w[0]);
    }
}

// Every one of the 65,536 words, in rows of many lengths: every length up to 70 and some wide
// ones run the vector path (16 pixels at a time) and the one-at-a-time rest differently, and no
// byte behind the row changes.
TEST(ColourRowTest, EveryWordAtEveryRowLengthMatchesTheChannelFormula) {
    constexpr uint32_t kWords = 65536;
    std::vector<uint8_t> words(2 * kWords);
    std::vector<uint8_t> want(3 * kWords);
    for (uint32_t w = 0; w < kWords; ++w) {
        uint8_t b0 = static_cast<uint8_t>(w >> 8);
        uint8_t b1 = static_cast<uint8_t>(w);
        words[2 * w] = b0;
        words[2 * w + 1] = b1;
        want[3 * w] = scaleChannel((b0 & 0x7C) >> 2);
        want[3 * w + 1] = scaleChannel(((b0 & 0x03) << 3) | (b1 >> 5));
        want[3 * w + 2] = scaleChannel(b1 & 0x1F);
    }
    std::vector<uint32_t> counts = {65536, 65535, 1000, 641, 640, 512, 320, 255};
    for (uint32_t n = 0; n <= 70; ++n) {
        counts.push_back(n);
    }
    std::vector<uint8_t> pixels(3 * kWords + 8);
    for (uint32_t count : counts) {
        // Start at an odd word so that the wide loads are not aligned either.
        uint32_t first = std::min<uint32_t>(4097, kWords - count);
        std::fill(pixels.begin(), pixels.end(), 0xAA);
        dg2_convert_row(words.data() + 2 * first, pixels.data(), count);
        ASSERT_EQ(0, std::memcmp(pixels.data(), want.data() + 3 * first, 3 * count)) << count;
        for (uint32_t i = 3 * count; i < pixels.size(); ++i) {
            ASSERT_EQ(0xAA, pixels[i]) << count << " at " << i;
        }
    }
}

TEST(PaletteBlockTest, EntriesAreBlueGreenRedZero) {
    uint8_t block[DG2_PALETTE_BLOCK_SIZE] = {};
    block[0] = 0x7C;  // entry 0: full blue
    block[2 * 255] = 0x12;
    block[2 * 255 + 1] = 0x34;
    block[2 * 7] = 0xFF;  // bit 15 set: ignored
    block[2 * 7 + 1] = 0xFF;
    uint8_t palette[1024];
    std::memset(palette, 0xEE, sizeof palette);
    dg2_convert_palette(block, palette);
    const uint8_t entry0[4] = {255, 0, 0, 0};
    const uint8_t entry7[4] = {255, 255, 255, 0};
    const uint8_t entry255[4] = {32, 139, 164, 0};
    EXPECT_EQ(0, std::memcmp(palette, entry0, 4));
    EXPECT_EQ(0, std::memcmp(palette + 4 * 7, entry7, 4));
    EXPECT_EQ(0, std::memcmp(palette + 4 * 255, entry255, 4));
    for (uint32_t i = 0; i < 256; ++i) {
        EXPECT_EQ(0, palette[4 * i + 3]) << i;
    }
}

}  // namespace
