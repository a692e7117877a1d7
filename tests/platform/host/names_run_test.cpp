// Names as users meet them, through build/dgpeek and build/dgpeek-vm alike: every name a
// directory can hold is found, shows on a terminal as it is, and gives its BMP file exactly its
// stem's bytes plus ".bmp".
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "process.h"
#include "support.h"

namespace {

using namespace testsupport;

const std::string kBars = readFileText(DGPEEK_SAMPLES "/bars.dg2");

struct Program {
    const char* name;
    std::vector<std::string> prefix;  // the binary and, for dgpeek-vm, its runner options
};
const Program kPrograms[] = {
    {"dgpeek", {DGPEEK_BINARY}},
    {"dgpeek-vm", {DGPEEK_VM_BINARY, "--machine", "other", "--"}},
};

ProcessResult run(const Program& program, const std::string& dir,
                  const std::vector<std::string>& args, bool terminal) {
    ProcessRequest launch;
    launch.argv = program.prefix;
    launch.argv.insert(launch.argv.end(), args.begin(), args.end());
    launch.dir = dir;
    launch.terminal = terminal;
    return runProcess(launch);
}

struct NameCase {
    const char* test;
    std::string stem;
};
const NameCase kNames[] = {
    {"Cafe", "café"},
    {"Uber", "über"},
    {"Naive", "naïve"},
    {"Enye", "ñ"},
    {"Hangul", "한국"},
    {"InvalidUtf8", "bad\xff"},
    {"HalfWidthKatakana", "ﾃｽﾄ"},
    {"SecondByte5C", "表"},
    {"Star", "st*r"},
    {"Question", "why?"},
    {"Backslash", "back\\slash"},
    {"Colon", "c:olon"},
    {"PrivateUse", "\xee\x80\x80"},    // U+E000, which code page 932 puts at F040h
    {"RawShiftJis", "\x95\x5c\x95x"},  // 表 and another, second bytes 5Ch and "x", as raw bytes
};

// One directory of all the names, converted with a pattern: each report line shows the name as
// the directory holds it, and each BMP file is the plain conversion under the name's own stem.
TEST(NamesRun, EveryNameIsFoundShownAndConvertedUnderItsOwnName) {
    for (const Program& program : kPrograms) {
        ScratchDir dir("dgpeek-run", true);
        writeFile(dir / "plain.dg2", kBars);
        for (const NameCase& n : kNames) {
            writeFile(dir / (n.stem + ".dg2"), kBars);
        }
        ASSERT_EQ(run(program, dir.path(), {"-c", "plain.dg2", "."}, false).status, 0);
        const std::string expected = readFileText(dir / "plain.bmp");
        ASSERT_NE(expected, "<missing>");
        std::string out = dir / "out";
        ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
        ProcessResult r = run(program, dir.path(), {"-c", "*.dg2", "out"}, true);
        EXPECT_EQ(r.status, 0) << program.name;
        EXPECT_EQ(r.err, "") << program.name;
        for (const NameCase& n : kNames) {
            EXPECT_NE(r.out.find("\n" + n.stem + ".dg2\r"), std::string::npos)
                << program.name << " " << n.test << " in:\n"
                << r.out;
            EXPECT_EQ(readFileText(out + "/" + n.stem + ".bmp"), expected)
                << program.name << " " << n.test;
        }
    }
}

// A name typed on the command line takes the same form: the file is found and converted. (Typed,
// "*" and "?" are wildcards, "\\" a separator and a colon after one letter a drive, as the
// program has them; "./" before the name keeps the colon in the name.)
TEST(NamesRun, TypedNamesReachTheirFiles) {
    for (const Program& program : kPrograms) {
        for (const NameCase& n : kNames) {
            if (n.stem.find_first_of("*?\\") != std::string::npos) {
                continue;  // typed, these are wildcards and a separator
            }
            ScratchDir dir("dgpeek-run", true);
            writeFile(dir / (n.stem + ".dg2"), kBars);
            ProcessResult r = run(program, dir.path(), {"-c", "./" + n.stem + ".dg2"}, true);
            EXPECT_EQ(r.status, 0);
            EXPECT_NE(r.out.find("\n" + n.stem + ".dg2\r"), std::string::npos)
                << program.name << " " << n.test << " in:\n"
                << r.out;
            EXPECT_TRUE(fileExists(dir / (n.stem + ".bmp"))) << program.name << " " << n.test;
        }
    }
}

// On a pipe both programs write the program's own bytes: Shift_JIS, the same from both.
TEST(NamesRun, RedirectedOutputIsTheProgramsBytesFromBoth) {
    std::string outputs[2];
    for (int i = 0; i < 2; ++i) {
        ScratchDir dir("dgpeek-run", true);
        writeFile(dir / "絵.dg2", kBars);
        writeFile(dir / "café.dg2", kBars);
        ProcessResult r = run(kPrograms[i], dir.path(), {"-c", "*.dg2"}, false);
        EXPECT_EQ(r.status, 0);
        outputs[i] = r.out;
        EXPECT_TRUE(fileExists(dir / "絵.bmp")) << kPrograms[i].name;
        EXPECT_TRUE(fileExists(dir / "café.bmp")) << kPrograms[i].name;
    }
    EXPECT_EQ(outputs[0], outputs[1]);
    // 絵 is 8A 47 in Shift_JIS; é is one escape.
    EXPECT_NE(outputs[0].find("\r\ncaf\xf1\xf0.dg2\r\n\x8a\x47.dg2\r\n\r\n"), std::string::npos);
}

// Redirected, both programs' report lines hold each name as Shift_JIS has it, so that a log
// finds it; only a character that Shift_JIS lacks keeps its escape there.
TEST(NamesRun, RedirectedReportLinesHoldWhatShiftJisHolds) {
    struct Case {
        const char* test;
        std::string stem;
        std::string logged;
    };
    const Case cases[] = {
        {"Star", "*", "*"},
        {"StarInside", "a*b", "a*b"},
        {"Question", "?", "?"},
        {"Backslash", "back\\slash", "back\\slash"},  // the byte 5Ch
        {"Colon", "c:olon", "c:olon"},
        {"Kanji", "表", "\x95\x5c"},
        {"RawShiftJis", "\x95\x5c", "\x95\x5c"},
        {"Lacking", "café", "caf\xf1\xf0"},
    };
    for (const Program& program : kPrograms) {
        for (const Case& c : cases) {
            ScratchDir dir("dgpeek-run", true);
            writeFile(dir / (c.stem + ".dg2"), kBars);
            ProcessResult r = run(program, dir.path(), {"-c", "*"}, false);
            EXPECT_EQ(r.status, 0);
            EXPECT_NE(r.out.find("\r\n\r\n" + c.logged + ".dg2\r\n\r\n"), std::string::npos)
                << program.name << " " << c.test << " in:\n"
                << r.out;
            EXPECT_TRUE(fileExists(dir / (c.stem + ".bmp"))) << program.name << " " << c.test;
        }
    }
}

// A name whose program form does not fit the program's name buffer is left out with one line on
// standard error; the others go on.
TEST(NamesRun, NameTooLongForTheProgramIsLeftOutWithALine) {
    std::string stem;
    for (int i = 0; i < 63; ++i) {
        stem += "한";  // three bytes on the host, four in the program
    }
    for (const Program& program : kPrograms) {
        ScratchDir dir("dgpeek-run", true);
        writeFile(dir / (stem + ".dg2"), kBars);
        writeFile(dir / "short.dg2", kBars);
        ProcessResult r = run(program, dir.path(), {"-c", "*.dg2"}, true);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "dgpeek: left out '" + stem +
                             ".dg2': its name takes 256 bytes in dgpeek, 255 at most\n")
            << program.name;
        EXPECT_TRUE(fileExists(dir / "short.bmp"));
        EXPECT_FALSE(fileExists(dir / (stem + ".bmp")));
    }
}

