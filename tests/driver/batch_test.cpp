/*
 * Checks how a path is split into drive, directory, name and extension, and how an output path is
 * put together from the result. The output tests work on shared globals: setOutputPrefix and
 * splitPath into PathParts come first, then buildOutputName leaves the joined text in OutputPath.
 * They start from batchReset so that an earlier test's state does not count.
 */
#include <gtest/gtest.h>

#include <string>

#include "driver/batch.h"
#include "support.h"

namespace {

// The colon stays with the drive, the last separator with the directory, and the last dot opens
// the extension: "pics/sub/x.y.dg2" gives "pics/sub/", "x.y" and ".dg2". Leading blanks belong to
// no part.
struct SplitCase {
    const char* path;
    const char* drive;
    const char* dir;
    const char* name;
    const char* ext;
};

class SplitPathTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitPathTest, SplitsTheDosWay) {
    const SplitCase& c = GetParam();
    PathPartsRecord parts;
    splitPath(c.path, &parts);
    EXPECT_STREQ(parts.drive, c.drive);
    EXPECT_STREQ(parts.dir, c.dir);
    EXPECT_STREQ(parts.name, c.name);
    EXPECT_STREQ(parts.ext, c.ext);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, SplitPathTest,
    testing::Values(SplitCase{"B00.DG2", "", "", "B00", ".DG2"},
                    SplitCase{"A:\\PIC\\B00.DG2", "A:", "\\PIC\\", "B00", ".DG2"},
                    SplitCase{"pics/sub/x.y.dg2", "", "pics/sub/", "x.y", ".dg2"},
                    SplitCase{"  README", "", "", "README", ""},
                    SplitCase{"dir.d/README", "", "dir.d/", "README", ""},
                    SplitCase{"out\\", "", "out\\", "", ""},
                    // 0x95 0x5C is one character; its second byte is no separator.
                    SplitCase{"\x95\x5C/\x95\x5C.dg2", "", "\x95\x5C/", "\x95\x5C", ".dg2"},
                    // A lead byte without a valid second byte is a character of its own.
                    SplitCase{"a\x95/b.dg2", "", "a\x95/", "b", ".dg2"},
                    SplitCase{"*.*", "", "", "*", ".*"}),
    [](const testing::TestParamInfo<SplitCase>& info) {
        return testsupport::caseName(info.param.path, info.index);
    });

TEST(SplitPathTest, LongHostNamesAreKeptWhole) {
    // 251 letters and ".dg2" make a file name of 255 bytes.
    std::string name(255 - 4, 'n');
    std::string dir(3000, 'd');
    std::string path = dir + "/" + name + ".dg2";
    PathPartsRecord parts;
    splitPath(path.c_str(), &parts);
    EXPECT_EQ(std::string(parts.dir), dir + "/");
    EXPECT_EQ(std::string(parts.name), name);
    EXPECT_STREQ(parts.ext, ".dg2");
}

TEST(OutputNameTest, NameReplacesThePreviousOneBehindThePrefix) {
    batchReset();
    ASSERT_TRUE(setOutputPrefix("A:"));
    splitPath("PIC\\LONGNAME.DG2", &PathParts);
    buildOutputName();
    EXPECT_STREQ(OutputPath, "A:LONGNAME.bmp");
    // A shorter name after a longer one: no tail of "LONGNAME" may stay behind "B0".
    splitPath("PIC\\B0.DG2", &PathParts);
    buildOutputName();
    EXPECT_STREQ(OutputPath, "A:B0.bmp");

    // No batchReset here: the new prefix must displace "A:" by itself.
    ASSERT_TRUE(setOutputPrefix(".\\"));
    splitPath("README", &PathParts);
    buildOutputName();
    EXPECT_STREQ(OutputPath, ".\\README.bmp");
}

TEST(OutputNameTest, PrefixLeavesRoomForAFullLengthName) {
    batchReset();
    // With its backslash the prefix is exactly kOutputPrefixMax long, the longest accepted; one
    // more character is refused below.
    std::string prefix(kOutputPrefixMax - 1, 'o');
    prefix += '\\';
    ASSERT_TRUE(setOutputPrefix(prefix.c_str()));
    std::string name(255, 'n');  // no extension: the whole name part takes ".bmp"
    splitPath(name.c_str(), &PathParts);
    buildOutputName();
    EXPECT_EQ(std::string(OutputPath), prefix + name + ".bmp");
    EXPECT_FALSE(setOutputPrefix((prefix + "x").c_str()));
}

}  // namespace
