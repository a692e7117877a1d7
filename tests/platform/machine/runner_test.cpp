// Whole runs of build/dgpeek-vm as a process, on the bundled sample pictures: profiles, key
// scripts, snapshots and traces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support.h"

namespace {

namespace fs = std::filesystem;

using testsupport::Bytes;

Bytes readFile(const fs::path& path) {
    return testsupport::readFile(path.string());
}

// A file that cannot be opened gives an empty list rather than an error, so a missing trace shows
// up only in the checks on its lines. The newline at the end of the last line adds no empty entry.
std::vector<std::string> readLines(const fs::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

bool contains(const std::vector<std::string>& lines, const std::string& line) {
    for (const std::string& l : lines) {
        if (l == line) {
            return true;
        }
    }
    return false;
}

// Keeps the order of the lines, so the result can be compared with an expected sequence as well as
// counted.
std::vector<std::string> withPrefix(const std::vector<std::string>& lines,
                                    const std::string& prefix) {
    std::vector<std::string> result;
    for (const std::string& l : lines) {
        // compare() stops at the end of a line shorter than the prefix and reports a difference,
        // so short and empty lines need no length check. The match ends with the prefix: "key"
        // accepts "key 53" and "key 1B" alike.
        if (l.compare(0, prefix.size(), prefix) == 0) {
            result.push_back(l);
        }
    }
    return result;
}

struct RunResult {
    int status;
    Bytes out;
    std::string err;
};

// A scratch directory holding copies of the sample pictures and an output directory "out".
class Scratch {
  public:
    Scratch() {
        // The copies give each run its own directory to write in. copy_file throws when a sample
        // is missing, so a test stops here instead of running on fewer pictures than its counts
        // expect.
        for (const char* name : {"b00.dg2", "bars.dg2", "card.dg2", "gradient.dg2"}) {
            fs::copy_file(fs::path(SAMPLES_DIR) / name, path_ / name);
        }
        fs::create_directory(path_ / "out");
    }
    fs::path operator/(const std::string& name) const { return path_ / name; }

    // Runs a command line (its arguments already quoted for the shell) in the directory, with no
    // input, capturing both outputs.
    RunResult run(const std::string& binary, const std::string& arguments) const {
        // exec turns the shell into the program, so the status is the program's own. The single
        // quotes keep a binary path with spaces in one piece, while the arguments are left for the
        // shell to split. A pattern such as '*.dg2' must therefore carry its own quotes to reach
        // the program unexpanded.
        testsupport::RunResult run = testsupport::runProgram(
            dir_.path(), {"/bin/sh", "-c", "exec '" + binary + "' " + arguments}, "", true);
        RunResult result;
        result.status = run.status;
        result.out.assign(run.output.begin(), run.output.end());
        result.err = run.errors;
        return result;
    }
    RunResult vm(const std::string& arguments) const { return run(DGPEEK_VM_BINARY, arguments); }

  private:
    // Must stay declared before path_: members are initialised in this order, and path_ is taken
    // from dir_.
    testsupport::ScratchDir dir_{"dgpeek-vm-test"};
    fs::path path_ = dir_.path();
};

struct Png {
    uint32_t width = 0;
    uint32_t height = 0;
    Bytes rgb;  // 8-bit RGB, top line first
};

Png readPng(const fs::path& path) {
    Png png;
    png.rgb = testsupport::readPngRgb(path.string(), &png.width, &png.height);
    return png;
}

// A picture without pixels counts as not black, so expecting black also demands that some pixels
// were read.
bool allBlack(const Png& png) {
    for (uint8_t byte : png.rgb) {
        if (byte != 0) {
            return false;
        }
    }
    return !png.rgb.empty();
}

// Lists every entry without looking at its extension, so an unexpected file in the output
// directory makes a comparison fail too. The sort is needed because directory iteration has no
// defined order.
std::vector<std::string> bmpNames(const fs::path& dir) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The host program converts the samples once, and each profile's run in a fresh directory must
// then give the same standard output, the same file names and the same bytes in each file.
TEST(Runner, ConversionsMatchTheHostProgramUnderEveryProfile) {
    Scratch reference;
    RunResult host = reference.run(DGPEEK_BINARY, "-c '*.dg2' out");
    ASSERT_EQ(host.status, 0);
    std::vector<std::string> names = bmpNames(reference / "out");
    // Without this count, two runs that both wrote nothing would compare as equal.
    ASSERT_EQ(names.size(), 4u);
    for (const char* machine : {"pc9821", "pc98-board", "pc98", "other"}) {
        SCOPED_TRACE(machine);
        Scratch scratch;
        RunResult vm = scratch.vm(std::string("--machine ") + machine +
                                  " --stale-handle --trace trace.txt -- -c '*.dg2' out");
        EXPECT_EQ(vm.status, 0);
        EXPECT_EQ(vm.out, host.out);
        EXPECT_EQ(vm.err, "");
        ASSERT_EQ(bmpNames(scratch / "out"), names);
        for (const std::string& name : names) {
            EXPECT_EQ(readFile(scratch / "out" / name), readFile(reference / "out" / name)) << name;
        }
        std::vector<std::string> trace = readLines(scratch / "trace.txt");
        // Guards the fixed indexes and back() below, which would be out of range on a missing or
        // short trace.
        ASSERT_GE(trace.size(), 3u);
        // The stale handle goes before the first file is opened, and nothing is left at exit.
        EXPECT_EQ(trace[1], "ems search QV_TMP -> 1");
        EXPECT_EQ(trace[2], "ems free 1 -> ok");
        // One allocation for each of the four pictures.
        EXPECT_EQ(withPrefix(trace, "ems allocate").size(), 4u);
        // The whole line is compared, so anything listed after the words would fail.
        EXPECT_EQ(trace.back(), "ems handles");
        EXPECT_TRUE(withPrefix(trace, "wait").empty());  // a conversion run never waits
        EXPECT_TRUE(withPrefix(trace, "int 18").empty());
    }
}

TEST(Runner, KeyScriptSavesOnSAndSnapshotsEachWait) {
    Scratch scratch;
    // The pattern matches two of the four samples, so the two scripted keys are just enough for
    // the two waits.
    RunResult vm = scratch.vm("--keys S,x --trace trace.txt --snapshot snap -- 'b*.dg2' out");
    EXPECT_EQ(vm.status, 0);
    // b00.dg2 shown and saved on S, bars.dg2 shown and passed over with x.
    EXPECT_EQ(bmpNames(scratch / "out"), std::vector<std::string>{"b00.bmp"});
    std::vector<std::string> trace = readLines(scratch / "trace.txt");
    std::vector<std::string> keys = withPrefix(trace, "key");
    // The trace gives keys in hexadecimal: S is 53 and x is 78. A 1B here would mean that the
    // script had run out.
    EXPECT_EQ(keys, (std::vector<std::string>{"key 53", "key 78"}));
    EXPECT_EQ(withPrefix(trace, "wait"), (std::vector<std::string>{"wait 1", "wait 2"}));
    // Snapshots: one per wait, taken while the picture is shown, and the restored screen at exit.
    for (const char* name : {"wait-001", "wait-002"}) {
        SCOPED_TRACE(name);
        Png png = readPng(scratch / "snap" / (std::string(name) + ".png"));
        EXPECT_EQ(png.width, 640u);
        EXPECT_EQ(png.height, 480u);
        EXPECT_FALSE(allBlack(png));
        // One byte for each pixel, a palette index, where the PNG has three.
        EXPECT_EQ(readFile(scratch / "snap" / (std::string(name) + ".raw")).size(), 640u * 480u);
    }
    EXPECT_FALSE(fs::exists(scratch / "snap" / "wait-003.png"));
    Png final = readPng(scratch / "snap" / "final.png");
    EXPECT_EQ(final.width, 640u);
    EXPECT_TRUE(allBlack(final));                              // 16-colour planes, cleared
    EXPECT_FALSE(fs::exists(scratch / "snap" / "final.raw"));  // no palette indices then
}

// One key for four pictures: x passes over the first, and the second wait finds the script empty
// and gets ESC, 1B in the trace. The third picture is never loaded.
TEST(Runner, EscArrivesWhenTheScriptRunsOut) {
    Scratch scratch;
    RunResult vm = scratch.vm("--keys x --trace trace.txt -- '*.dg2' out");
    EXPECT_EQ(vm.status, 0);
    std::vector<std::string> trace = readLines(scratch / "trace.txt");
    EXPECT_EQ(withPrefix(trace, "key"), (std::vector<std::string>{"key 78", "key 1B"}));
    // Two of the four pictures were shown; the screen was put back after the ESC.
    EXPECT_EQ(withPrefix(trace, "ems allocate").size(), 2u);
    // 28h is 40, the pitch parameter for the 16-colour screen.
    EXPECT_TRUE(contains(trace, "out A0 28"));
}

TEST(Runner, ViewingWithoutKeyWaitShowsEveryPictureAndTakesNoScriptedKey) {
    for (const char* machine : {"pc9821", "pc98-board"}) {
        SCOPED_TRACE(machine);
        Scratch scratch;
        RunResult vm = scratch.vm(std::string("--machine ") + machine +
                                  " --keys ESC --trace trace.txt -- -k '*.dg2' out");
        EXPECT_EQ(vm.status, 0);
        std::vector<std::string> trace = readLines(scratch / "trace.txt");
        EXPECT_TRUE(withPrefix(trace, "wait").empty());
        // Four allocations show that the scripted ESC was not delivered: it would have ended the
        // run early.
        EXPECT_EQ(withPrefix(trace, "ems allocate").size(), 4u);
    }
}

TEST(Runner, TypeaheadEscStopsAConversionRunAfterItsFirstFile) {
    Scratch scratch;
    // Typed-ahead keys are in the buffer from the start, so a plain poll finds them even in a
    // conversion run, which never waits. A scripted key would stay undelivered there.
    RunResult vm = scratch.vm("--typeahead ESC -- -c '*.dg2' out");
    EXPECT_EQ(vm.status, 0);
    EXPECT_EQ(bmpNames(scratch / "out").size(), 1u);
}

TEST(Runner, BoardSnapshotsHoldIndicesOnlyInMode2) {
    struct Case {
        const char* file;
        const char* start;  // the board start that the picture's first row brings
        // Whether a .raw file is expected beside the wait's PNG; when false, its absence is
        // checked.
        bool indices;
    };
    const Case cases[] = {{"gradient.dg2", "kit boardStart 2 -> 0", true},
                          {"bars.dg2", "kit boardStart 15 -> 0", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Scratch scratch;
        RunResult vm =
            scratch.vm(std::string("--machine pc98-board --snapshot snap --trace trace.txt -- ") +
                       c.file + " out");
        EXPECT_EQ(vm.status, 0);
        std::vector<std::string> trace = readLines(scratch / "trace.txt");
        EXPECT_TRUE(contains(trace, c.start));
        EXPECT_TRUE(contains(trace, "kit boardEnd 1"));
        EXPECT_FALSE(allBlack(readPng(scratch / "snap" / "wait-001.png")));
        EXPECT_EQ(fs::exists(scratch / "snap" / "wait-001.raw"), c.indices);
        // After the board's end the PC-98's own graphics, never switched on, are black.
        EXPECT_TRUE(allBlack(readPng(scratch / "snap" / "final.png")));
    }
}

struct BadOption {
    const char* arguments;
    // Text looked for anywhere in the error output, so the rest of the wording may change.
    const char* message;
};

TEST(Runner, BadOptionsRunNothing) {
    // Every row also asks for a trace, so that the missing file can prove that nothing ran. In the
    // last three rows --trace is read before the mistake is met, so reading the option must not
    // yet create the file.
    const BadOption cases[] = {
        {"--machine pc99 --trace trace.txt -- -c x", "unknown machine"},
        {"--status-bit 2 --trace trace.txt -- -c x", "--status-bit"},
        {"--extmode 08 --trace trace.txt -- -c x", "--extmode"},
        {"--ems-pages 65536 --trace trace.txt -- -c x", "--ems-pages"},
        {"--keys a,,b --trace trace.txt -- -c x", "bad key"},
        {"--typeahead ab --trace trace.txt -- -c x", "bad key"},
        {"--colour --trace trace.txt -- -c x", "unknown option"},
        {"--trace trace.txt -c x", "the dgpeek arguments follow \"--\""},
        {"--trace trace.txt", "missing \"--\""},
        {"--trace trace.txt --keys", "--keys needs a value"},
    };
    for (const BadOption& c : cases) {
        SCOPED_TRACE(c.arguments);
        Scratch scratch;
        RunResult vm = scratch.vm(c.arguments);
        EXPECT_EQ(vm.status, 2);
        EXPECT_TRUE(vm.out.empty());
        EXPECT_NE(vm.err.find(c.message), std::string::npos) << vm.err;
        EXPECT_FALSE(fs::exists(scratch / "trace.txt"));
    }
}

}  // namespace
