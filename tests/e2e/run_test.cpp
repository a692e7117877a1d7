// The command line, the output directory rules, the report lines and the exit statuses.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "fixtures.h"
#include "support.h"

namespace {

// Compared byte for byte with the output, so the runs of spaces count as much as the words.
const std::string kUsage = sjis(
    "Usage : dgpeek [option] filename [outdir]\n\n☆パラメータ\n\n"
    "  filename : .dg2 のファイル名           (wildcard 使用可)\n"
    "  outdir   : .bmp の出力先ディレクトリ名 (省略時カレント)\n"
    "  option   : -k キー入力待ちをしない\n"
    "             -b キー入力待ち時 BEEP を鳴らさない\n"
    "             -c コンバータとして動作     (※ option は複数指定不可)\n\n☆キー操作\n\n"
    "  [ESC]    : 強制終了\n"
    "  [S]      : 表示中の画像を BMP で保存   (キー入力待ち時のみ)\n\n");
// The messages that start with a line break end the run with the name of the current file, if any,
// left above them. The unsupported message starts with a tab instead, stays on the file's line and
// lets the run go on.
const std::string kNoDir = sjis("\n出力先ﾃﾞｨﾚｸﾄﾘ が見つかりません.\n");
const std::string kUnsupported = sjis("\t未対応のフォーマットです.");
const std::string kCannotCreate = sjis("\nﾌｧｲﾙが作れません.\n");
const std::string kAbort = sjis("\n中断します.\n");

Bytes smallDirect() {
    return dg2Direct(makeDirectPicture(3, 2, 1));
}

struct UsageCase {
    std::vector<std::string> args;
};

class UsageTest : public testing::TestWithParam<UsageCase> {};

// Status 2 is kept for a bad command line; the tests below expect 1 for a failed run and 0 for one
// that finished or was stopped by a key.
TEST_P(UsageTest, PrintsUsageAndExitsWithStatus2) {
    ScratchDir dir;
    RunResult r = runDgpeek(dir.path(), GetParam().args);
    EXPECT_EQ(2, r.status);
    EXPECT_EQ(bannerLines() + kUsage, r.output);
}

INSTANTIATE_TEST_SUITE_P(CommandLines, UsageTest,
                         testing::Values(UsageCase{{}}, UsageCase{{"-x", "*.dg2"}},
                                         UsageCase{{"-", "*.dg2"}}, UsageCase{{"/", "*.dg2"}},
                                         UsageCase{{"-k"}}, UsageCase{{"/c"}}),
                         [](const testing::TestParamInfo<UsageCase>& info) {
                             std::string words = "arguments";
                             for (const std::string& arg : info.param.args) {
                                 words += " " + arg;
                             }
                             return testsupport::caseName(words, info.index);
                         });

TEST(RunTest, ReportLinesInDirectoryOrderWithTabRule) {
    ScratchDir dir;
    for (const char* name : {"A.TXT", "ABCDEFGH.TXT", "ABCD.TX", "ABCDE.TX", "README", "B00.DG"}) {
        dir.write(name, {1, 2, 3});
    }
    dir.write("b.Dg2", smallDirect());
    // Right extension but unknown first two bytes: the file is listed without a message and gets
    // no BMP file, unlike files of another extension, which get the unsupported message.
    dir.write("bad.dg2", {'X', 'Y', 0, 1, 0, 1});
    dir.mkdir("sub.dg2");  // a directory is never listed
    dir.write(".hidden.dg2", smallDirect());
    // In the DOS way "*.*" also matches a name without a dot, such as README.
    RunResult r = runDgpeek(dir.path(), {"-c", "*.*"});
    EXPECT_EQ(0, r.status);
    // Names shorter than 8 characters get an extra tab so that the messages line up: "ABCD.TX" has
    // 7 and takes two, "ABCDE.TX" has 8 and takes one.
    std::string two = "\t" + kUnsupported + "\r\n";
    std::string one = kUnsupported + "\r\n";
    // The expected order is by byte value: the dot comes first, then capitals, then small letters,
    // so "README" stands before "b.Dg2".
    EXPECT_EQ(bannerLines() + ".hidden.dg2\r\n" + "A.TXT" + two + "ABCD.TX" + two + "ABCDE.TX" +
                  one + "ABCDEFGH.TXT" + one + "B00.DG" + two + "README" + two + "b.Dg2\r\n" +
                  "bad.dg2\r\n\r\n",
              r.output);
    EXPECT_TRUE(dir.exists("b.bmp"));
    EXPECT_TRUE(dir.exists(".hidden.bmp"));
    EXPECT_FALSE(dir.exists("bad.bmp"));
    EXPECT_FALSE(dir.exists("README.bmp"));
}

TEST(RunTest, PatternWithoutMatchPrintsOnlyBannerAndFinalLine) {
    ScratchDir dir;
    RunResult r = runDgpeek(dir.path(), {"-c", "*.dg2"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(bannerLines() + "\r\n", r.output);
}

TEST(RunTest, OptionsInEveryForm) {
    // Without a screen every run converts, whatever the option: the BMP file appears.
    for (const char* option : {"-K", "-k", "/k", "-kx", "-kb", "-b", "-B", "-C", "/c"}) {
        ScratchDir dir;
        dir.write("p.dg2", smallDirect());
        RunResult r = runDgpeek(dir.path(), {option, "p.dg2"});
        EXPECT_EQ(0, r.status) << option;
        EXPECT_EQ(bannerLines() + "p.dg2\r\n\r\n", r.output) << option;
        EXPECT_TRUE(dir.exists("p.bmp")) << option;
    }
}

TEST(RunTest, AnAbsolutePatternIsNoOption) {
    ScratchDir dir;
    dir.write("p.dg2", smallDirect());
    // The path begins with "/", which is also an option prefix, yet it must be read as the file
    // pattern. No output directory is given, so the BMP file lands in the directory the program
    // runs in.
    RunResult r = runDgpeek(dir.path(), {dir / "*.dg2"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(bannerLines() + "p.dg2\r\n\r\n", r.output);
    EXPECT_TRUE(dir.exists("p.bmp"));
}

TEST(RunTest, OutputDirectoryRules) {
    ScratchDir dir;
    dir.write("p.dg2", smallDirect());
    dir.mkdir("OUT");
    dir.write("plainfile", {0});
    // The tail shows how far each run got. The missing directory is reported right below the
    // banner, before any file is listed, while a failed creation comes below the name of the file.
    // The name of 5000 characters exceeds the host's path limit and must count as a missing
    // directory.
    struct Case {
        std::string outdir;
        int status;
        std::string tail;     // what follows the banner
        std::string written;  // the BMP file expected, or ""
    } cases[] = {
        {"OUT", 0, "p.dg2\r\n\r\n", "OUT/p.bmp"},
        {"OUT\\", 0, "p.dg2\r\n\r\n", "OUT/p.bmp"},
        {"OUT/", 0, "p.dg2\r\n\r\n", "OUT/p.bmp"},
        {"missing", 1, kNoDir, ""},
        {"-k", 1, kNoDir, ""},  // a second option is the output directory
        {"ABC:", 1, kNoDir, ""},
        // A drive names no host directory: the checks pass and the file cannot be created.
        {"A:", 1, "p.dg2" + kCannotCreate, ""},
        {"ABC:\\", 1, "p.dg2" + kCannotCreate, ""},
        // An ordinary file passes the existence test; creating the BMP file inside it fails.
        {"plainfile", 1, "p.dg2" + kCannotCreate, ""},
        {std::string(5000, 'd'), 1, kNoDir, ""},
    };
    for (const Case& c : cases) {
        RunResult r = runDgpeek(dir.path(), {"-c", "p.dg2", c.outdir});
        EXPECT_EQ(c.status, r.status) << c.outdir;
        EXPECT_EQ(bannerLines() + c.tail, r.output) << c.outdir;
        if (!c.written.empty()) {
            EXPECT_TRUE(dir.exists(c.written)) << c.outdir;
            // Three cases expect the same file, so it is removed each time; otherwise a later case
            // could pass on the file of an earlier one.
            std::remove((dir / c.written).c_str());
        }
    }
    // No case after the removal may have written into OUT.
    EXPECT_FALSE(dir.exists("OUT/p.bmp"));
}

TEST(RunTest, ASingleSeparatorNamesTheRootDirectory) {
    // Run as an ordinary user: the root directory passes the checks but takes no file.
    for (const char* root : {"\\", "/"}) {
        ScratchDir dir;
        dir.write("p.dg2", smallDirect());
        // The last argument drops root's rights. With them the file would be created in the real
        // root directory and the run would succeed.
        RunResult r = runDgpeek(dir.path(), {"-c", "p.dg2", root}, "", true);
        EXPECT_EQ(1, r.status) << root;
        EXPECT_EQ(bannerLines() + "p.dg2" + kCannotCreate, r.output) << root;
    }
}

TEST(RunTest, ArgumentsAfterTheOptionShiftAlong) {
    ScratchDir dir;
    dir.write("-b", smallDirect());  // -k -b x: -b is the pattern, x the output directory
    dir.mkdir("x");
    // One option at most is read, so the second "-b" is a file name. It has no .dg2 extension and
    // is reported as unsupported; at 2 characters it takes the extra tab.
    RunResult r = runDgpeek(dir.path(), {"-k", "-b", "x"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(bannerLines() + "-b" + "\t" + kUnsupported + "\r\n\r\n", r.output);
}

TEST(RunTest, MissingInputEndsTheRunBelowItsName) {
    ScratchDir dir;
    dir.write("a.dg2", smallDirect());
    dir.write("b.dg2", smallDirect());
    // The file can still be listed but no longer opened. This needs the run without root's rights,
    // since root could read it all the same.
    chmod((dir / "a.dg2").c_str(), 0);
    RunResult r = runDgpeek(dir.path(), {"-c", "*.dg2"}, "", true);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(bannerLines() + "a.dg2" + sjis("\n必要なﾌｧｲﾙが参照できません.\n"), r.output);
    // b.dg2 is readable, so its missing BMP file shows that the run ended instead of passing over
    // the bad file.
    EXPECT_FALSE(dir.exists("b.bmp"));
}

TEST(RunTest, EscTypedAheadStopsAfterTheFirstFile) {
    ScratchDir dir;
    dir.write("a.dg2", smallDirect());
    dir.write("b.dg2", smallDirect());
    // The key is waiting before the program starts, yet a.bmp is written: the key takes effect
    // once the file at hand is converted. Stopping this way still gives status 0.
    RunResult r = runDgpeek(dir.path(), {"-c", "*.dg2"}, "\x1b");
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(bannerLines() + "a.dg2" + kAbort, r.output);
    EXPECT_TRUE(dir.exists("a.bmp"));
    EXPECT_FALSE(dir.exists("b.bmp"));
}

TEST(RunTest, EachFileConsumesOneKeyTypedAhead) {
    ScratchDir dir;
    for (const char* name : {"a.dg2", "b.dg2", "c.dg2"}) {
        dir.write(name, smallDirect());
    }
    // "S" asks for nothing in a conversion run; the ESC behind it is met at the second file.
    RunResult r = runDgpeek(dir.path(), {"-c", "*.dg2"}, "S\x1b");
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(bannerLines() + "a.dg2\r\nb.dg2" + kAbort, r.output);
    EXPECT_TRUE(dir.exists("b.bmp"));
    EXPECT_FALSE(dir.exists("c.bmp"));
}

}  // namespace

// Directories named in raw Shift_JIS on the disk (copied from old media), typed as raw bytes: a
// second byte 5Ch belongs to its character, whether "/" or "\" separates, in the pattern and in
// the output directory alike, in both programs. A second byte that reads as a letter is not taken
// without regard to case: 95h 78h is another character than 95h 58h.
TEST(RunTest, RawShiftJisDirectoriesAreFoundAsTyped) {
    const std::string hyou = "\x95\x5c";  // 表
    const std::string raw78 = "\x95x";
    struct Case {
        const char* test;
        std::vector<std::string> args;
        std::string tail;     // what follows the banner
        std::string written;  // the BMP file expected, or ""
    } cases[] = {
        {"PatternWithSlash",
         {"-c", hyou + "/*", "OUT"},
         "x.dg2\r\ny.txt\t" + kUnsupported + "\r\n\r\n",
         "OUT/x.bmp"},
        {"PatternWithBackslash",
         {"-c", hyou + "\\*", "OUT"},
         "x.dg2\r\ny.txt\t" + kUnsupported + "\r\n\r\n",
         "OUT/x.bmp"},
        {"OutputDirectory", {"-c", "p.dg2", hyou}, "p.dg2\r\n\r\n", hyou + "/p.bmp"},
        {"OutputDirectoryWithBackslash",
         {"-c", "p.dg2", hyou + "\\"},
         "p.dg2\r\n\r\n",
         hyou + "/p.bmp"},
        {"OutputDirectoryWithSlash", {"-c", "p.dg2", hyou + "/"}, "p.dg2\r\n\r\n", hyou + "/p.bmp"},
        {"BothRaw", {"-c", hyou + "\\x.dg2", hyou + "\\"}, "x.dg2\r\n\r\n", hyou + "/x.bmp"},
        {"SecondByteNotFolded", {"-c", "\x95X/*", "OUT"}, "\r\n", ""},
    };
    for (const bool vm : {false, true}) {
        for (const Case& c : cases) {
            ScratchDir dir;
            dir.mkdir(hyou);
            dir.mkdir(raw78);
            dir.mkdir("OUT");
            dir.write(hyou + "/x.dg2", smallDirect());
            dir.write(hyou + "/y.txt", {1});
            dir.write(raw78 + "/z.dg2", smallDirect());
            dir.write("p.dg2", smallDirect());
            RunResult r = vm ? runVm(dir.path(), {"--machine", "other"}, c.args)
                             : runDgpeek(dir.path(), c.args);
            const char* program = vm ? "dgpeek-vm " : "dgpeek ";
            EXPECT_EQ(0, r.status) << program << c.test;
            EXPECT_EQ(bannerLines() + c.tail, r.output) << program << c.test;
            // The one BMP file, wherever the run wrote.
            std::vector<std::string> written;
            for (const std::string& d : {std::string("."), std::string("OUT"), hyou, raw78}) {
                for (const std::string& f : testsupport::listFiles(dir / d)) {
                    if (f.size() > 4 && f.compare(f.size() - 4, 4, ".bmp") == 0) {
                        written.push_back(f.substr(dir.path().size() + 1));
                    }
                }
            }
            std::vector<std::string> expected;
            if (!c.written.empty()) {
                expected.push_back(c.written);
            }
            EXPECT_EQ(expected, written) << program << c.test;
        }
    }
}

// A file cut short converts with its missing bytes black, and gets one note on standard error in
// libdg2's words, once per file however often the program opens it (the expanded-memory cache
// loads it, then reads it), after its report line; complete files get none. Both programs, in
// converting and viewing runs.
TEST(RunTest, CutFilesGetOneNoteEachAfterTheirReportLine) {
    Bytes direct = smallDirect();  // 3 x 2: 18 bytes
    Bytes cutDirect = dg2Direct(makeDirectPicture(64, 64, 2));
    cutDirect.resize(10);  // 8,198 bytes in full
    Bytes cutPalette = dg2Palettized(makeIndexedPicture(4, 4, 3));
    cutPalette.resize(100);  // 534 in full: cut inside the palette
    const std::string notes =
        "dgpeek: sub/a.dg2 lacks 8,188 of 8,198 bytes; they come out black\n"
        "dgpeek: sub/c.dg2 lacks 434 of 534 bytes; they come out black\n";
    const std::vector<std::string> programs[] = {
        {DGPEEK_BINARY, "-c"},
        {DGPEEK_VM_BINARY, "--", "-c"},
        {DGPEEK_VM_BINARY, "--ems-pages", "0", "--", "-c"},
        {DGPEEK_VM_BINARY, "--keys", "x,x,x", "--"},  // a viewing run, each key going on
    };
    for (const std::vector<std::string>& prefix : programs) {
        ScratchDir dir;
        dir.mkdir("sub");
        dir.write("sub/a.dg2", cutDirect);
        dir.write("sub/b.dg2", direct);
        dir.write("sub/c.dg2", cutPalette);
        std::vector<std::string> argv = prefix;
        argv.insert(argv.end(), {"sub/*.dg2", "."});
        RunResult r = testsupport::runProgram(dir.path(), argv, "", true);
        EXPECT_EQ(0, r.status) << prefix[0];
        EXPECT_EQ(notes, r.errors) << prefix[0] << " " << prefix[1];
        if (prefix.back() == "-c") {
            EXPECT_EQ(dir.read("a.bmp").size(), 54u + 64 * 64 * 3) << prefix[0];
        }
    }
    // Where both streams go to one file, each note stands below its file's report line, and a
    // run that ends at a cut file still says it.
    ScratchDir dir;
    dir.write("a.dg2", cutDirect);
    dir.write("b.dg2", direct);
    dir.write("plainfile", {0});
    const std::string both = "exec \"$0\" \"$@\" 2>&1";
    RunResult r =
        testsupport::runProgram(dir.path(), {"/bin/sh", "-c", both, DGPEEK_BINARY, "-c", "*.dg2"});
    EXPECT_EQ(bannerLines() + "a.dg2\r\n" +
                  "dgpeek: a.dg2 lacks 8,188 of 8,198 bytes; they come out black\n" +
                  "b.dg2\r\n\r\n",
              r.output);
    r = testsupport::runProgram(dir.path(),
                                {"/bin/sh", "-c", both, DGPEEK_BINARY, "-c", "a.dg2", "plainfile"});
    const std::string end =
        "a.dg2" + kCannotCreate + "dgpeek: a.dg2 lacks 8,188 of 8,198 bytes; they come out black\n";
    ASSERT_GE(r.output.size(), end.size());
    EXPECT_EQ(end, r.output.substr(r.output.size() - end.size()));
}
