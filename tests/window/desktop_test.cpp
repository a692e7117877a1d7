// Whole runs of build/dgpeek on a desktop: an Xvfb server of 1600 x 1200 started for the tests,
// keys sent to the window with xdotool, screenshots of it with ImageMagick's import, compared with
// the screen that build/dgpeek-vm shows for the same files. And the runs that must convert: no
// display, -c, a display that cannot be opened, and an SDL2 library that lacks functions.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "close_request.h"
#include "support.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testsupport::Bytes;

constexpr int kDesktopWidth = 1600;
constexpr int kDesktopHeight = 1200;
constexpr int kFactor = 2;  // the largest whole factor of 640 x 480 that fits 1600 x 1200
constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;
constexpr auto kPatience = std::chrono::seconds(20);

const char kAbortUtf8[] = "中断します.";

// --- processes -------------------------------------------------------------------------------

// The environment of this process without the display variables, plus DISPLAY=display unless
// display is null.
std::vector<std::string> environmentWith(const char* display) {
    std::vector<std::string> result;
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "WAYLAND_DISPLAY=", 16) != 0) {
            result.emplace_back(*e);
        }
    }
    if (display != nullptr) {
        result.push_back(std::string("DISPLAY=") + display);
    }
    return result;
}

struct Streams {
    int in = -1;  // -1: /dev/null
    int out = -1;
    int err = -1;
};

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
            const std::string& dir, Streams streams) {
    testsupport::SpawnRequest launch;
    launch.argv = args;
    launch.env = &env;
    launch.dir = dir;
    launch.in = streams.in;
    launch.out = streams.out;
    launch.err = streams.err;
    return testsupport::spawnProgram(launch);
}

using testsupport::waitExit;

struct ToolResult {
    int status;
    std::string output;
};

// Runs a tool on the display to its end and returns what it printed.
ToolResult runTool(const std::vector<std::string>& args, const std::string& display) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        return {-1, ""};
    }
    pid_t pid = spawn(args, environmentWith(display.c_str()), "", {-1, pipeFds[1], -1});
    close(pipeFds[1]);
    std::string output;
    char buffer[4096];
    ssize_t got;
    while (pid > 0 && (got = read(pipeFds[0], buffer, sizeof buffer)) > 0) {
        output.append(buffer, static_cast<size_t>(got));
    }
    close(pipeFds[0]);
    int status = pid > 0 ? waitExit(pid, std::chrono::seconds(15)) : -1;
    return {status, output};
}

// --- files and pictures ------------------------------------------------------------------------

struct Scratch {
    testsupport::ScratchDir dir{"dgpeek-desktop"};
    fs::path path = dir.path();
    void addSamples(const std::vector<std::string>& names) const {
        for (const std::string& name : names) {
            fs::copy_file(fs::path(SAMPLES_DIR) / name, path / name);
        }
        fs::create_directory(path / "out");
    }
};

Bytes readFile(const fs::path& path) {
    return testsupport::readFile(path.string());
}

struct Picture {
    uint32_t width = 0, height = 0;
    Bytes rgb;  // top line first
};

Picture readPng(const fs::path& path) {
    Picture picture;
    picture.rgb = testsupport::readPngRgb(path.string(), &picture.width, &picture.height);
    return picture;
}

// Pixels of the window's screenshot that differ from the 640 x 480 screen scaled by kFactor, with
// the first of them described in where.
uint32_t mismatches(const Picture& shot, const Picture& screen, std::string* where) {
    uint32_t count = 0;
    for (uint32_t y = 0; y < shot.height; ++y) {
        for (uint32_t x = 0; x < shot.width; ++x) {
            const uint8_t* got = &shot.rgb[(y * shot.width + x) * 3];
            const uint8_t* want = &screen.rgb[((y / kFactor) * screen.width + x / kFactor) * 3];
            if (std::memcmp(got, want, 3) != 0 && count++ == 0) {
                char text[128];
                std::snprintf(text, sizeof text,
                              "window pixel (%u, %u) is %u,%u,%u, the screen's (%u, %u) %u,%u,%u",
                              x, y, got[0], got[1], got[2], x / kFactor, y / kFactor, want[0],
                              want[1], want[2]);
                *where = text;
            }
        }
    }
    return count;
}

