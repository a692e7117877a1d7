// The BMP header laid out, and the sizes of rows and files.
#include <gtest/gtest.h>

#include <vector>

#include <dg2/dg2.h>
#include "support.h"

namespace {

std::vector<uint8_t> headerOf(uint16_t width, uint16_t height, dg2_bmp_form form) {
    std::vector<uint8_t> h(DG2_BMP_HEADER_SIZE);
    dg2_bmp_header(h.data(), width, height, form);
    return h;
}

std::vector<uint8_t> withZeros(std::vector<uint8_t> bytes) {
    bytes.resize(DG2_BMP_HEADER_SIZE, 0);
    return bytes;
}

TEST(BmpHeaderTest, TrueColour320x224) {
    EXPECT_EQ(
        headerOf(320, 224, DG2_BMP_TRUE_COLOUR),
        withZeros({0x42, 0x4D, 0x36, 0x48, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x36, 0x00, 0x00,
                   0x00, 0x28, 0x00, 0x00, 0x00, 0x40, 0x01, 0x00, 0x00, 0xE0, 0x00, 0x00, 0x00,
                   0x01, 0x00, 0x18, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x48, 0x03, 0x00}));
}

TEST(BmpHeaderTest, Indexed256x256) {
    EXPECT_EQ(
        headerOf(256, 256, DG2_BMP_INDEXED),
        withZeros({0x42, 0x4D, 0x36, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x36, 0x04, 0x00,
                   0x00, 0x28, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00,
                   0x01, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00}));
}

uint32_t field32(const std::vector<uint8_t>& h, uint32_t at) {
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
    EXPECT_EQ(54 + uint64_t{196608} * 65535, dg2_bmp_file_size(65535, 65535, DG2_BMP_TRUE_COLOUR));
    EXPECT_EQ(1078 + uint64_t{65536} * 65535, dg2_bmp_file_size(65535, 65535, DG2_BMP_INDEXED));
}

}  // namespace
