/*
 * Checks how a picture's layout is chosen from its header and name, and how the sizes are read
 * from the header. The height stays 448 in the layout cases, so they differ in magic, width and
 * name alone.
 */
#include <gtest/gtest.h>

#include "dg2/dg2.h"

namespace {

Dg2Header header(const char magic[2], uint16_t width, uint16_t height) {
    return Dg2Header{{static_cast<uint8_t>(magic[0]), static_cast<uint8_t>(magic[1]),
                      static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(width),
                      static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height)}};
}

struct LayoutCase {
    const char* magic;
    uint16_t width;
    const char* name;
    Dg2Layout layout;
};

class LayoutTest : public testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutTest, ChoosesByMagicWidthAndName) {
    const LayoutCase& c = GetParam();
    EXPECT_EQ(c.layout, dg2Layout(header(c.magic, c.width, 448), c.name));
}

// Split rows take DC, width 512 and a fitting name together: B01, B001 and B0 fail on the name,
// and B00 fails at width 320. PP is palettized even with a width and name that would split under
// DC. Lower-case magic is refused, although a lower-case b in the name is accepted.
INSTANTIATE_TEST_SUITE_P(Headers, LayoutTest,
                         testing::Values(LayoutCase{"DC", 512, "B00", Dg2SplitRow},
                                         LayoutCase{"DC", 512, "b36", Dg2SplitRow},
                                         LayoutCase{"DC", 512, "b02", Dg2SplitRow},
                                         LayoutCase{"DC", 512, "B10", Dg2SplitRow},
                                         LayoutCase{"DC", 512, "B01", Dg2DirectColour},
                                         LayoutCase{"DC", 512, "B001", Dg2DirectColour},
                                         LayoutCase{"DC", 512, "B0", Dg2DirectColour},
                                         LayoutCase{"DC", 320, "B00", Dg2DirectColour},
                                         LayoutCase{"PP", 512, "B00", Dg2Palettized},
                                         LayoutCase{"dc", 320, "x", Dg2Unsupported},
                                         LayoutCase{"pp", 320, "x", Dg2Unsupported},
                                         LayoutCase{"XY", 320, "x", Dg2Unsupported}));

// 0xFFFE would read as -2 if taken as signed, and 0x0140 as 0x4001 with its bytes swapped.
TEST(HeaderTest, SizesAreBigEndianUnsigned) {
    Dg2Header h = header("DC", 0xFFFE, 0x0140);
    EXPECT_EQ(65534, dg2Width(h));
    EXPECT_EQ(320, dg2Height(h));
}

}  // namespace
