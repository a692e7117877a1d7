// The layout by magic, width and name, and the header's sides.
#include <gtest/gtest.h>

#include <dg2/dg2.h>
#include "support.h"

namespace {

// Feeds bare 6-byte headers to dg2_inspect and checks which layout it picks and which status it
// returns. Each table row supplies the magic, width and file name, and the test builds the header
// from them with a fixed height. A separate test reads both sides back from a header whose width
// has its top bit set.
struct LayoutCase {
    const char* magic;
    uint16_t width;
    const char* name;
    dg2_layout layout;
    dg2_status status;
};

class LayoutTest : public testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutTest, ChoosesByMagicWidthAndName) {
    const LayoutCase& c = GetParam();
    // The height bytes 0x01C0 make 448. No pixels follow, yet a known magic must still give
    // DG2_OK.
    const uint8_t header[6] = {static_cast<uint8_t>(c.magic[0]),
                               static_cast<uint8_t>(c.magic[1]),
                               static_cast<uint8_t>(c.width >> 8),
                               static_cast<uint8_t>(c.width),
                               0x01,
                               0xC0};
    dg2_info info;
    EXPECT_EQ(c.status, dg2_inspect(header, sizeof header, c.name, &info));
    // Compared for refused magics too, so info has to be filled in even when the status is
    // DG2_EMAGIC.
    EXPECT_EQ(c.layout, info.layout);
}

// The name counts only for DC at width 512: B00.DG2 gives split there, direct at 511, and
// palettized under PP. Letter case, a leading directory and a lacking extension make no
// difference, while B01, B001 and B0 stay direct.
INSTANTIATE_TEST_SUITE_P(
    Headers, LayoutTest,
    testing::Values(LayoutCase{"DC", 512, "B00.DG2", DG2_LAYOUT_SPLIT, DG2_OK},
                    LayoutCase{"DC", 512, "b36.dg2", DG2_LAYOUT_SPLIT, DG2_OK},
                    LayoutCase{"DC", 512, "b02", DG2_LAYOUT_SPLIT, DG2_OK},
                    LayoutCase{"DC", 512, "dir/B10.Dg2", DG2_LAYOUT_SPLIT, DG2_OK},
                    LayoutCase{"DC", 512, "B01.DG2", DG2_LAYOUT_DIRECT, DG2_OK},
                    LayoutCase{"DC", 512, "B001.DG2", DG2_LAYOUT_DIRECT, DG2_OK},
                    LayoutCase{"DC", 512, "B0.DG2", DG2_LAYOUT_DIRECT, DG2_OK},
                    LayoutCase{"DC", 512, nullptr, DG2_LAYOUT_DIRECT, DG2_OK},
                    LayoutCase{"DC", 320, "B00.DG2", DG2_LAYOUT_DIRECT, DG2_OK},
                    LayoutCase{"DC", 511, "B00.DG2", DG2_LAYOUT_DIRECT, DG2_OK},
                    LayoutCase{"PP", 512, "B00.DG2", DG2_LAYOUT_PALETTIZED, DG2_OK},
                    LayoutCase{"dc", 320, "x", DG2_LAYOUT_UNKNOWN, DG2_EMAGIC},
                    LayoutCase{"pp", 320, "x", DG2_LAYOUT_UNKNOWN, DG2_EMAGIC},
                    LayoutCase{"XY", 320, "x", DG2_LAYOUT_UNKNOWN, DG2_EMAGIC}),
    [](const testing::TestParamInfo<LayoutCase>& info) {
        // A null name is replaced first, because appending a null pointer to a std::string is
        // undefined.
        return testsupport::caseName(std::string(info.param.magic) + " " +
                                         std::to_string(info.param.width) + " " +
                                         (info.param.name ? info.param.name : "unnamed"),
                                     info.index);
    });

// 0xFFFE must read as 65534; a signed 16-bit reading would give -2, and swapped bytes would turn
// the height 0x0140 = 320 into 0x4001.
TEST(HeaderTest, SidesAreBigEndianUnsigned) {
    const uint8_t header[6] = {'D', 'C', 0xFF, 0xFE, 0x01, 0x40};
    dg2_info info;
    ASSERT_EQ(DG2_OK, dg2_inspect(header, sizeof header, nullptr, &info));
    EXPECT_EQ(65534u, info.width);
    EXPECT_EQ(320u, info.height);
}

}  // namespace