// A * or ? of the pattern is always a wildcard, also where a name holds the same character.
TEST(NamesRun, PatternWildcardsMatchNamesHoldingThem) {
    for (const Program& program : kPrograms) {
        ScratchDir dir("dgpeek-run", true);
        writeFile(dir / "*.dg2", kBars);
        writeFile(dir / "a.dg2", kBars);
        ProcessResult r = run(program, dir.path(), {"-c", "*"}, true);
        EXPECT_NE(r.out.find("\n*.dg2\r"), std::string::npos) << program.name << r.out;
        EXPECT_NE(r.out.find("\na.dg2\r"), std::string::npos) << program.name << r.out;
        EXPECT_TRUE(fileExists(dir / "*.bmp")) << program.name;
        EXPECT_TRUE(fileExists(dir / "a.bmp")) << program.name;
    }
}

// Names typed in another letter case: the file, the directory of a pattern and the output
// directory are found without regard to it; the exact name wins where it exists; the BMP file
// takes the found file's name.
TEST(NamesRun, TypedNamesAreFoundWithoutRegardToCase) {
    struct Case {
        const char* test;
        std::vector<std::string> files;  // DG2 files to make, with their directories
        std::vector<std::string> dirs;
        std::vector<std::string> args;
        std::string listed;   // the report line's name
        std::string written;  // the BMP file
    };
    const Case cases[] = {
        {"File", {"bars.dg2"}, {"out"}, {"-c", "BARS.DG2", "out"}, "bars.dg2", "out/bars.bmp"},
        {"PatternDirectory",
         {"Pics/bars.dg2"},
         {"Pics", "out"},
         {"-c", "PICS/*.DG2", "out"},
         "bars.dg2",
         "out/bars.bmp"},
        {"OutputDirectory",
         {"bars.dg2"},
         {"Out"},
         {"-c", "bars.dg2", "OUT"},
         "bars.dg2",
         "Out/bars.bmp"},
        {"ExactNameWins",
         {"BARS.DG2", "bars.dg2"},
         {"out", "OUT"},
         {"-c", "BARS.DG2", "OUT"},
         "BARS.DG2",
         "OUT/BARS.bmp"},
    };
    for (const Program& program : kPrograms) {
        for (const Case& c : cases) {
            ScratchDir dir("dgpeek-run", true);
            for (const std::string& d : c.dirs) {
                ASSERT_EQ(mkdir((dir / d).c_str(), 0755), 0);
            }
            for (const std::string& f : c.files) {
                writeFile(dir / f, kBars);
            }
            ProcessResult r = run(program, dir.path(), c.args, false);
            EXPECT_EQ(r.status, 0) << program.name << " " << c.test << r.err;
            EXPECT_NE(r.out.find("\r\n" + c.listed + "\r\n"), std::string::npos)
                << program.name << " " << c.test << r.out;
            EXPECT_TRUE(fileExists(dir / c.written)) << program.name << " " << c.test;
        }
    }
}

}  // namespace