// The screens that the virtual PC-9821 shows at each wait for these files and keys, and the files
// it writes: DIR/snap/wait-NNN.png and DIR/out.
void runOnVm(const Scratch& vm, const std::string& keys) {
    int status = waitExit(
        spawn({DGPEEK_VM_BINARY, "--snapshot", "snap", "--keys", keys, "--", "*.dg2", "out"},
              environmentWith(nullptr), vm.path.string(), {}),
        kPatience);
    ASSERT_EQ(status, 0) << "dgpeek-vm";
}

// --- the desktop -----------------------------------------------------------------------------

// Starts an Xvfb server of width x height with a display number of its own; its display (":N"),
// or "" with the reason why not.
std::string startXvfb(int width, int height, pid_t* server, std::string* whyNot) {
    int ready[2];  // the write end goes to Xvfb
    if (pipe(ready) != 0 || fcntl(ready[0], F_SETFD, FD_CLOEXEC) != 0) {
        *whyNot = "no pipe for Xvfb's display number";
        return "";
    }
    std::string geometry = std::to_string(width) + "x" + std::to_string(height) + "x24";
    *server = spawn({"Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0", geometry,
                     "-nolisten", "tcp", "-noreset"},
                    environmentWith(nullptr), "", {});
    close(ready[1]);
    if (*server < 0) {
        close(ready[0]);
        *whyNot = "no X server can be started here: Xvfb is not installed";
        return "";
    }
    std::string number;
    struct pollfd p = {ready[0], POLLIN, 0};
    char c;
    while (poll(&p, 1, 10000) > 0 && read(ready[0], &c, 1) == 1 && c != '\n') {
        number += c;
    }
    close(ready[0]);
    if (number.empty()) {
        kill(*server, SIGTERM);
        waitExit(*server, std::chrono::seconds(5));
        *server = -1;
        *whyNot = "no X server can be started here: Xvfb did not come up";
        return "";
    }
    return ":" + number;
}

class Desktop : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        display_ = startXvfb(kDesktopWidth, kDesktopHeight, &server_, &skipReason_);
    }

    static void TearDownTestSuite() {
        if (server_ > 0) {
            kill(server_, SIGTERM);
            waitExit(server_, std::chrono::seconds(5));
            server_ = -1;
        }
    }

    void SetUp() override {
        if (display_.empty()) {
            GTEST_SKIP() << skipReason_;
        }
    }

    static std::string display_;
    static std::string skipReason_;
    static pid_t server_;
};
std::string Desktop::display_;
std::string Desktop::skipReason_;
pid_t Desktop::server_ = -1;

// build/dgpeek on the desktop, its standard output on a terminal (so that each beep shows at
// once), its standard input a pipe that the test can type into.
class Viewer {
  public:
    Viewer(const Scratch& dir, const std::vector<std::string>& args, const std::string& display) {
        int slave = -1;
        int keys[2] = {-1, -1};
        if (openpty(&terminal_, &slave, nullptr, nullptr, nullptr) != 0 ||
            pipe2(keys, O_CLOEXEC) != 0) {
            return;
        }
        fcntl(terminal_, F_SETFD, FD_CLOEXEC);
        fcntl(slave, F_SETFD, FD_CLOEXEC);
        std::vector<std::string> all = {DGPEEK_BINARY};
        all.insert(all.end(), args.begin(), args.end());
        started_ = Clock::now();
        pid_ =
            spawn(all, environmentWith(display.c_str()), dir.path.string(), {keys[0], slave, -1});
        close(slave);
        close(keys[0]);
        keys_ = keys[1];
        fcntl(terminal_, F_SETFL, O_NONBLOCK);
    }

