// The host launcher as users meet it: dgpeek-vm's key script, and the notes for people.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "process.h"
#include "support.h"

namespace {

using namespace testsupport;

// A direct-colour picture of 1 x 1 pixels.
const std::string kTiny("DC\x00\x01\x00\x01\x7f\xff", 8);

// Each viewed picture takes one scripted key, and ESC comes once they run out: 1,500 keys
// show 1,501 pictures, and the ESC at the last ends the run.
TEST(VmRun, KeyScriptHasNoLimit) {
    ScratchDir dir("dgpeek-run", true);
    const int keys = 1500;
    for (int i = 0; i <= keys; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "p%04d.dg2", i);
        writeFile(dir / name, kTiny);
    }
    std::string script = "x";
    for (int i = 1; i < keys; ++i) {
        script += ",x";
    }
    ProcessRequest launch;
    launch.argv = {DGPEEK_VM_BINARY, "--keys", script, "--", "-b", "*.dg2"};
    launch.dir = dir.path();
    ProcessResult r = runProcess(launch);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The last picture's line, then the abort message below it.
    EXPECT_NE(r.out.find("\r\np1500.dg2\r\n\x92\x86\x92\x66\x82\xb5\x82\xdc\x82\xb7."),
              std::string::npos)
        << r.out.substr(r.out.size() > 200 ? r.out.size() - 200 : 0);
}

const std::string kBars = readFileText(DGPEEK_SAMPLES "/bars.dg2");

struct Program {
    const char* name;
    std::vector<std::string> prefix;
};
const Program kPrograms[] = {
    {"dgpeek", {DGPEEK_BINARY}},
    {"dgpeek-vm", {DGPEEK_VM_BINARY, "--machine", "other", "--"}},
};

ProcessResult run(const Program& program, const std::string& dir,
                  const std::vector<std::string>& args, bool unprivileged = false) {
    ProcessRequest launch;
    launch.argv = program.prefix;
    launch.argv.insert(launch.argv.end(), args.begin(), args.end());
    launch.dir = dir;
    launch.unprivileged = unprivileged;
    return runProcess(launch);
}

// The program's bytes on standard output: the banner and its blank line first.
const std::string kBanner =
    "<<< \x83\x69\x83\x69\x83\x43\x83\x8d\x83\x4a\x83\x76\x83\x5a\x83\x8b(SS) .DG2 "
    "\xdb\xb0\xc0\xde\xb0 Ver.0.10 by \xc4\xde\xaf\xc4 >>>\r\n\r\n";

