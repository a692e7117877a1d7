// Whole runs as processes. Signals in the middle of a run: SIGINT, SIGTERM, SIGHUP, SIGQUIT
// (Ctrl+\) and SIGPIPE (a reader of the output gone) must leave the terminal of build/dgpeek as
// they found it, and run the shutdown hook of build/dgpeek-vm (the final snapshot and the trace's
// closing line); both then end by the signal. Standard descriptors closed by the caller must not
// let the run's files take their place.
//
// The signal runs convert pictures of 65,535 x 10,922 pixels from 6-byte files into links to
// /dev/null: seconds of work without a byte on the disk, so the signal always comes while a file
// is being converted.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "fixtures.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 6;
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

class Pty {
  public:
    Pty() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) {
            slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
        }
    }
    ~Pty() {
        if (slave_ >= 0) {
            close(slave_);
        }
        if (master_ >= 0) {
            close(master_);
        }
    }
    bool ok() const { return slave_ >= 0; }
    int slave() const { return slave_; }

  private:
    int master_ = -1;
    int slave_ = -1;
};

// Files that take long to convert, each with its BMP path a link to /dev/null in out/.
void writeSlowBatch(const ScratchDir& dir) {
    dir.mkdir("out");
    for (int i = 0; i < kFiles; ++i) {
        std::string name = "p" + std::to_string(i);
        dir.write(name + ".dg2", {'D', 'C', 0xFF, 0xFF, 0x2A, 0xAA});
        ASSERT_EQ(0, symlink("/dev/null", (dir / ("out/" + name + ".bmp")).c_str()));
    }
}

// Starts program in dir with standard input on stdinFd (closed for -1) and standard output into
// dir/stdout.txt (closed for closeStdout); the signals take their default action in the child,
// whatever the test runner ignores. No core files: SIGQUIT would leave one.
pid_t spawn(const std::string& dir, std::vector<std::string> argv, int stdinFd,
            bool closeStdout = false) {
    struct rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    testsupport::SpawnRequest launch;
    launch.argv = std::move(argv);
    launch.dir = dir;
    launch.in = stdinFd < 0 ? testsupport::kStreamClosed : stdinFd;
    int out = -1;
    if (closeStdout) {
        launch.out = testsupport::kStreamClosed;
    } else {
        out = open((dir + "/stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        launch.out = out;
    }
    launch.defaultSignals = true;
    pid_t pid = launch.out == -1 ? -1 : testsupport::spawnProgram(launch);
    if (out >= 0) {
        close(out);
    }
    return pid;
}

// Polls until ready() holds, for at most 20 seconds.
bool waitFor(const std::function<bool()>& ready) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
        if (ready()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// True while the process holds one of the batch's input files open: a conversion is under way.
bool convertingNow(pid_t pid) {
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::string target = fs::read_symlink(fd.path(), ec).string();
        if (target.size() > 4 && target.compare(target.size() - 4, 4, ".dg2") == 0) {
            return true;
        }
    }
    return false;
}

// Waits for the end of pid; the wait status.
int reap(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

TEST(SignalTest, TerminalModeIsRestoredAndTheRunEndsByTheSignal) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    struct termios before;
    ASSERT_EQ(0, tcgetattr(pty.slave(), &before));
    ASSERT_NE(0u, before.c_lflag & ICANON);
    for (int number : kSignals) {
        ScratchDir dir;
        writeSlowBatch(dir);
        pid_t pid = spawn(dir.path(), {DGPEEK_BINARY, "-c", "*.dg2", "out"}, pty.slave());
        ASSERT_GT(pid, 0);
        // The run turns canonical input and echo off once it starts.
        struct termios during;
        bool raw = waitFor([&] {
            return tcgetattr(pty.slave(), &during) == 0 && (during.c_lflag & ICANON) == 0 &&
                   convertingNow(pid);
        });
        if (!raw) {
            kill(pid, SIGKILL);
        }
        ASSERT_TRUE(raw) << "the run never set the terminal up";
        EXPECT_EQ(0u, during.c_lflag & ECHO);
        kill(pid, number);
        int status = reap(pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << number;
        EXPECT_EQ(number, WTERMSIG(status));
        struct termios after;
        ASSERT_EQ(0, tcgetattr(pty.slave(), &after));
        EXPECT_EQ(before.c_lflag, after.c_lflag) << number;
        EXPECT_EQ(before.c_iflag, after.c_iflag) << number;
        EXPECT_EQ(before.c_cc[VMIN], after.c_cc[VMIN]) << number;
        EXPECT_EQ(before.c_cc[VTIME], after.c_cc[VTIME]) << number;
    }
}

TEST(SignalTest, ShutdownHooksRunOnTheSignal) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    for (int number : kSignals) {
        ScratchDir dir;
        writeSlowBatch(dir);
        pid_t pid = spawn(dir.path(),
                          {DGPEEK_VM_BINARY, "--machine", "pc9821", "--trace", "trace.txt",
                           "--snapshot", "snap", "--", "-c", "*.dg2", "out"},
                          pty.slave());
        ASSERT_GT(pid, 0);
        bool converting = waitFor([&] { return convertingNow(pid); });
        if (!converting) {
            kill(pid, SIGKILL);
        }
        ASSERT_TRUE(converting);
        kill(pid, number);
        int status = reap(pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << number;
        EXPECT_EQ(number, WTERMSIG(status));
        // The runner's hook takes the final snapshot and closes the trace with the handles left:
        // the cache's, since the signal came while a file was held in expanded memory.
        EXPECT_TRUE(dir.exists("snap/final.png")) << number;
        Bytes trace = dir.read("trace.txt");
        std::string text(trace.begin(), trace.end());
        const std::string closing = "\nems handles QV_TMP\n";
        ASSERT_GE(text.size(), closing.size()) << number;
        EXPECT_EQ(closing, text.substr(text.size() - closing.size())) << number;
    }
}

TEST(DescriptorTest, ClosedStandardDescriptorsAreNotTakenByTheRunsFiles) {
    // Pixel data full of ESC bytes: read as keys through a standard input that a DG2 file took
    // over, the first would end the run.
    Bytes file = {'D', 'C', 0, 4, 0, 4};
    file.resize(6 + 32, 0x1B);
    DirectPicture picture{4, 4, std::vector<uint16_t>(16, 0x1B1B)};
    for (bool closeStdin : {true, false}) {
        ScratchDir dir;
        dir.mkdir("out");
        for (int i = 0; i < 40; ++i) {  // report lines enough to fill a console block
            dir.write("file" + std::to_string(100 + i) + ".dg2", file);
        }
        Pty pty;
        ASSERT_TRUE(pty.ok());
        pid_t pid = spawn(dir.path(), {DGPEEK_BINARY, "-c", "*.dg2", "out"},
                          closeStdin ? -1 : pty.slave(), !closeStdin);
        ASSERT_GT(pid, 0);
        int status = reap(pid);
        ASSERT_TRUE(WIFEXITED(status)) << closeStdin;
        EXPECT_EQ(0, WEXITSTATUS(status)) << closeStdin;
        for (int i = 0; i < 40; ++i) {
            std::string name = "out/file" + std::to_string(100 + i) + ".bmp";
            EXPECT_EQ(bmpTrueColour(picture), dir.read(name)) << name << " " << closeStdin;
        }
        if (closeStdin) {
            Bytes printed = dir.read("stdout.txt");
            std::string text(printed.begin(), printed.end());
            EXPECT_EQ(std::string::npos, text.find(sjis("中断します"))) << text;
            EXPECT_NE(std::string::npos, text.find("file139.dg2\r\n\r\n"));
        }
    }
}

}  // namespace