    ~Viewer() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(terminal_);
        close(keys_);
    }

    bool running() const { return pid_ > 0; }

    // Reads the terminal until the program has beeped count times in all.
    bool waitForBeeps(uint32_t count) {
        Clock::time_point end = Clock::now() + kPatience;
        while (beeps() < count && Clock::now() < end) {
            struct pollfd p = {terminal_, POLLIN, 0};
            if (poll(&p, 1, 50) > 0) {
                char buffer[4096];
                ssize_t got = read(terminal_, buffer, sizeof buffer);
                if (got > 0) {
                    output_.append(buffer, static_cast<size_t>(got));
                } else if (got < 0 && errno == EIO) {
                    break;  // the program has gone
                }
            }
        }
        return beeps() >= count;
    }

    void type(char key) { ASSERT_EQ(write(keys_, &key, 1), 1); }

    // The exit status once the program has ended (-1 when it had to be killed).
    int finish() {
        int status = waitExit(pid_, kPatience);
        pid_ = -1;
        char buffer[4096];
        ssize_t got;
        while ((got = read(terminal_, buffer, sizeof buffer)) > 0) {
            output_.append(buffer, static_cast<size_t>(got));
        }
        return status;
    }

    const std::string& output() const { return output_; }
    Clock::time_point started() const { return started_; }

  private:
    uint32_t beeps() const {
        uint32_t n = 0;
        for (char c : output_) {
            n += c == '\a';
        }
        return n;
    }

    pid_t pid_ = -1;
    int terminal_ = -1;
    int keys_ = -1;
    std::string output_;
    Clock::time_point started_;
};

// The window whose title is exactly title, or "" when there is none.
std::string windowTitled(const std::string& display, const std::string& title) {
    std::string pattern = "^";
    for (char c : title) {
        if (std::strchr(".^$*+?()[]{}|\\", c) != nullptr) {
            pattern += '\\';
        }
        pattern += c;
    }
    pattern += "$";
    ToolResult r = runTool({"xdotool", "search", "--name", pattern}, display);
    return r.output.substr(0, r.output.find('\n'));
}

bool anyDgpeekWindow(const std::string& display) {
    return !runTool({"xdotool", "search", "--class", "^dgpeek$"}, display).output.empty();
}

// The title of a picture's window: its path as typed, its place among the matches, the keys.
std::string titleOf(const std::string& path, const std::string& place,
                    const std::string& saved = "") {
    return path + (place.empty() ? "" : " (" + place + ")") + " - " +
           (saved.empty() ? "" : "saved " + saved + " - ") + "S: save, Esc: end, any key: next";
}

// Takes screenshots of the window until one shows the screen (the last frame may still be on its
// way to the server), for at most two seconds; the number of differing pixels of the last one.
uint32_t windowShows(const std::string& display, const std::string& window, const Picture& screen,
                     const fs::path& shotPath, std::string* where) {
    Clock::time_point end = Clock::now() + std::chrono::seconds(2);
    uint32_t bad = UINT32_MAX;
    do {
        *where = "";
        ToolResult r = runTool({"import", "-window", window, "png:" + shotPath.string()}, display);
        Picture shot = readPng(shotPath);
        if (r.status != 0 || shot.width == 0) {
            *where = "no screenshot";
            continue;
        }
        if (shot.width != kScreenWidth * kFactor || shot.height != kScreenHeight * kFactor) {
            *where =
                "window of " + std::to_string(shot.width) + " x " + std::to_string(shot.height);
            return UINT32_MAX;
        }
        bad = mismatches(shot, screen, where);
    } while (bad != 0 && Clock::now() < end);
    return bad;
}

// windowShows for the virtual machine's snapshot in a file, as an assertion that says where the
// window differs.
::testing::AssertionResult showsSnapshot(const std::string& display, const std::string& window,
                                         const fs::path& snapshot, const fs::path& shotPath) {
    std::string where;
    uint32_t bad = windowShows(display, window, readPng(snapshot), shotPath, &where);
    if (bad == 0) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << snapshot.filename().string() << ": "
           << (bad == UINT32_MAX ? where : std::to_string(bad) + " pixels differ, " + where);
}

