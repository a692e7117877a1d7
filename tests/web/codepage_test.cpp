// The browser host's code page 932 (tables generated at build time) against this machine's iconv,
// which the POSIX host uses: every byte pair, every code point of the Basic Multilingual Plane and
// the malformed UTF-8 that iconv refuses must come out the same.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/host/internal.h"

namespace {

// iconv's answer: the converted bytes, or nullopt-like false.
bool viaIconv(const char* to, const char* from, const std::string& in, std::string* out) {
    iconv_t converter = iconv_open(to, from);
    EXPECT_NE(converter, reinterpret_cast<iconv_t>(-1));
    std::vector<char> buffer(in.size() * 4 + 8);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = buffer.data();
    size_t dstLeft = buffer.size();
    bool ok = iconv(converter, &src, &srcLeft, &dst, &dstLeft) != static_cast<size_t>(-1) &&
              srcLeft == 0 &&
              iconv(converter, nullptr, nullptr, &dst, &dstLeft) != static_cast<size_t>(-1);
    iconv_close(converter);
    out->assign(buffer.data(), buffer.size() - dstLeft);
    return ok;
}

bool viaTable(bool toSjis, const std::string& in, std::string* out) {
    char buffer[64];
    size_t length = 0;
    bool ok = toSjis ? namesUtf8ToSjis(in.data(), in.size(), buffer, sizeof buffer, &length)
                     : namesSjisToUtf8(in.data(), in.size(), buffer, sizeof buffer, &length);
    out->assign(buffer, ok ? length : 0);
    return ok;
}

std::string utf8(uint32_t code) {
    std::string s;
    if (code < 0x80) {
        s += static_cast<char>(code);
    } else if (code < 0x800) {
        s += static_cast<char>(0xC0 | code >> 6);
        s += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        s += static_cast<char>(0xE0 | code >> 12);
        s += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        s += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | code >> 18);
        s += static_cast<char>(0x80 | (code >> 12 & 0x3F));
        s += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        s += static_cast<char>(0x80 | (code & 0x3F));
    }
    return s;
}

TEST(WebCodePage, DecodesEveryByteAndPairAsIconvDoes) {
    uint32_t mapped = 0;
    for (uint32_t first = 0; first < 256; ++first) {
        std::string single(1, static_cast<char>(first));
        std::string expected, actual;
        bool expectedOk = viaIconv("UTF-8", "CP932", single, &expected);
        ASSERT_EQ(viaTable(false, single, &actual), expectedOk) << std::hex << first;
        if (expectedOk) {
            ASSERT_EQ(actual, expected) << std::hex << first;
        }
        for (uint32_t second = 0; second < 256; ++second) {
            std::string pair = single + static_cast<char>(second);
            bool ok = viaIconv("UTF-8", "CP932", pair, &expected);
            ASSERT_EQ(viaTable(false, pair, &actual), ok) << std::hex << first << " " << second;
            if (ok) {
                ASSERT_EQ(actual, expected) << std::hex << first << " " << second;
                ++mapped;
            }
        }
    }
    EXPECT_GT(mapped, 7000u);  // the kanji and the NEC and IBM extensions are there
}

TEST(WebCodePage, EncodesEveryCodePointAsIconvDoes) {
    uint32_t encoded = 0;
    for (uint32_t code = 1; code < 0x10000; ++code) {
        if (code >= 0xD800 && code <= 0xDFFF) {
            continue;
        }
        std::string text = "a" + utf8(code) + "b";
        std::string expected, actual;
        bool ok = viaIconv("CP932", "UTF-8", text, &expected);
        ASSERT_EQ(viaTable(true, text, &actual), ok) << std::hex << code;
        if (ok) {
            ASSERT_EQ(actual, expected) << std::hex << code;
            ++encoded;
        }
    }
    EXPECT_GT(encoded, 7000u);
}

TEST(WebCodePage, RefusesWhatIconvRefuses) {
    const std::string cases[] = {
        "\xC0\xAF",          // overlong "/"
        "\xE0\x80\xAF",      // overlong, three bytes
        "\xED\xA0\x80",      // a surrogate
        "\xF0\x9F\x98\x80",  // beyond the plane: no code page 932 character
        "\xF4\x90\x80\x80",  // past U+10FFFF
        "\xE3\x81",          // cut short
        "\x80",              // a lone continuation byte
        "\xFF",
        "\xE7\xB5\xB5\xE3",  // a good character, then a cut one
    };
    for (const std::string& text : cases) {
        std::string expected, actual;
        bool ok = viaIconv("CP932", "UTF-8", text, &expected);
        EXPECT_FALSE(ok);
        EXPECT_EQ(viaTable(true, text, &actual), ok);
    }
    // A lead byte at the end, and a pair that code page 932 leaves unmapped.
    for (const std::string& text : {std::string("\x8A"), std::string("\x85\x40")}) {
        std::string expected, actual;
        EXPECT_EQ(viaTable(false, text, &actual), viaIconv("UTF-8", "CP932", text, &expected));
    }
}

TEST(WebCodePage, RefusesAResultThatDoesNotFit) {
    char out[4];
    size_t length = 0;
    // 絵 (E7 B5 B5) is two bytes of code page 932; three characters need six.
    EXPECT_TRUE(namesUtf8ToSjis("\xE7\xB5\xB5\xE7\xB5\xB5", 6, out, 4, &length));
    EXPECT_EQ(length, 4u);
    EXPECT_FALSE(namesUtf8ToSjis("\xE7\xB5\xB5\xE7\xB5\xB5\xE7\xB5\xB5", 9, out, 4, &length));
    EXPECT_FALSE(namesSjisToUtf8("\x8A\x47\x8A\x47", 4, out, 4, &length));  // 6 bytes of UTF-8
    EXPECT_TRUE(namesSjisToUtf8("\x8A\x47", 2, out, 4, &length));
    EXPECT_EQ(std::string(out, length), "\xE7\xB5\xB5");
}

}  // namespace
