// Wildcard matching and the conversion of names and paths between Shift_JIS and the host.
#include "platform/host/names.h"

#include <gtest/gtest.h>

#include <string>

#include "host_support.h"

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
        // A * or ? of the pattern is a wildcard even where the name holds the same character.
        {"*", "*.dg2", true},
        {"*.dg2", "*.dg2", true},
        {"a*", "a*b", true},
        {"*b", "*ab", true},
        {"?*", "?x", true},
        {"*?", "**", true},
        // Escapes of the name rule count as one character each.
        {"caf?.dg2", "caf\xf1\xf0.dg2", true},             // café
        {"??", "\xf6\x7c\xf2\x50\xf6\x76\xf7\x90", true},  // 한국
        {"???", "\xf6\x7c\xf2\x50\xf6\x76\xf7\x90", false},
        // A raw Shift_JIS character of a host name (two byte escapes) is one character too, and
        // its second byte, 78h here, is not folded.
        {"?.dg2", "\xf0\xd7\xf0\x9e.dg2", true},  // 95 5C
        {"??.dg2", "\xf0\xd7\xf0\x9e.dg2", false},
        {"\xf0\xd7\xf0\xba*", "\xf0\xd7\xf0\xba.dg2", true},  // 95 78
        {"\xf0\xd7\xf0\xba*", "\xf0\xd7\xf0\x9e.dg2", false},
        {"??", "\xf1\x86\xf1\x85", true},  // FF FE: two bytes of no character
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hostWildcardMatch(c.pattern, c.name.c_str()), c.matches)
            << "pattern " << c.pattern << " name " << c.name;
    }
}

// The name rule's program forms, pinned byte for byte: the other hosts follow the same table.
TEST(NameToProgram, ConvertsWhatShiftJisHoldsAndEscapesTheRest) {
    struct Case {
        std::string host;
        std::string program;
    };
    const Case cases[] = {
        {"b00.dg2", "b00.dg2"},
        {"日本語.dg2", kSjisNihongo + ".dg2"},
        {"表.dg2", kSjisHyou + ".dg2"},   // a second byte of 5Ch, as Shift_JIS has it
        {"ﾃｽﾄ.dg2", "\xc3\xbd\xc4.dg2"},  // half-width katakana: single bytes, as before
        {"café.dg2", "caf\xf1\xf0.dg2"},  // one slot for U+0080 to U+03FF
        {"über",
         "\xf2\x46"
         "ber"},
        {"naïve", "na\xf1\xf6ve"},
        {"ñ", "\xf1\xf8"},
        {"한국", "\xf6\x7c\xf2\x50\xf6\x76\xf7\x90"},  // two slots for the rest
        {"\xf0\x9f\x98\x80", "\xf6\xa4\xf7\x6c"},      // U+1F600
        {"\xe3\x80\x9c", "\xf6\x65\xf5\xe3"},          // U+301C comes back as U+FF5E: escaped
        {"\xc2\xa5", "\xf1\xac"},                      // U+00A5 would become a backslash
        {"\xee\x80\x80", "\xf6\x7d\xf6\xbc"},          // U+E000 would take lead byte F0h
        {"\xff\xfe\x80.dg2", "\xf1\x86\xf1\x85\xf0\xc2.dg2"},  // bytes of no character
        {"\x95\x5c.dg2", "\xf0\xd7\xf0\x9e.dg2"},  // raw Shift_JIS on the host: bytes too
        // A name that is no UTF-8 is read as Shift_JIS: a second byte that reads as ASCII is
        // escaped with its lead byte, never taken alone.
        {"\x95x.dg2", "\xf0\xd7\xf0\xba.dg2"},
        {"\x95\x5c\x81", "\xf0\xd7\xf0\x9e\xf0\xc3"},  // a lead byte at the end: alone
        {"\xa1x\x95", "\xf0\xe3x\xf0\xd7"},            // katakana byte, then x stands for itself
        {"\x93\xfa\xe6\x97\xa5", "\xf0\xd5\xf1\x81\xf1\x6c\xf0\xd9\xf0\xe7"},  // 93 FA E6 97 A5
        {"\xc3.dg2", "\xf1\x48.dg2"},                  // a UTF-8 character cut short
        {"\xed\xa0\x80", "\xf1\x73\xf0\xe2\xf0\xc2"},  // an encoded surrogate: bytes
        {"a\\b:c*d?e",
         "a\xf0\x9e"
         "b\xf0\x7b"
         "c\xf0\x6b"
         "d\xf0\x81"
         "e"},
    };
    for (const Case& c : cases) {
        char out[kHostNameMax + 1];
        ASSERT_EQ(hostNameToProgram(c.host.c_str(), out, sizeof out),
                  static_cast<int32_t>(c.program.size()))
            << c.host;
        EXPECT_EQ(std::string(out), c.program) << c.host;
        char back[kHostPathSize];
        ASSERT_TRUE(hostPathFromProgram(out, back, sizeof back)) << c.host;
        EXPECT_EQ(std::string(back), c.host);
    }
    char small[4];
    EXPECT_EQ(hostNameToProgram("abcd", small, sizeof small), -1);
}