TEST_F(Desktop, ShowsEachPictureAsTheMachineDoesTakesKeysFromWindowAndTerminal) {
    const std::vector<std::string> files = {"b00.dg2", "bars.dg2", "gradient.dg2"};
    Scratch vm;
    vm.addSamples(files);
    runOnVm(vm, "S,x");  // saves b00, goes on from bars, ESC at gradient
    Scratch run;
    run.addSamples(files);
    Viewer viewer(run, {"*.dg2", "out"}, display_);
    ASSERT_TRUE(viewer.running());

    // b00: the whole picture is up when the beep comes; S in the window saves it.
    ASSERT_TRUE(viewer.waitForBeeps(1)) << viewer.output();
    auto firstWait =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - viewer.started());
    std::string window = windowTitled(display_, titleOf("b00.dg2", "1 of 3"));
    ASSERT_FALSE(window.empty()) << "no window titled with the first file";
    EXPECT_TRUE(
        showsSnapshot(display_, window, vm.path / "snap/wait-001.png", run.path / "shot.png"));
    std::cout << "first picture whole and waiting after " << firstWait.count() << " ms\n";
    EXPECT_FALSE(fs::exists(run.path / "out/b00.bmp"));
    runTool({"xdotool", "windowfocus", "--sync", window, "key", "S"}, display_);

    // bars: after the save; x typed on the program's standard input goes on without saving.
    ASSERT_TRUE(viewer.waitForBeeps(2)) << viewer.output();
    EXPECT_EQ(readFile(run.path / "out/b00.bmp"), readFile(vm.path / "out/b00.bmp"));
    EXPECT_EQ(windowTitled(display_, titleOf("bars.dg2", "2 of 3", "out/b00.bmp")), window);
    EXPECT_TRUE(
        showsSnapshot(display_, window, vm.path / "snap/wait-002.png", run.path / "shot.png"));
    viewer.type('x');

    // gradient (palettized): ESC in the window ends the run.
    ASSERT_TRUE(viewer.waitForBeeps(3)) << viewer.output();
    EXPECT_EQ(windowTitled(display_, titleOf("gradient.dg2", "3 of 3")), window);
    EXPECT_TRUE(
        showsSnapshot(display_, window, vm.path / "snap/wait-003.png", run.path / "shot.png"));
    runTool({"xdotool", "windowfocus", "--sync", window, "key", "Escape"}, display_);
    EXPECT_EQ(viewer.finish(), 0);
    EXPECT_NE(viewer.output().find(kAbortUtf8), std::string::npos) << viewer.output();
    EXPECT_FALSE(fs::exists(run.path / "out/bars.bmp"));
    EXPECT_FALSE(fs::exists(run.path / "out/gradient.bmp"));
    EXPECT_FALSE(anyDgpeekWindow(display_)) << "the window outlived the run";
}

TEST_F(Desktop, ClosingTheWindowEndsTheRunAsEscDoes) {
    const std::vector<std::string> files = {"card.dg2", "gradient.dg2"};
    Scratch vm;
    vm.addSamples(files);
    runOnVm(vm, "");
    Scratch run;
    run.addSamples(files);
    Viewer viewer(run, {"*.dg2", "out"}, display_);
    ASSERT_TRUE(viewer.running());
    ASSERT_TRUE(viewer.waitForBeeps(1)) << viewer.output();
    std::string window = windowTitled(display_, titleOf("card.dg2", "1 of 2"));
    ASSERT_FALSE(window.empty()) << "no window titled with the first file";
    EXPECT_TRUE(
        showsSnapshot(display_, window, vm.path / "snap/wait-001.png", run.path / "shot.png"));
    ASSERT_TRUE(askToClose(display_, window));
    EXPECT_EQ(viewer.finish(), 0);
    EXPECT_NE(viewer.output().find(kAbortUtf8), std::string::npos) << viewer.output();
    EXPECT_EQ(viewer.output().find("gradient.dg2"), std::string::npos) << "the run went on";
    EXPECT_FALSE(fs::exists(run.path / "out/card.bmp"));
    EXPECT_FALSE(anyDgpeekWindow(display_)) << "the window outlived the run";
}

