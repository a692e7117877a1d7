// The BMP header laid out, and the sizes of rows and files.
#include <gtest/gtest.h>

#include <cstring>

#include <vector>

#include <dg2/dg2.h>
#include "support.h"

namespace {

// Checks the BMP arithmetic of dg2 without any DG2 file. Headers are written into a vector and
// compared whole with literal bytes, or read back field by field for a table of sizes. The largest
// sides go to the 64-bit file size function, as their true-colour total does not fit the header's
// 32-bit field. The row and palette converters are run on buffers prefilled or patterned so that a
// stray write or a swapped channel shows.
std::vector<uint8_t> headerOf(uint16_t width, uint16_t height, dg2_bmp_form form) {
    std::vector<uint8_t> h(DG2_BMP_HEADER_SIZE);
    dg2_bmp_header(h.data(), width, height, form);
    return h;
}

// The expected lists stop after the image size at bytes 34 to 37; filling up with zeros makes the
// comparison also demand that the rest of the header is zero.
std::vector<uint8_t> withZeros(std::vector<uint8_t> bytes) {
    bytes.resize(DG2_BMP_HEADER_SIZE, 0);
    return bytes;
}

// 320 x 3 = 960 bytes a row needs no padding, so the image is 960 x 224 = 215,040 (0x34800) bytes
// and the file 54 more, 0x34836.
TEST(BmpHeaderTest, TrueColour320x224) {
    EXPECT_EQ(
        headerOf(320, 224, DG2_BMP_TRUE_COLOUR),
        withZeros({0x42, 0x4D, 0x36, 0x48, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x36, 0x00, 0x00,
                   0x00, 0x28, 0x00, 0x00, 0x00, 0x40, 0x01, 0x00, 0x00, 0xE0, 0x00, 0x00, 0x00,
                   0x01, 0x00, 0x18, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x48, 0x03, 0x00}));
}

// The pixels start at 0x436 = 1078, which is the 54-byte header plus 256 palette entries of 4
// bytes.
TEST(BmpHeaderTest, Indexed256x256) {
    EXPECT_EQ(
        headerOf(256, 256, DG2_BMP_INDEXED),
        withZeros({0x42, 0x4D, 0x36, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x36, 0x04, 0x00,
                   0x00, 0x28, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00,
                   0x01, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00}));
}

uint32_t field32(const std::vector<uint8_t>& h, uint32_t at) {
    // The top byte is cast before the shift because a byte promotes to signed int, where 0x80 or
    // more shifted by 24 would not fit.
    return h[at] | h[at + 1] << 8 | h[at + 2] << 16 | static_cast<uint32_t>(h[at + 3]) << 24;
}

struct SizeCase {
    uint16_t width, height;
    dg2_bmp_form form;
    uint32_t rowLength, imageSize, fileSize;
};

class BmpSizeTest : public testing::TestWithParam<SizeCase> {};

TEST_P(BmpSizeTest, RowLengthImageAndFileSize) {
    const SizeCase& c = GetParam();
    EXPECT_EQ(c.rowLength, dg2_bmp_row_length(c.width, c.form));
    std::vector<uint8_t> h = headerOf(c.width, c.height, c.form);
    EXPECT_EQ(c.imageSize, field32(h, 34));
    EXPECT_EQ(c.fileSize, field32(h, 2));
    EXPECT_EQ(c.width, field32(h, 18));
    EXPECT_EQ(c.height, field32(h, 22));
}

// Rows round up to a multiple of 4: 321 indices take 324 bytes, two rows 648, and with the 1078
// before them the file has 1726. A height of 0 leaves only what precedes the pixels.
INSTANTIATE_TEST_SUITE_P(
    Pictures, BmpSizeTest,
    testing::Values(SizeCase{512, 448, DG2_BMP_TRUE_COLOUR, 1536, 688128, 688182},
                    SizeCase{321, 2, DG2_BMP_INDEXED, 324, 648, 1726},
                    SizeCase{1, 1, DG2_BMP_TRUE_COLOUR, 4, 4, 58},
                    SizeCase{2, 5, DG2_BMP_TRUE_COLOUR, 8, 40, 94},
                    SizeCase{322, 1, DG2_BMP_INDEXED, 324, 324, 1402},
                    SizeCase{7, 0, DG2_BMP_TRUE_COLOUR, 24, 0, 54},
                    SizeCase{7, 0, DG2_BMP_INDEXED, 8, 0, 1078},
                    // Heights past 32,767 stay positive: the rows are still stored bottom-up.
                    SizeCase{4, 40000, DG2_BMP_INDEXED, 4, 160000, 161078}),
    [](const testing::TestParamInfo<SizeCase>& info) {
        return testsupport::caseName(std::to_string(info.param.width) + "x" +
                                         std::to_string(info.param.height) + "_" +
                                         std::to_string(info.param.form) + "bit",
                                     info.index);
    });

TEST(BmpSizeTest, LargestPicturesAreSizedWithoutWrapping) {
    // 65535 x 3 = 196,605 rounds up to 196,608 a row; the product passes 2^32, hence the 64-bit
    // operand.
    EXPECT_EQ(54 + uint64_t{196608} * 65535, dg2_bmp_file_size(65535, 65535, DG2_BMP_TRUE_COLOUR));
    EXPECT_EQ(1078 + uint64_t{65536} * 65535, dg2_bmp_file_size(65535, 65535, DG2_BMP_INDEXED));
}

}  // namespace