// A typed path keeps separators, drive colons and wildcards; the rest follows the name rule. An
// argument that is no UTF-8 is read as Shift_JIS: a second byte 5Ch inside a character is no
// separator, and the host path has the argument's own bytes.
TEST(ArgumentToProgram, KeepsSeparatorsAndReadsRawShiftJisWhole) {
    struct Case {
        std::string typed;
        std::string program;
        std::string host;  // the host path the program's form names
    };
    const Case cases[] = {
        {"a\\b:*?/café", "a\\b:*?/caf\xf1\xf0", ""},
        {"表/*", kSjisHyou + "/*", "表/*"},
        {"\x95\x5c/*", "\xf0\xd7\xf0\x9e/*", "\x95\x5c/*"},
        {"\x95\x5c\\*", "\xf0\xd7\xf0\x9e\\*", "\x95\x5c/*"},
        {"\x95\x5c\\", "\xf0\xd7\xf0\x9e\\", "\x95\x5c/"},
        {"d\\\x95x?.DG2", "d\\\xf0\xd7\xf0\xba?.DG2", "d/\x95x?.DG2"},
        {"\xff\\*", "\xf1\x86\\*", "\xff/*"},  // no Shift_JIS: the byte alone
    };
    for (const Case& c : cases) {
        char program[64];
        ASSERT_EQ(hostArgumentToProgram(c.typed.c_str(), program, sizeof program),
                  static_cast<int32_t>(c.program.size()))
            << c.typed;
        EXPECT_EQ(std::string(program), c.program) << c.typed;
        if (!c.host.empty()) {
            char host[kHostPathSize];
            ASSERT_TRUE(hostPathFromProgram(program, host, sizeof host)) << c.typed;
            EXPECT_EQ(std::string(host), c.host) << c.typed;
        }
    }
    // Typed and found, the same raw name takes the same form, so that the one matches the other.
    char typed[32];
    char found[32];
    ASSERT_GT(hostArgumentToProgram("\x95x.dg2", typed, sizeof typed), 0);
    ASSERT_GT(hostNameToProgram("\x95x.dg2", found, sizeof found), 0);
    EXPECT_EQ(std::string(typed), std::string(found));
}

// What a reader of raw Shift_JIS gets for program text (the redirected console): the bytes of
// every character Shift_JIS holds; only what it lacks keeps its escape.
TEST(ShiftJisFromProgram, GivesEveryCharacterShiftJisHoldsItsOwnBytes) {
    struct Case {
        std::string host;      // a found name
        std::string expected;  // its Shift_JIS
    };
    const Case cases[] = {
        {"*.dg2", "*.dg2"},
        {"a*b.dg2", "a*b.dg2"},
        {"why?", "why?"},
        {"back\\slash.dg2", "back\\slash.dg2"},
        {"c:olon", "c:olon"},
        {"表.dg2", kSjisHyou + ".dg2"},
        {"\x95\x5c.dg2", kSjisHyou + ".dg2"},      // raw Shift_JIS on the disk
        {"\x95x\xb6", "\x95x\xb6"},                // a character and a katakana byte
        {"café", "caf\xf1\xf0"},                   // what Shift_JIS lacks keeps its escape
        {"한", "\xf6\x7c\xf2\x50"},                // two slots: the second is no byte escape
        {"\xff*", "\xf1\x86*"},                    // a byte of no character
        {"\x95\x5c\x81", kSjisHyou + "\xf0\xc3"},  // a lead byte at the end
    };
    for (const Case& c : cases) {
        char program[64];
        int32_t length = hostNameToProgram(c.host.c_str(), program, sizeof program);
        ASSERT_GT(length, 0) << c.host;
        std::string out;
        const uint8_t* text = reinterpret_cast<const uint8_t*>(program);
        for (int32_t i = 0; i < length;) {
            ShiftJisPiece piece =
                shiftJisFromProgram(text + i, static_cast<uint32_t>(length - i), true);
            ASSERT_FALSE(piece.incomplete) << c.host;
            out.append(reinterpret_cast<const char*>(piece.bytes), piece.length);
            i += static_cast<int32_t>(piece.taken);
        }
        EXPECT_EQ(out, c.expected) << c.host;
    }
    // A begun escape (or escaped lead byte) asks for more rather than giving its bytes.
    const std::string begun[] = {"\xf0",     "\xf6\x7c",     "\xf6\x7c\xf2",
                                 "\xf0\xd7", "\xf0\xd7\xf0", "\x93"};
    for (const std::string& text : begun) {
        ShiftJisPiece piece = shiftJisFromProgram(reinterpret_cast<const uint8_t*>(text.data()),
                                                  static_cast<uint32_t>(text.size()), false);
        EXPECT_TRUE(piece.incomplete) << text.size();
        EXPECT_EQ(piece.taken, 0u);
    }
}