// A file dropped on the window (by XDND, as a file manager drops it) is shown next, as if it had
// been named: the batch ends there, and a run of its own on that file follows, with the same
// output directory, in which S saves it.
TEST_F(Desktop, ADroppedFileIsShownNextAsIfItHadBeenNamed) {
    Scratch vm;
    vm.addSamples({"gradient.dg2"});
    runOnVm(vm, "S");
    Scratch run;
    run.addSamples({"bars.dg2", "card.dg2"});
    Scratch other;
    other.addSamples({"gradient.dg2"});
    std::string dropped = (other.path / "gradient.dg2").string();
    Viewer viewer(run, {"*.dg2", "out"}, display_);
    ASSERT_TRUE(viewer.running());
    ASSERT_TRUE(viewer.waitForBeeps(1)) << viewer.output();
    std::string window = windowTitled(display_, titleOf("bars.dg2", "1 of 2"));
    ASSERT_FALSE(window.empty()) << "no window titled with the first file";
    ToolResult drop = runTool({XDND_DROP_BINARY, window, dropped}, display_);
    ASSERT_EQ(drop.status, 0) << "the window did not take the drop";

    ASSERT_TRUE(viewer.waitForBeeps(2)) << viewer.output();
    std::string next = windowTitled(display_, titleOf(dropped, ""));
    ASSERT_FALSE(next.empty()) << "no window titled with the dropped file";
    EXPECT_TRUE(
        showsSnapshot(display_, next, vm.path / "snap/wait-001.png", run.path / "shot.png"));
    runTool({"xdotool", "windowfocus", "--sync", next, "key", "S"}, display_);
    EXPECT_EQ(viewer.finish(), 0);
    EXPECT_EQ(viewer.output().find("card.dg2"), std::string::npos) << "the batch went on";
    EXPECT_EQ(readFile(run.path / "out/gradient.bmp"), readFile(vm.path / "out/gradient.bmp"));
    EXPECT_FALSE(fs::exists(run.path / "out/bars.bmp"));
    EXPECT_FALSE(anyDgpeekWindow(display_)) << "the window outlived the run";
}

// A run that ends before any picture never shows a window: the window opens with the first
// picture, not when the display starts.
TEST_F(Desktop, NoWindowForARunThatEndsBeforeAnyPicture) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        {"a pattern that matches nothing", {"nothere.dg2", "out"}, 0},
        {"a missing output directory", {"*.dg2", "missing"}, 1},
        {"a usage error", {"-x", "*.dg2"}, 2},
        {"files of no known format only", {"*.txt", "out"}, 0},
    };
    for (const Case& c : cases) {
        Scratch run;
        run.addSamples({"bars.dg2"});
        std::ofstream(run.path / "readme.txt") << "text";
        MapWatch watch(display_);
        ASSERT_TRUE(watch.ok());
        std::vector<std::string> args = {DGPEEK_BINARY};
        args.insert(args.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(waitExit(spawn(args, environmentWith(display_.c_str()), run.path.string(), {}),
                           kPatience),
                  c.status)
            << c.what;
        EXPECT_EQ(watch.mapped(), 0) << c.what << ": a window was shown";
    }
    // The watch sees windows: a run that shows a picture maps one.
    Scratch run;
    run.addSamples({"bars.dg2"});
    MapWatch watch(display_);
    Viewer viewer(run, {"bars.dg2", "out"}, display_);
    ASSERT_TRUE(viewer.waitForBeeps(1)) << viewer.output();
    EXPECT_GE(watch.mapped(), 1);
}

// On a desktop smaller than 640 x 480 the window opens at 1x with its top-left corner on the
// desktop.
TEST(SmallDesktop, WindowOpensAtOneTimesWithItsCornerOnTheDesktop) {
    pid_t server = -1;
    std::string whyNot;
    std::string display = startXvfb(600, 400, &server, &whyNot);
    if (display.empty()) {
        GTEST_SKIP() << whyNot;
    }
    Scratch run;
    run.addSamples({"bars.dg2"});
    {
        Viewer viewer(run, {"bars.dg2", "out"}, display);
        ASSERT_TRUE(viewer.waitForBeeps(1)) << viewer.output();
        std::string window = windowTitled(display, titleOf("bars.dg2", ""));
        ASSERT_FALSE(window.empty());
        ToolResult geometry = runTool({"xdotool", "getwindowgeometry", "--shell", window}, display);
        auto value = [&geometry](const std::string& name) {
            size_t at = geometry.output.find(name + "=");
            return at == std::string::npos
                       ? -99999
                       : std::atoi(geometry.output.c_str() + at + name.size() + 1);
        };
        EXPECT_EQ(value("WIDTH"), kScreenWidth) << geometry.output;
        EXPECT_EQ(value("HEIGHT"), kScreenHeight) << geometry.output;
        EXPECT_EQ(value("X"), 0) << geometry.output;
        EXPECT_EQ(value("Y"), 0) << geometry.output;
        runTool({"xdotool", "windowfocus", "--sync", window, "key", "Escape"}, display);
        EXPECT_EQ(viewer.finish(), 0);
    }
    kill(server, SIGTERM);
    waitExit(server, std::chrono::seconds(5));
}

