// Other kinds of picture told by their first bytes, and what is not one of them.
#include <gtest/gtest.h>

#include <string>

#include <dg2/dg2.h>

namespace {

TEST(Dg2OtherKind, NamesPicturesOfOtherKindsByTheirFirstBytes) {
    struct Case {
        std::string head;
        const char* kind;  // nullptr: none
    } cases[] = {
        {std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "PNG"},
        {std::string("BM\x36\x00\x0c\x00", 6), "BMP"},
        {"BM", "BMP"},
        {"\xff\xd8\xff\xe0", "JPEG"},
        {"GIF87a", "GIF"},
        {"GIF89a\x01\x00", "GIF"},
        // One byte short of each signature, and near misses.
        {"\x89PNG\r\n\x1a", nullptr},
        {"B", nullptr},
        {"\xff\xd8", nullptr},
        {"GIF89", nullptr},
        {"GIF90a", nullptr},
        {"bm", nullptr},
        // DG2 files and others.
        {std::string("DC\x00\x01\x00\x01\x7f\xff", 8), nullptr},
        {std::string("PP\x00\x00\x00\x00", 6), nullptr},
        {"PPS: meeting notes", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        const char* kind = dg2_other_kind(c.head.data(), c.head.size());
        if (c.kind == nullptr) {
            EXPECT_EQ(kind, nullptr) << c.head;
        } else {
            ASSERT_NE(kind, nullptr) << c.head;
            EXPECT_STREQ(kind, c.kind) << c.head;
        }
    }
    // Only the size given is read: a PNG signature cut at 7 bytes is none.
    EXPECT_EQ(dg2_other_kind("\x89PNG\r\n\x1a\n", 7), nullptr);
    EXPECT_EQ(dg2_other_kind(nullptr, 8), nullptr);
}

}  // namespace
