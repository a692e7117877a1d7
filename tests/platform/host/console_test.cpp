// Console output: the redirected form (raw Shift_JIS, CR LF, 512-byte blocks) and the terminal
// form (UTF-8 at once, characters split across writes included).
#include "platform/host/console.h"

#include <termios.h>

#include <string>
#include <vector>

#include "host_support.h"
#include "platform/dos.h"
#include "platform/host/names.h"

namespace {

std::string transcode(const std::vector<std::string>& pieces) {
    SjisTranscoder state;
    std::string out;
    for (const std::string& piece : pieces) {
        std::string room(transcodeRoom(static_cast<uint32_t>(piece.size())), '\0');
        room.resize(hostTranscodeSjis(&state, piece.data(), static_cast<uint32_t>(piece.size()),
                                      room.data()));
        out += room;
    }
    char end[3];
    out.append(end, hostTranscodeEnd(&state, end));
    return out;
}

TEST(Transcode, ShiftJisBecomesUtf8WithCrLf) {
    struct Case {
        std::string sjis;
        std::string utf8;
    };
    const Case cases[] = {
        {"abc\n", "abc\r\n"},
        {kSjisNihongo + "\n", "日本語\r\n"},
        {kSjisHyou + "\\", "表\\"},    // 5Ch as second byte, then a backslash
        {"\xb6\xc5\xa1\xdf", "ｶﾅ｡ﾟ"},  // half-width katakana
        {"\x81\x40", "\u3000"},        // ideographic space
        {"\x93\n", "\uFFFD\r\n"},      // lead byte without a second byte
        {"\x93"
         "1",
         "\uFFFD"
         "1"},  // 31h is no second byte: it stands alone
        {"\x80\xa0\xfd\xff", "\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"\x85\x40", "\uFFFD"},  // a pair code page 932 does not map
        {"x\x93", "x\uFFFD"},    // the text ends inside a character
    };
    for (const Case& c : cases) {
        EXPECT_EQ(transcode({c.sjis}), c.utf8) << c.sjis;
    }
}

TEST(Transcode, CharacterSplitAcrossWritesComesOutWhole) {
    const std::string text = "A" + kSjisNihongo + "\n" + kSjisHyou + "\xb6";
    const std::string whole = transcode({text});
    EXPECT_EQ(whole, "A日本語\r\n表ｶ");
    for (size_t cut = 0; cut <= text.size(); ++cut) {
        EXPECT_EQ(transcode({text.substr(0, cut), text.substr(cut)}), whole) << cut;
    }
    std::vector<std::string> bytes;
    for (char c : text) {
        bytes.push_back(std::string(1, c));
    }
    EXPECT_EQ(transcode(bytes), whole);
}

class Console : public HostTest {};

TEST_F(Console, RedirectedOutputKeepsBytesInBlocksOf512) {
    FdRedirect out(STDOUT_FILENO);
    std::string line = kSjisNihongo + "\tx\n";  // 9 bytes, 10 with CR
    std::string expected;
    for (int i = 0; i < 50; ++i) {
        dosConsoleWrite(line.data(), static_cast<uint32_t>(line.size()));
        expected += kSjisNihongo + "\tx\r\n";
    }
    std::string first = out.drain();  // 500 bytes so far: nothing written yet
    dosConsoleWrite(line.data(), static_cast<uint32_t>(line.size()));
    expected += kSjisNihongo + "\tx\r\n";
    std::string second = out.drain();  // 510 bytes: still nothing
    dosConsoleWrite("\n\n", 2);
    expected += "\r\n\r\n";
    std::string third = out.drain();  // 514 bytes: one block
    hostConsoleFlush();
    std::string rest = out.drain();
    out.restore();
    EXPECT_EQ(first, "");
    EXPECT_EQ(second, "");
    EXPECT_EQ(third, expected.substr(0, 512));
    EXPECT_EQ(rest, expected.substr(512));
}

// Redirected, a name's escapes of what Shift_JIS holds come out as its bytes, also where a write
// ends inside an escape; only what Shift_JIS lacks keeps its escape. On a terminal every name
// shows as the directory holds it.
TEST_F(Console, NamesComeOutAsShiftJisRedirectedAndAsTheHostHasThemOnATerminal) {
    struct Case {
        std::string host;        // a found name
        std::string redirected;  // what a log gets
    };
    const Case cases[] = {
        {"*.dg2", "*.dg2"},      {"a?b", "a?b"},          {"back\\slash", "back\\slash"},
        {"c:d", "c:d"},          {"\x95\x5c", kSjisHyou},  // raw Shift_JIS on the disk
        {"café", "caf\xf1\xf0"}, {"\xff", "\xf1\x86"},
    };
    for (const Case& c : cases) {
        char program[32];
        int32_t length = hostNameToProgram(c.host.c_str(), program, sizeof program);
        ASSERT_GT(length, 0) << c.host;
        std::string line = std::string(program, static_cast<size_t>(length)) + "\n";
        for (size_t cut = 0; cut <= line.size(); ++cut) {
            hostReset();
            FdRedirect out(STDOUT_FILENO);
            dosConsoleWrite(line.data(), static_cast<uint32_t>(cut));
            dosConsoleWrite(line.data() + cut, static_cast<uint32_t>(line.size() - cut));
            hostShutdown();
            std::string got = out.drain();
            out.restore();
            EXPECT_EQ(got, c.redirected + "\r\n") << c.host << " cut at " << cut;
        }
        Pty pty;
        ASSERT_TRUE(pty.ok());
        struct termios mode;
        ASSERT_EQ(tcgetattr(pty.slave(), &mode), 0);
        cfmakeraw(&mode);
        ASSERT_EQ(tcsetattr(pty.slave(), TCSANOW, &mode), 0);
        std::string shown;
        {
            hostReset();
            FdSwap swap(pty.slave(), STDOUT_FILENO);
            dosConsoleWrite(line.data(), static_cast<uint32_t>(line.size()));
            hostShutdown();
            shown = pty.drain();
        }
        EXPECT_EQ(shown, c.host + "\r\n") << c.host;
    }
}

TEST_F(Console, TerminalShowsUtf8AtOnceUnlessForcedRaw) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    struct termios mode;
    ASSERT_EQ(tcgetattr(pty.slave(), &mode), 0);
    cfmakeraw(&mode);  // no output processing: the bytes arrive as written
    ASSERT_EQ(tcsetattr(pty.slave(), TCSANOW, &mode), 0);
    std::string terminal;
    std::string raw;
    {
        FdSwap swap(pty.slave(), STDOUT_FILENO);
        std::string text = "a" + kSjisNihongo + "\n";
        dosConsoleWrite(text.data(), 2);  // a and the first lead byte
        terminal += pty.drain() + "|";
        dosConsoleWrite(text.data() + 2, static_cast<uint32_t>(text.size() - 2));
        terminal += pty.drain();
        hostSetConsoleRaw(true);
        dosConsoleWrite(text.data(), static_cast<uint32_t>(text.size()));
        raw += pty.drain();  // blocked: nothing yet
        hostShutdown();
        raw += "|" + pty.drain();
    }
    EXPECT_EQ(terminal, "a|日本語\r\n");
    EXPECT_EQ(raw, "|a" + kSjisNihongo + "\r\n");
}

}  // namespace