// The cursor and function keys go on from a picture as any other key does, from the window too.
TEST_F(Desktop, CursorAndFunctionKeysGoOnFromTheWindow) {
    const std::vector<std::string> files = {"b00.dg2", "bars.dg2", "card.dg2"};
    Scratch run;
    run.addSamples(files);
    Viewer viewer(run, {"*.dg2", "out"}, display_);
    ASSERT_TRUE(viewer.running());
    const char* keys[] = {"Left", "F1"};
    std::string window;
    for (uint32_t i = 0; i < 2; ++i) {
        ASSERT_TRUE(viewer.waitForBeeps(i + 1)) << "no wait for " << files[i];
        window = windowTitled(display_, titleOf(files[i], std::to_string(i + 1) + " of 3"));
        ASSERT_FALSE(window.empty()) << files[i];
        runTool({"xdotool", "windowfocus", "--sync", window, "key", keys[i]}, display_);
    }
    EXPECT_TRUE(viewer.waitForBeeps(3)) << "Left and F1 did not go on: " << viewer.output();
    runTool({"xdotool", "windowfocus", "--sync", window, "key", "Escape"}, display_);
    EXPECT_EQ(viewer.finish(), 0);
    EXPECT_FALSE(fs::exists(run.path / "out/b00.bmp"));
    EXPECT_FALSE(fs::exists(run.path / "out/bars.bmp"));
}

// --- runs that convert -------------------------------------------------------------------------

// A listening socket in the place of an X server's, which takes each connection and drops it at
// once: no display can be opened there, and every attempt is counted.
class UnopenableDisplay {
  public:
    UnopenableDisplay() {
        mkdir("/tmp/.X11-unix", 01777);
        for (int n = 600; n < 700 && socket_ < 0; ++n) {
            std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
            std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
            if (fs::exists(path) || fs::exists(lock)) {
                continue;
            }
            int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            struct sockaddr_un address = {};
            address.sun_family = AF_UNIX;
            std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
            if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                listen(s, 8) == 0) {
                socket_ = s;
                path_ = path;
                display_ = ":" + std::to_string(n);
            } else {
                close(s);
            }
        }
    }
    ~UnopenableDisplay() {
        if (socket_ >= 0) {
            close(socket_);
            unlink(path_.c_str());
        }
    }
    const std::string& display() const { return display_; }

    // Serves until the process ends; its exit status (-1 after kPatience), attempts counted.
    int serve(pid_t pid, uint32_t* attempts) {
        Clock::time_point end = Clock::now() + kPatience;
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (Clock::now() > end) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                return -1;
            }
            struct pollfd p = {socket_, POLLIN, 0};
            if (poll(&p, 1, 5) > 0) {
                int connection = accept(socket_, nullptr, nullptr);
                if (connection >= 0) {
                    ++*attempts;
                    close(connection);
                }
            }
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    int socket_ = -1;
    std::string path_;
    std::string display_;
};

// The environment of a run whose SDL2 library is the stand-in in SDL_STUB_DIR, which creates
// mark when it is loaded.
std::vector<std::string> withSdlStub(std::vector<std::string> env, const fs::path& mark) {
    std::string path = SDL_STUB_DIR;
    std::erase_if(env, [&path](const std::string& e) {
        if (e.rfind("LD_LIBRARY_PATH=", 0) != 0) {
            return false;
        }
        path += ":" + e.substr(16);
        return true;
    });
    env.push_back("LD_LIBRARY_PATH=" + path);
    env.push_back("DGPEEK_SDL_STUB_MARK=" + mark.string());
    return env;
}