// Every code point and every lone byte comes back as it was, and the program form holds only
// whole Shift_JIS characters: lead bytes F0h-F9h only in escapes, and no escape with 5Ch.
TEST(NameToProgram, EveryHostCharacterComesBackWhole) {
    for (uint32_t slot = 0; slot < kEscapeSlots; ++slot) {
        uint8_t bytes[2];
        escapeSlotBytes(slot, bytes);
        ASSERT_NE(bytes[1], 0x5C);
        ASSERT_EQ(escapeSlotOf(bytes[0], bytes[1]), static_cast<int32_t>(slot));
    }
    std::string host;
    char program[64];
    char back[64];
    auto check = [&](const std::string& text) {
        int32_t signedLength = hostNameToProgram(text.c_str(), program, sizeof program);
        ASSERT_GE(signedLength, 0);
        uint32_t length = static_cast<uint32_t>(signedLength);
        const uint8_t* p = reinterpret_cast<const uint8_t*>(program);
        for (uint32_t i = 0; i < length;) {
            ProgramChar c = readProgramChar(hostCp932(), p + i, length - i);
            ASSERT_TRUE(c.kind == ProgramChar::CodePoint || c.kind == ProgramChar::HostByte)
                << std::hex << text.c_str();
            bool escape = c.length == 4 || (c.length == 2 && p[i] >= 0xF0 && p[i] <= 0xF9);
            ASSERT_EQ(escape, escapeSlotOf(p[i], c.length > 1 ? p[i + 1] : 0) >= 0);
            i += c.length;
        }
        ASSERT_TRUE(hostPathFromProgram(program, back, sizeof back));
        ASSERT_EQ(std::string(back), text);
    };
    for (uint32_t u = 1; u <= 0x10FFFF; u += u < 0x10000 ? 1 : 97) {
        if (u == '/' || (u >= 0xD800 && u <= 0xDFFF)) {
            continue;
        }
        uint8_t utf8[4];
        uint32_t n = utf8Encode(u, utf8);
        check("x" + std::string(reinterpret_cast<char*>(utf8), n) + "y");
    }
    for (uint32_t b = 0x80; b <= 0xFF; ++b) {
        check("x" + std::string(1, static_cast<char>(b)) + "y");
    }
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
        {"a\xf0\x9e"
         "b\\c",
         "a\\b/c"},  // an escaped backslash belongs to the name
        {"1:x", "1:x"},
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
        "\xff\\a",   // no character
        "\x81",      // a lead byte at the end
        "\x85\x40",  // a pair code page 932 does not map
        "\xf0\x40",  // an escape of the byte 00h
        "a\xf0\x70"
        "b",         // an escape of "/" would add a separator
        "\xf9\xfc",  // a slot that is never written
        "\xf6\x7c"
        "a",  // the first of two slots alone
    };
    for (const std::string& path : refused) {
        char out[kHostPathSize];
        EXPECT_FALSE(hostPathFromProgram(path.c_str(), out, sizeof out)) << path.substr(0, 20);
    }
    char small[8];
    EXPECT_FALSE(hostPathFromProgram("abcdefghij", small, sizeof small));
}

}  // namespace