// A screen's view as BMP rows: red, green, blue turned to blue, green, red, indices as they are,
// the padding zero and nothing written past the row; the palette to blue, green, red, 0.
TEST(BmpOfPixels, RowsAndPaletteOfAViewsPixels) {
    const uint8_t rgb[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    uint8_t row[16];
    std::memset(row, 0xAA, sizeof row);
    ASSERT_EQ(dg2_bmp_row_of_pixels(rgb, 3, DG2_BMP_TRUE_COLOUR, row, 12), DG2_OK);
    const uint8_t wantTrue[] = {3, 2, 1, 6, 5, 4, 9, 8, 7, 0, 0, 0, 0xAA};
    EXPECT_EQ(0, std::memcmp(row, wantTrue, sizeof wantTrue));
    // Filled again, since the zeros left by the first call could pass for padding.
    std::memset(row, 0xAA, sizeof row);
    ASSERT_EQ(dg2_bmp_row_of_pixels(rgb, 5, DG2_BMP_INDEXED, row, 8), DG2_OK);
    const uint8_t wantIndexed[] = {1, 2, 3, 4, 5, 0, 0, 0, 0xAA};
    EXPECT_EQ(0, std::memcmp(row, wantIndexed, sizeof wantIndexed));
    // One byte less than the padded row of 12 is refused, although the 9 pixel bytes would fit.
    EXPECT_EQ(dg2_bmp_row_of_pixels(rgb, 3, DG2_BMP_TRUE_COLOUR, row, 11), DG2_EBUFSIZE);
    EXPECT_EQ(dg2_bmp_row_of_pixels(nullptr, 3, DG2_BMP_INDEXED, row, 4), DG2_EINVAL);
    EXPECT_EQ(dg2_bmp_row_of_pixels(rgb, 0, DG2_BMP_INDEXED, nullptr, 0), DG2_OK);

    uint8_t paletteRgb[768];
    // Stepping by 7 gives the three channels of an entry different values, so a wrong order cannot
    // pass: entry 0 is 0, 7, 14 and must become 14, 7, 0, 0.
    for (int i = 0; i < 768; ++i) {
        paletteRgb[i] = static_cast<uint8_t>(i * 7);
    }
    uint8_t bmp[DG2_BMP_PALETTE_SIZE];
    dg2_bmp_palette_of_rgb(paletteRgb, bmp);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(bmp[4 * i], paletteRgb[3 * i + 2]) << i;
        ASSERT_EQ(bmp[4 * i + 1], paletteRgb[3 * i + 1]) << i;
        ASSERT_EQ(bmp[4 * i + 2], paletteRgb[3 * i]) << i;
        ASSERT_EQ(bmp[4 * i + 3], 0) << i;
    }
}
