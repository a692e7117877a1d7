// The key poll: escape sequences, standard input as keys, the terminal's mode, the key source.
#include "platform/host/keys.h"

#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "host_support.h"

namespace {

// The keys a burst of bytes gives, with the pause after it ending any open sequence.
std::vector<int16_t> decode(const std::string& bytes) {
    KeyDecoder decoder;
    std::vector<int16_t> keys;
    for (char c : bytes) {
        // One byte can release two keys: the ESC of "\x1bs" is held back, since a sequence may
        // follow, and comes out together with the s.
        int16_t out[2];
        uint32_t count = hostKeyFeed(&decoder, static_cast<uint8_t>(c), out);
        keys.insert(keys.end(), out, out + count);
    }
    // The pause decides what an open sequence was: a held ESC alone becomes 27, while an
    // unfinished "\x1b[15" gives a negative value and so no key.
    int16_t last = hostKeyTimeout(&decoder);
    if (last >= 0) {
        keys.push_back(last);
    }
    EXPECT_FALSE(hostKeyPending(&decoder));
    return keys;
}

using Keys = std::vector<int16_t>;

TEST(KeyDecoder, EscapeAloneIs27AndSequencesAreOtherKeys) {
    struct Case {
        const char* what;
        std::string bytes;
        Keys keys;
    };
    // 0 stands for a key that arrived as a sequence, so it can't be mistaken for ESC. In
    // "\x1b[1\x1b" the second ESC drops the open sequence and starts a new one, which the pause
    // turns into 27; in "\x1b[1\r" the control byte drops it and is a key itself.
    const Case cases[] = {
        {"plain keys", "sS q", {'s', 'S', ' ', 'q'}},
        {"ESC alone", "\x1b", {27}},
        {"ESC then a key", "\x1bs", {27, 's'}},
        {"ESC ESC", "\x1b\x1b", {27, 27}},
        {"arrow up", "\x1b[A", {0}},
        {"arrows between keys", "a\x1b[B\x1b[Cb", {'a', 0, 0, 'b'}},
        {"F1 as SS3", "\x1bOP", {0}},
        {"F5 with parameters", "\x1b[15~", {0}},
        {"shifted arrow", "\x1b[1;2A", {0}},
        {"SS3 with a modifier", "\x1bO2P", {0}},
        {"Linux console F1", "\x1b[[A", {0}},
        {"sequence then ESC", "\x1b[D\x1b", {0, 27}},
        {"sequence cut by ESC", "\x1b[1\x1b", {27}},
        {"sequence cut by a control byte", "\x1b[1\r", {'\r'}},
        {"sequence cut short by the pause", "\x1b[15", {}},
        {"ESC [ alone", "\x1b[", {}},
        {"high bytes pass", "\xb6\xff", {0xb6, 0xff}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode(c.bytes), c.keys) << c.what;
    }
}

class KeyPoll : public HostTest {};

TEST_F(KeyPoll, StandardInputBytesAreTheKeysUntilItsEnd) {
    FdRedirect in(STDIN_FILENO);
    const std::string typed = "s\x1b[A\x1b";  // not a terminal: no sequences, bytes as they are
    ASSERT_EQ(write(in.other(), typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    Keys keys;
    for (int i = 0; i < 5; ++i) {
        keys.push_back(dosDirectConsoleInput());
    }
    EXPECT_EQ(dosDirectConsoleInput(), -1);  // nothing waiting, input still open
    ASSERT_EQ(write(in.other(), "k", 1), 1);
    EXPECT_EQ(dosDirectConsoleInput(), 'k');
    // Closing the write end gives end of input. It must read as "no key" on repeated polls too,
    // hence the two checks.
    in.closeOther();
    EXPECT_EQ(dosDirectConsoleInput(), -1);
    EXPECT_EQ(dosDirectConsoleInput(), -1);
    in.restore();
    EXPECT_EQ(keys, (Keys{'s', 27, '[', 'A', 27}));
}

TEST_F(KeyPoll, EmptyPollsInARowSleepInsteadOfSpinning) {
    FdRedirect in(STDIN_FILENO);
    auto start = std::chrono::steady_clock::now();
    // The first empty poll may return at once; the 20 after it must sleep at least 1 ms each,
    // which gives the 20 ms below.
    for (int i = 0; i < 21; ++i) {
        EXPECT_EQ(dosDirectConsoleInput(), -1);
    }
    auto elapsed = std::chrono::steady_clock::now() - start;
    in.restore();
    EXPECT_GE(elapsed, std::chrono::milliseconds(20));
}

TEST_F(KeyPoll, AnEmptyPollBetweenFilesDoesNotSleep) {
    // One look for ESC per file, with the file's work in between, costs no pause.
    FdRedirect in(STDIN_FILENO);
    DosFindRecord record;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 200; ++i) {
        // The lookup stands for a file's work and breaks the row of empty polls, so each poll
        // counts as a first one.
        dosFindFirst("/nonexistent/file.dg2", kDosAttrHidden, &record);
        EXPECT_EQ(dosDirectConsoleInput(), -1);
    }
    auto elapsed = std::chrono::steady_clock::now() - start;
    in.restore();
    EXPECT_LT(elapsed, std::chrono::milliseconds(150));  // 200 sleeps would take 200 ms or more
}

int16_t gScripted[] = {'x', -1, 27};
int gScriptedAt = 0;
int16_t scriptedKey() {
    // The script wraps round: the fourth call has index 3, 3 % 3 is 0, and 'x' comes again.
    return gScripted[gScriptedAt++ % 3];
}

TEST_F(KeyPoll, KeySourceAnswersAloneAndWithoutSleeping) {
    FdRedirect in(STDIN_FILENO);
    ASSERT_EQ(write(in.other(), "q", 1), 1);  // never read while the source is set
    gScriptedAt = 0;
    hostSetKeySource(scriptedKey);
    auto start = std::chrono::steady_clock::now();
    Keys keys;
    for (int i = 0; i < 300; ++i) {
        keys.push_back(dosDirectConsoleInput());
    }
    auto elapsed = std::chrono::steady_clock::now() - start;
    // Left in place, the source would answer the next poll as well: index 300 % 3 is 0, so 'x'
    // instead of the waiting 'q'.
    hostSetKeySource(nullptr);
    int16_t fromInput = dosDirectConsoleInput();
    in.restore();
    EXPECT_EQ(Keys(keys.begin(), keys.begin() + 4), (Keys{'x', -1, 27, 'x'}));
    EXPECT_LT(elapsed, std::chrono::milliseconds(100));  // 100 idle polls would sleep that long
    EXPECT_EQ(fromInput, 'q');
}

// Polls until a key comes or about polls milliseconds have passed.
int16_t nextKey(int polls = 1000) {
    // Empty polls in a row sleep about a millisecond each, which makes the count a timeout.
    for (int i = 0; i < polls; ++i) {
        int16_t key = dosDirectConsoleInput();
        // 0 is a key too, the one a sequence gives; only negative values mean that nothing came.
        if (key >= 0) {
            return key;
        }
    }
    return -1;
}

TEST_F(KeyPoll, TerminalIsQuietForTheRunAndRestoredAfter) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    struct termios before;
    ASSERT_EQ(tcgetattr(pty.slave(), &before), 0);
    // The terminal must start with line mode and echo on, or finding them off during the run would
    // prove nothing.
    ASSERT_TRUE((before.c_lflag & ICANON) && (before.c_lflag & ECHO));
    struct termios during = {};
    struct termios after = {};
    Keys keys;
    std::string echoed;
    {
        FdSwap swap(pty.slave(), STDIN_FILENO);
        hostStart();
        tcgetattr(pty.slave(), &during);
        // Each key is awaited before the next is typed. Written in one go, the lone ESC would run
        // into the bytes after it instead of ending by the pause.
        for (const char* typed : {"\x1b[A", "s", "\x1b", "\x1bOP", "x"}) {
            write(pty.master(), typed, std::strlen(typed));
            keys.push_back(nextKey());
        }
        // No bytes of the sequences may be left over as keys, so this short wait has to end in -1.
        keys.push_back(nextKey(50));
        echoed = pty.drain();
        hostShutdown();
        tcgetattr(pty.slave(), &after);
    }
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u);
    // With ISIG kept, Ctrl+C still raises its signal during the run.
    EXPECT_NE(during.c_lflag & ISIG, 0u);
    EXPECT_EQ(keys, (Keys{0, 's', 27, 0, 'x', -1}));
    EXPECT_EQ(echoed, "");
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
}

