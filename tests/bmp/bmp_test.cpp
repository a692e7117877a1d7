/*
 * Checks the BMP header builder and its size arithmetic, against whole headers written out byte by
 * byte and against single fields read back from a built header. The table cases send one picture
 * size through both the row length function and the header builder, so the two must agree on
 * padding.
 */
#include <gtest/gtest.h>

#include <vector>

#include "bmp/bmp.h"

namespace {

std::vector<uint8_t> headerOf(uint16_t width, uint16_t height, uint16_t code) {
    std::vector<uint8_t> h(kBmpHeaderSize);
    buildBmpHeader(h.data(), width, height, code);
    return h;
}

std::vector<uint8_t> withZeros(std::vector<uint8_t> bytes) {
    bytes.resize(kBmpHeaderSize, 0);
    return bytes;
}

TEST(BmpHeaderTest, TrueColour320x224) {
    EXPECT_EQ(
        headerOf(320, 224, kBmpTrueColour),
        withZeros({0x42, 0x4D, 0x36, 0x48, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x36, 0x00, 0x00,
                   0x00, 0x28, 0x00, 0x00, 0x00, 0x40, 0x01, 0x00, 0x00, 0xE0, 0x00, 0x00, 0x00,
                   0x01, 0x00, 0x18, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x48, 0x03, 0x00}));
}

TEST(BmpHeaderTest, Indexed256x256) {
    EXPECT_EQ(
        headerOf(256, 256, kBmpIndexed),
        withZeros({0x42, 0x4D, 0x36, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x36, 0x04, 0x00,
                   0x00, 0x28, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00,
                   0x01, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00}));
}

// Reads a little-endian field. The top byte is made unsigned first, since shifting an int of 128
// or more by 24 would run into the sign bit.
uint32_t field32(const std::vector<uint8_t>& h, uint32_t at) {
    return h[at] | h[at + 1] << 8 | h[at + 2] << 16 | static_cast<uint32_t>(h[at + 3]) << 24;
}

struct SizeCase {
    uint16_t width, height, code;
    uint32_t rowLength, imageSize, fileSize;
};

class BmpSizeTest : public testing::TestWithParam<SizeCase> {};

TEST_P(BmpSizeTest, RowLengthImageAndFileSize) {
    const SizeCase& c = GetParam();
    EXPECT_EQ(c.rowLength, bmpRowLength(c.width, c.code));
    std::vector<uint8_t> h = headerOf(c.width, c.height, c.code);
    EXPECT_EQ(c.imageSize, field32(h, 34));
    EXPECT_EQ(c.fileSize, field32(h, 2));
    EXPECT_EQ(c.width, field32(h, 18));
    EXPECT_EQ(c.height, field32(h, 22));
}

// Rows are padded to a multiple of 4: 321 indexed bytes become 324, two rows make 648, and the
// 1078 bytes of headers and palette bring the file to 1726. A height of 0 leaves just the 54 or
// 1078 bytes before the pixels.
INSTANTIATE_TEST_SUITE_P(
    Pictures, BmpSizeTest,
    testing::Values(
        SizeCase{512, 448, kBmpTrueColour, 1536, 688128, 688182},
        SizeCase{321, 2, kBmpIndexed, 324, 648, 1726}, SizeCase{1, 1, kBmpTrueColour, 4, 4, 58},
        SizeCase{2, 5, kBmpTrueColour, 8, 40, 94}, SizeCase{322, 1, kBmpIndexed, 324, 324, 1402},
        SizeCase{7, 0, kBmpTrueColour, 24, 0, 54}, SizeCase{7, 0, kBmpIndexed, 8, 0, 1078},
        // Heights past 32,767 stay positive: the rows are still stored bottom-up.
        SizeCase{4, 40000, kBmpIndexed, 4, 160000, 161078}));

TEST(BmpSizeTest, LargestPicturesAreSizedWithoutWrapping) {
    EXPECT_EQ(54 + int64_t{196608} * 65535, bmpFileSize(65535, 65535, kBmpTrueColour));
    EXPECT_EQ(1078 + int64_t{65536} * 65535, bmpFileSize(65535, 65535, kBmpIndexed));
}

}  // namespace