// Where a person would be left guessing, one English line on standard error; the program's own
// bytes on standard output stay as they are.
TEST(NotesRun, EachLineWhereAPersonWouldGuess) {
    struct Case {
        const char* test;
        std::vector<std::string> args;
        bool unprivileged;
        int status;
        std::string out;  // after the banner; "*" for not looked at
        std::string err;
    };
    const Case cases[] = {
        // What the shell makes of an unquoted pattern: the second file is taken for the output
        // directory, the others are left over.
        {"IgnoredArguments",
         {"-c", "x1.dg2", "x2.dg2", "x3.dg2", "x4.dg2", "x5.dg2"},
         false,
         1,
         "*",
         "dgpeek: 3 arguments after the output directory were ignored; quote a wildcard pattern "
         "so that dgpeek expands it: dgpeek -c 'samples/*.dg2' out\n"
         "dgpeek: cannot create x2.dg2/x1.bmp: Not a directory\n"},
        {"OneIgnoredArgument",
         {"-c", "x1.dg2", ".", "x3.dg2"},
         false,
         0,
         "x1.dg2\r\n\r\n",
         "dgpeek: 1 argument after the output directory was ignored; quote a wildcard pattern so "
         "that dgpeek expands it: dgpeek -c 'samples/*.dg2' out\n"},
        // 3,000 times é: 6,000 bytes in the program's form, longer than any path it takes.
        {"ArgumentTooLong",
         {"-c",
          [] {
              std::string text;
              for (int i = 0; i < 3000; ++i) {
                  text += "é";
              }
              return text;
          }()},
         false,
         0,
         "\r\n",
         "dgpeek: argument 2 is longer than dgpeek takes (4095 bytes in its form)\n"},
        {"NoMatch",
         {"-c", "nothere.dg2"},
         false,
         0,
         "\r\n",
         "dgpeek: no file matches 'nothere.dg2'\n"},
        {"NoMatchForAPattern",
         {"-c", "*.txt", "out"},
         false,
         0,
         "\r\n",
         "dgpeek: no file matches '*.txt'\n"},
        {"NoMatchNotSaidForAMissingOutputDirectory",
         {"-c", "nothere.dg2", "missing"},
         false,
         1,
         "*",
         ""},
        {"CannotCreate",
         {"-c", "x1.dg2", "locked"},
         true,
         1,
         "*",
         "dgpeek: cannot create locked/x1.bmp: Permission denied\n"},
        {"CannotWrite",
         {"-c", "x1.dg2", "full"},
         false,
         1,
         "*",
         "dgpeek: cannot write full/x1.bmp: No space left on device\n"},
        {"CannotOpen",
         {"-c", "unreadable.dg2", "out"},
         true,
         1,
         "*",
         "dgpeek: cannot open unreadable.dg2: Permission denied\n"},
    };
    for (const Program& program : kPrograms) {
        for (const Case& c : cases) {
            ScratchDir dir("dgpeek-run", true);
            for (const char* name : {"x1.dg2", "x2.dg2", "x3.dg2", "x4.dg2", "x5.dg2"}) {
                writeFile(dir / name, kBars);
            }
            writeFile(dir / "unreadable.dg2", kBars);
            chmod((dir / "unreadable.dg2").c_str(), 0);
            mkdir((dir / "out").c_str(), 0777);
            mkdir((dir / "locked").c_str(), 0555);
            mkdir((dir / "full").c_str(), 0777);
            ASSERT_EQ(symlink("/dev/full", (dir / "full/x1.bmp").c_str()), 0);
            ProcessResult r = run(program, dir.path(), c.args, c.unprivileged);
            EXPECT_EQ(r.status, c.status) << program.name << " " << c.test;
            EXPECT_EQ(r.err, c.err) << program.name << " " << c.test;
            if (c.out != "*") {
                EXPECT_EQ(r.out, kBanner + c.out) << program.name << " " << c.test;
            }
        }
    }
}

// --help and --version: the usage text in UTF-8 and the host's notes, or the version; status 0
// and nothing else runs. Any other argument keeps the program's own handling.
TEST(NotesRun, HelpAndVersion) {
    for (const Program& program : kPrograms) {
        ScratchDir dir("dgpeek-run", true);
        ProcessResult help = run(program, dir.path(), {"--help"});
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.out.rfind("Usage : dgpeek [option] filename [outdir]\n\n☆パラメータ\n", 0),
                  0u)
            << help.out;
        EXPECT_NE(help.out.find("Quote a wildcard pattern"), std::string::npos);
        EXPECT_NE(help.out.find("Exit status"), std::string::npos);
        EXPECT_NE(help.out.find("dgpeek-vm"), std::string::npos);
        EXPECT_EQ(help.out.find('\r'), std::string::npos);
        EXPECT_EQ(help.err, "");
        ProcessResult version = run(program, dir.path(), {"--version"});
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.out, "dgpeek " DGPEEK_VERSION "\n");
        // Not first: a pattern as the Parts have it.
        ProcessResult later = run(program, dir.path(), {"-c", "--help"});
        EXPECT_EQ(later.out, kBanner + "\r\n");
        // Another long option is an option character of "-": the usage text, status 2.
        ProcessResult other = run(program, dir.path(), {"--verbose"});
        EXPECT_EQ(other.status, 2);
        EXPECT_EQ(other.out.rfind(kBanner + "Usage : dgpeek", 0), 0u);
    }
}

}  // namespace