TEST_F(KeyPoll, BackgroundJobLeavesTheTerminalAloneAndIsNotStopped) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    ASSERT_EQ(write(pty.master(), "x", 1),
              1);  // a key waiting that a background read would stop on
    std::fflush(stdout);
    pid_t leader = fork();
    if (leader == 0) {
        // A session of its own with the pty as its terminal; the job below is in the background.
        if (setsid() < 0 || ioctl(pty.slave(), TIOCSCTTY, 0) != 0) {
            _exit(10);
        }
        pid_t job = fork();
        if (job == 0) {
            // In a group of its own the job is outside the terminal's foreground group, so reading
            // the terminal raises SIGTTIN and changing its mode SIGTTOU; both stop a process by
            // default.
            setpgid(0, 0);
            dup2(pty.slave(), STDIN_FILENO);
            hostReset();
            hostStart();
            int16_t key = dosDirectConsoleInput();
            struct termios mode;
            tcgetattr(STDIN_FILENO, &mode);
            _exit(key == -1 && (mode.c_lflag & ECHO) != 0 ? 0 : 11);
        }
        int status = 0;
        // Without WUNTRACED a stopped job would not be reported, and this wait would never return.
        waitpid(job, &status, WUNTRACED);
        if (WIFSTOPPED(status)) {
            kill(job, SIGKILL);
            _exit(12);
        }
        // Hands the job's own code up to the test; 13 means that a signal ended the job.
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 13);
    }
    int status = 0;
    ASSERT_EQ(waitpid(leader, &status, 0), leader);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no session, 11: terminal touched, 12: stopped";
}

}  // namespace