TEST(NoDesktop, EveryRunConvertsWhereNoDisplayOpensAndMinusCNeverTriesOne) {
    UnopenableDisplay fake;
    ASSERT_FALSE(fake.display().empty()) << "no room for a socket in /tmp/.X11-unix";
    enum class Sdl { kReal, kStubNotLoaded, kStubLoaded };
    struct Case {
        const char* what;
        const char* display;  // nullptr: no DISPLAY, no WAYLAND_DISPLAY
        bool convertOnly;
        bool triesTheDisplay;
        Sdl sdl;
    };
    const Case cases[] = {
        {"no display variables", nullptr, false, false, Sdl::kReal},
        {"DISPLAY set but empty", "", false, false, Sdl::kReal},
        {"-c with a display there", fake.display().c_str(), true, false, Sdl::kReal},
        {"a display that cannot be opened", fake.display().c_str(), false, true, Sdl::kReal},
        {"no display variables: SDL never loaded", nullptr, false, false, Sdl::kStubNotLoaded},
        {"-c with a display there: SDL never loaded", fake.display().c_str(), true, false,
         Sdl::kStubNotLoaded},
        {"a display there and an SDL library that lacks functions", fake.display().c_str(), false,
         false, Sdl::kStubLoaded},
    };
    Bytes converting;  // what the first run printed; every run prints the same
    for (const Case& c : cases) {
        Scratch run;
        run.addSamples({"b00.dg2", "gradient.dg2"});
        std::vector<std::string> args = {DGPEEK_BINARY};
        if (c.convertOnly) {
            args.push_back("-c");
        }
        args.push_back("*.dg2");
        args.push_back("out");
        std::vector<std::string> env = environmentWith(c.display);
        if (c.sdl != Sdl::kReal) {
            env = withSdlStub(env, run.path / "sdl-loaded");
        }
        int output = open((run.path / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int errors = open((run.path / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = spawn(args, env, run.path.string(), {-1, output, errors});
        close(output);
        close(errors);
        ASSERT_GT(pid, 0) << c.what;
        uint32_t attempts = 0;
        EXPECT_EQ(fake.serve(pid, &attempts), 0) << c.what;
        EXPECT_EQ(attempts > 0, c.triesTheDisplay) << c.what << ": " << attempts << " attempts";
        if (c.sdl != Sdl::kReal) {
            EXPECT_EQ(fs::exists(run.path / "sdl-loaded"), c.sdl == Sdl::kStubLoaded) << c.what;
        }
        EXPECT_TRUE(fs::exists(run.path / "out/b00.bmp")) << c.what;
        EXPECT_TRUE(fs::exists(run.path / "out/gradient.bmp")) << c.what;
        Bytes printed = readFile(run.path / "stdout");
        EXPECT_EQ(std::count(printed.begin(), printed.end(), '\a'), 0) << c.what << ": a beep";
        if (&c == &cases[0]) {
            converting = printed;
        }
        EXPECT_EQ(printed, converting) << c.what;
        // A display that is set but gives no window: one line instead of SDL's own noise.
        Bytes saidBytes = readFile(run.path / "stderr");
        std::string said(saidBytes.begin(), saidBytes.end());
        bool noWindow = c.display != nullptr && c.display[0] != '\0' && !c.convertOnly;
        if (noWindow) {
            std::string start = "dgpeek: no window on DISPLAY=" + fake.display() + " (";
            EXPECT_EQ(said.rfind(start, 0), 0u) << c.what << ": " << said;
            EXPECT_GT(said.size(), start.size() + std::strlen("); converting\n")) << c.what;
            EXPECT_EQ(said.find("); converting\n"), said.size() - 14) << c.what << ": " << said;
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << c.what << ": " << said;
        } else {
            EXPECT_EQ(said, "") << c.what;
        }
    }
}

}  // namespace
