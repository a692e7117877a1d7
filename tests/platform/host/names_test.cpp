// Wildcard matching and the conversion of names and paths between Shift_JIS and the host.
#include "platform/host/names.h"

#include <gtest/gtest.h>

#include <string>

#include "support.h"

namespace {

TEST(WildcardMatch, FollowsDosRules) {
    struct Case {
        const char* pattern;
        std::string name;
        bool matches;
    };
    const Case cases[] = {
        {"*.dg2", "B00.DG2", true},  // letters without regard to case
        {"*.DG2", "b00.dg2", true},
        {"*.dg2", "b00.dg", false},
        {"*.dg2", "b00.dg2x", false},
        {"*.dg2", "a.b.dg2", true},  // * takes a run holding dots
        {"b?0.dg2", "b10.dg2", true},
        {"b?0.dg2", "b0.dg2", false},  // ? is exactly one character
        {"b?0.dg2", "b100.dg2", false},
        {"*", "readme", true},
        {"*", "", true},
        {"*.*", "readme", true},  // *.* also finds names without a dot
        {"*.*", "b00.dg2", true},
        {"*.*", ".profile", true},
        {"b*.*", "bar", true},
        {"b*.*", "car", false},
        {"*.dg?", "x.dg", false},
        {"??", kSjisNihongo.substr(0, 4), true},  // a double-byte character is one character
        {"?", kSjisNihongo.substr(0, 4), false},
        {"*.dg2", kSjisNihongo + ".dg2", true},
        // A second byte that looks like an ASCII letter is not folded: 82 61 is not 82 41.
        {"\x82\x61", "\x82\x41", false},
        {"?.txt", "\x82\x61.TXT", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hostWildcardMatch(c.pattern, c.name.c_str()), c.matches)
            << "pattern " << c.pattern << " name " << c.name;
    }
}

TEST(NameToProgram, ConvertsWhatComesBackAndPassesTheRestRaw) {
    struct Case {
        std::string host;
        std::string program;
    };
    const Case cases[] = {
        {"b00.dg2", "b00.dg2"},
        {"日本語.dg2", kSjisNihongo + ".dg2"},
        {"ｶﾅ", "\xb6\xc5"},
        {"\xff\xfe.dg2", "\xff\xfe.dg2"},                  // not UTF-8
        {"\xe3\x80\x9c.dg2", "\xe3\x80\x9c.dg2"},          // U+301C comes back as U+FF5E
        {"\xc2\xa5.dg2", "\xc2\xa5.dg2"},                  // U+00A5 would become a backslash
        {"\xf0\x9f\x98\x80.dg2", "\xf0\x9f\x98\x80.dg2"},  // no such character in Shift_JIS
        {kSjisHyou + ".dg2", kSjisHyou + ".dg2"},          // raw Shift_JIS on the host stays raw
    };
    for (const Case& c : cases) {
        char out[kHostNameMax + 1];
        ASSERT_EQ(hostNameToProgram(c.host.c_str(), out, sizeof out),
                  static_cast<int32_t>(c.program.size()))
            << c.host;
        EXPECT_EQ(std::string(out), c.program) << c.host;
    }
    char small[4];
    EXPECT_EQ(hostNameToProgram("abcd", small, sizeof small), -1);
}

class PathFromProgram : public HostTest {};

TEST_F(PathFromProgram, TurnsSeparatorsAndNamesIntoHostForm) {
    struct Case {
        std::string program;
        std::string host;
    };
    const Case cases[] = {
        {"OUT\\b00.bmp", "OUT/b00.bmp"},
        {"a/b\\c", "a/b/c"},
        {"\\tmp\\x", "/tmp/x"},
        {"..\\x", "../x"},
        {kSjisNihongo + "\\" + kSjisNihongo + ".bmp", "日本語/日本語.bmp"},
        {kSjisHyou + "\\a", "表/a"},  // 95 5C is one character, not a separator
        {"x\\" + kSjisHyou, "x/表"},
        {"\xff\\a", "\xff/a"},  // does not convert: raw
        {"\x81", "\x81"},       // a lead byte at the end: raw
    };
    for (const Case& c : cases) {
        char out[kHostPathSize];
        ASSERT_TRUE(hostPathFromProgram(c.program.c_str(), out, sizeof out)) << c.program;
        EXPECT_EQ(std::string(out), c.host) << c.program;
    }
}

TEST_F(PathFromProgram, RefusesWhatNamesNoHostFile) {
    const std::string refused[] = {
        "",
        "A:x",
        "c:\\dir\\x",
        "z:",
        std::string(256, 'n'),  // a name longer than 255 bytes is not cut
        "d\\" + std::string(256, 'n') + "\\x",
        std::string(4096, 'p'),
        [] {  // 100 kanji: 200 bytes in Shift_JIS, 300 in UTF-8
            std::string name;
            for (int i = 0; i < 100; ++i) {
                name += "\x88\x9f";
            }
            return name;
        }(),
    };
    for (const std::string& path : refused) {
        char out[kHostPathSize];
        EXPECT_FALSE(hostPathFromProgram(path.c_str(), out, sizeof out)) << path.substr(0, 20);
    }
    char small[8];
    EXPECT_FALSE(hostPathFromProgram("abcdefghij", small, sizeof small));
    char out[kHostPathSize];
    EXPECT_TRUE(hostPathFromProgram(("1:" + std::string(10, 'x')).c_str(), out, sizeof out));
}

TEST_F(PathFromProgram, TakesTheRawNameWhenOnlyItExists) {
    // Raw Shift_JIS names on the host (not UTF-8), and one name present in both spellings.
    ASSERT_EQ(mkdir(at(kSjisHyou).c_str(), 0755), 0);
    writeFile(at(kSjisNihongo), "raw");
    writeFile(at(kSjisHyou + "/" + kSjisNihongo), "raw inside raw");
    writeFile(at("\x93\xfa\x96\x7b"), "raw 日本");
    writeFile(at("日本"), "utf-8 日本");
    struct Case {
        std::string program;
        std::string content;
    };
    const std::string base = dir + "/";
    const Case cases[] = {
        {base + kSjisNihongo, "raw"},
        {base + kSjisHyou + "\\" + kSjisNihongo, "raw inside raw"},
        {base + "\x93\xfa\x96\x7b", "utf-8 日本"},  // both exist: the converted name wins
    };
    for (const Case& c : cases) {
        char out[kHostPathSize];
        ASSERT_TRUE(hostPathFromProgram(c.program.c_str(), out, sizeof out));
        EXPECT_EQ(readFile(out), c.content);
    }
    // Neither exists: a new file gets the converted name.
    char out[kHostPathSize];
    ASSERT_TRUE(hostPathFromProgram((base + kSjisNihongo + ".bmp").c_str(), out, sizeof out));
    EXPECT_EQ(std::string(out), base + "日本語.bmp");
}

}  // namespace
