// Hostile input and failing output, one table: each case builds a scratch directory, runs
// build/dgpeek in it and states the exact output, the exit status and every file the run leaves.
// The whole scratch tree is compared before and after the run, so a file written anywhere but
// where the case expects it (outside the output directory above all) fails the case.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "fixtures.h"

namespace {

namespace fs = std::filesystem;

const std::string kUnsupported = sjis("\t未対応のフォーマットです.");
const std::string kCannotOpen = sjis("\n必要なﾌｧｲﾙが参照できません.\n");
const std::string kCannotCreate = sjis("\nﾌｧｲﾙが作れません.\n");
const std::string kCannotWrite = sjis("\nﾌｧｲﾙが書けません.\n");
const std::string kNoDir = sjis("\n出力先ﾃﾞｨﾚｸﾄﾘ が見つかりません.\n");

// One entry of the scratch tree, as lstat sees it: symbolic links and FIFOs are never followed
// or opened. Files past kContentLimit are compared by size alone.
constexpr uintmax_t kContentLimit = 64u << 20;
struct Entry {
    char type;  // f file, d directory, l link, p FIFO, o other
    Bytes content;
    uintmax_t size = 0;
    bool operator==(const Entry&) const = default;
};
using Tree = std::map<std::string, Entry>;

Tree snapshot(const std::string& root) {
    Tree tree;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::end(it);
         it.increment(ec)) {
        std::string relative = it->path().string().substr(root.size() + 1);
        fs::file_status status = it->symlink_status();
        Entry entry{'o', {}};
        if (fs::is_symlink(status)) {
            std::string target = fs::read_symlink(it->path()).string();
            entry = {'l', Bytes(target.begin(), target.end())};
        } else if (fs::is_regular_file(status)) {
            entry.type = 'f';
            entry.size = fs::file_size(it->path());
            if (entry.size <= kContentLimit) {
                std::ifstream file(it->path(), std::ios::binary);
                entry.content.assign(std::istreambuf_iterator<char>(file), {});
            }
        } else if (fs::is_directory(status)) {
            entry.type = 'd';
        } else if (fs::is_fifo(status)) {
            entry.type = 'p';
        }
        tree[relative] = entry;
    }
    return tree;
}

// The BMP file that the program must write for a DG2 file, from its bytes: the bytes it lacks
// are zero. splitRow: the file is read in the split-row layout (512 wide, right part first).
Bytes expectedBmp(const Bytes& file, bool splitRow = false) {
    Bytes full = file;
    full.resize(std::max<size_t>(full.size(), 6), 0);
    uint16_t width = static_cast<uint16_t>(full[2] << 8 | full[3]);
    uint16_t height = static_cast<uint16_t>(full[4] << 8 | full[5]);
    size_t pixels = static_cast<size_t>(width) * height;
    if (full[0] == 'P') {
        full.resize(std::max(full.size(), 518 + pixels), 0);
        IndexedPicture p{width, height, {}, {}};
        for (size_t i = 0; i < 256; ++i) {
            p.palette[i] = static_cast<uint16_t>(full[6 + 2 * i] << 8 | full[7 + 2 * i]);
        }
        p.indices.assign(full.begin() + 518, full.begin() + 518 + static_cast<long>(pixels));
        return bmpIndexed(p);
    }
    full.resize(std::max(full.size(), 6 + 2 * pixels), 0);
    DirectPicture p{width, height, std::vector<uint16_t>(pixels)};
    for (size_t i = 0; i < pixels; ++i) {
        size_t stored = i;
        if (splitRow) {
            size_t x = i % 512;
            stored = i - x + (x < 192 ? 320 + x : x - 192);
        }
        p.words[i] = static_cast<uint16_t>(full[6 + 2 * stored] << 8 | full[7 + 2 * stored]);
    }
    return bmpTrueColour(p);
}

Bytes header(const char* magic, uint16_t width, uint16_t height) {
    return {static_cast<uint8_t>(magic[0]),    static_cast<uint8_t>(magic[1]),
            static_cast<uint8_t>(width >> 8),  static_cast<uint8_t>(width),
            static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height)};
}

Bytes prefix(const Bytes& bytes, size_t length) {
    return Bytes(bytes.begin(), bytes.begin() + static_cast<long>(length));
}

// The report line of an unsupported file: one tab more for names shorter than 8 bytes.
std::string unsupportedLine(const std::string& name) {
    return name + (name.size() < 8 ? "\t" : "") + kUnsupported + "\r\n";
}

struct Case {
    std::string name;  // the test's name
    std::function<void(const ScratchDir&)> build;
    std::vector<std::string> args;
    std::string output;  // everything after the banner, byte for byte
    int status;
    std::map<std::string, Bytes> made;  // the files the run adds, by path in the scratch directory
    bool unprivileged = false;
};

// A picture converted whole: p.dg2 in, p.bmp as an independent decoder builds it out.
void addPicture(std::vector<Case>& cases, const std::string& kind, uint16_t width, uint16_t height,
                const Bytes& file) {
    cases.push_back({kind + std::to_string(width) + "x" + std::to_string(height),
                     [file](const ScratchDir& d) { d.write("p.dg2", file); },
                     {"-c", "p.dg2"},
                     "p.dg2\r\n\r\n",
                     0,
                     {{"p.bmp", expectedBmp(file)}}});
}

void addDirect(std::vector<Case>& cases, uint16_t width, uint16_t height) {
    addPicture(cases, "Direct", width, height,
               dg2Direct(makeDirectPicture(width, height, width + 3u * height)));
}

void addPalettized(std::vector<Case>& cases, uint16_t width, uint16_t height) {
    addPicture(cases, "Palettized", width, height,
               dg2Palettized(makeIndexedPicture(width, height, width + 5u * height)));
}

// A directory path of exactly length bytes below the scratch directory, in components of up
// to 200 bytes.
std::string longPath(size_t length) {
    std::string path;
    while (path.size() < length) {
        if (!path.empty()) {
            path += '/';
        }
        path += std::string(std::min<size_t>(200, length - path.size()), 'd');
    }
    return path;
}

std::vector<Case> buildCases() {
    std::vector<Case> cases;

    // Headers of 0 to 5 bytes are of no known kind: the report line holds the name alone.
    for (size_t n = 0; n <= 5; ++n) {
        Bytes file = prefix(header("DC", 1, 1), n);
        cases.push_back({"Header" + std::to_string(n) + "Bytes",
                         [file](const ScratchDir& d) { d.write("h.dg2", file); },
                         {"-c", "h.dg2"},
                         "h.dg2\r\n\r\n",
                         0,
                         {}});
    }

    // Bodies cut at every boundary: the BMP file has its full size, the missing bytes zero.
    struct Cut {
        const char* name;
        const char* file;  // the input's name: b00 selects the split-row layout
        Bytes whole;
        bool splitRow;
        std::vector<size_t> keep;
    };
    Bytes direct = dg2Direct(makeDirectPicture(5, 4, 21));        // rows of 10 bytes, 46 in all
    Bytes indexed = dg2Palettized(makeIndexedPicture(6, 4, 22));  // rows from 518, 542 in all
    Bytes split = dg2SplitRow(makeDirectPicture(512, 3, 23));     // rows of 1,024 bytes
    const Cut cuts[] = {
        {"Direct", "p.dg2", direct, false, {3, 6, 9, 16, 17, 45}},
        {"Palettized", "p.dg2", indexed, false, {3, 6, 107, 517, 518, 521, 524, 541}},
        // Inside the right part of the first row, between its parts, inside its left part.
        {"SplitRow", "b00.dg2", split, true, {6, 106, 646, 706, 1030, 3077}},
    };
    for (const Cut& cut : cuts) {
        for (size_t keep : cut.keep) {
            Bytes file = prefix(cut.whole, keep);
            std::string name = cut.file;
            std::string bmp = name.substr(0, name.size() - 4) + ".bmp";
            std::map<std::string, Bytes> made;
            if (keep >= 6) {
                made[bmp] = expectedBmp(file, cut.splitRow);
            }
            cases.push_back({std::string(cut.name) + "CutAt" + std::to_string(keep),
                             [file, name](const ScratchDir& d) { d.write(name, file); },
                             {"-c", name},
                             name + "\r\n\r\n",
                             0,
                             made});
        }
    }

    // Widths and heights at 0, 1, the screen's 640 and one beyond, and 65,535.
    for (uint16_t n : {0, 1, 640, 641, 65535}) {
        addDirect(cases, n, 1);
        addPalettized(cases, n, 1);
        if (n != 1) {
            addDirect(cases, 1, n);
            addPalettized(cases, 1, n);
        }
    }
    addDirect(cases, 0, 0);
    addDirect(cases, 641, 641);
    addDirect(cases, 65535, 2);
    addPalettized(cases, 641, 641);
    addPalettized(cases, 65535, 2);
    for (const char* magic : {"DC", "PP"}) {
        Bytes file = header(magic, 65535, 65535);
        cases.push_back({std::string(magic) + "65535x65535IsRefused",
                         [file](const ScratchDir& d) { d.write("p.dg2", file); },
                         {"-c", "p.dg2"},
                         unsupportedLine("p.dg2") + "\r\n",
                         0,
                         {}});
    }

    // The 2 GiB limit, at the last height whose BMP file fits and the first one past it. The BMP
    // path leads to /dev/full, so an accepted picture ends at its first write instead of
    // writing 2 GiB, and shows that it was accepted.
    struct Limit {
        const char* magic;
        uint16_t lastFitting;  // 65,535 wide
    };
    for (Limit limit : {Limit{"DC", 10922}, Limit{"PP", 32767}}) {
        for (uint16_t height : {limit.lastFitting, static_cast<uint16_t>(limit.lastFitting + 1)}) {
            bool fits = height == limit.lastFitting;
            Bytes file = header(limit.magic, 65535, height);
            cases.push_back({std::string(limit.magic) + "65535x" + std::to_string(height) +
                                 (fits ? "FitsUnder2GiB" : "Passes2GiB"),
                             [file](const ScratchDir& d) {
                                 d.write("p.dg2", file);
                                 d.mkdir("out");
                                 symlink("/dev/full", (d / "out/p.bmp").c_str());
                             },
                             {"-c", "p.dg2", "out"},
                             fits ? "p.dg2" + kCannotWrite : unsupportedLine("p.dg2") + "\r\n",
                             fits ? 1 : 0,
                             {}});
        }
    }

    // Inputs that cannot be read, or are no regular files: never opened, never waited on.
    Bytes small = dg2Direct(makeDirectPicture(3, 2, 7));
    cases.push_back({"InputWithoutReadPermission",
                     [small](const ScratchDir& d) {
                         d.write("p.dg2", small);
                         chmod((d / "p.dg2").c_str(), 0);
                     },
                     {"-c", "*.dg2"},
                     "p.dg2" + kCannotOpen,
                     1,
                     {},
                     true});
    cases.push_back({"PatternInAnUnreadableDirectoryMatchesNothing",
                     [small](const ScratchDir& d) {
                         d.mkdir("locked");
                         d.write("locked/p.dg2", small);
                         chmod((d / "locked").c_str(), 0);
                     },
                     {"-c", "locked/*.dg2"},
                     "\r\n",
                     0,
                     {},
                     true});
    // A file past 2 GiB (sparse: its tail is a hole) is read from the disk, not expanded memory.
    cases.push_back({"InputPast2GiB",
                     [small](const ScratchDir& d) {
                         d.write("p.dg2", small);
                         truncate((d / "p.dg2").c_str(), int64_t{3} << 30);
                     },
                     {"-c", "p.dg2"},
                     "p.dg2\r\n\r\n",
                     0,
                     {{"p.bmp", expectedBmp(small)}}});
    for (const char* pattern : {"*.dg2", "x.dg2"}) {
        std::string suffix = pattern[0] == '*' ? "ByWildcard" : "ByName";
        cases.push_back({"FifoIsNeverOpened" + suffix,
                         [](const ScratchDir& d) { mkfifo((d / "x.dg2").c_str(), 0644); },
                         {"-c", pattern},
                         "\r\n",
                         0,
                         {}});
        cases.push_back({"DirectoryIsNeverListed" + suffix,
                         [](const ScratchDir& d) { d.mkdir("x.dg2"); },
                         {"-c", pattern},
                         "\r\n",
                         0,
                         {}});
        cases.push_back({"LinkToADeviceIsNeverOpened" + suffix,
                         [](const ScratchDir& d) { symlink("/dev/zero", (d / "x.dg2").c_str()); },
                         {"-c", pattern},
                         "\r\n",
                         0,
                         {}});
    }

    // Output directories that cannot take the file.
    auto withInput = [small](std::function<void(const ScratchDir&)> more) {
        return [small, more](const ScratchDir& d) {
            d.write("p.dg2", small);
            more(d);
        };
    };
    cases.push_back({"OutputDirectoryIsAFile",
                     withInput([](const ScratchDir& d) { d.write("out", {1}); }),
                     {"-c", "p.dg2", "out"},
                     "p.dg2" + kCannotCreate,
                     1,
                     {}});
    cases.push_back({"OutputDirectoryNotWritable",
                     withInput([](const ScratchDir& d) {
                         d.mkdir("out");
                         chmod((d / "out").c_str(), 0555);
                     }),
                     {"-c", "p.dg2", "out"},
                     "p.dg2" + kCannotCreate,
                     1,
                     {},
                     true});
    cases.push_back({"BmpPathLinksToDevFull",
                     withInput([](const ScratchDir& d) {
                         d.mkdir("out");
                         symlink("/dev/full", (d / "out/p.bmp").c_str());
                     }),
                     {"-c", "p.dg2", "out"},
                     "p.dg2" + kCannotWrite,
                     1,
                     {}});
    for (const char* kind : {"Fifo", "Directory"}) {
        bool fifo = kind[0] == 'F';
        cases.push_back({std::string("BmpPathIsA") + kind,
                         withInput([fifo](const ScratchDir& d) {
                             d.mkdir("out");
                             if (fifo) {
                                 mkfifo((d / "out/p.bmp").c_str(), 0644);
                             } else {
                                 d.mkdir("out/p.bmp");
                             }
                         }),
                         {"-c", "p.dg2", "out"},
                         "p.dg2" + kCannotCreate,
                         1,
                         {}});
    }
    cases.push_back({"SingleBackslashIsTheRootDirectory",
                     withInput([](const ScratchDir&) {}),
                     {"-c", "p.dg2", "\\"},
                     "p.dg2" + kCannotCreate,
                     1,
                     {},
                     true});
    // An empty argument, as an unset variable in a script gives it, names no directory: above
    // all not the root.
    cases.push_back({"EmptyOutputDirectoryArgument",
                     withInput([](const ScratchDir&) {}),
                     {"-c", "p.dg2", ""},
                     kNoDir,
                     1,
                     {},
                     true});
    cases.push_back({"OutputDirectoryTooLong",
                     withInput([](const ScratchDir&) {}),
                     {"-c", "p.dg2", std::string(5000, 'd')},
                     kNoDir,
                     1,
                     {}});
    // The longest prefix leaves room for a separator and a 255-byte name within 4,096 bytes.
    for (size_t length : {3839, 3840}) {
        std::string path = longPath(length);
        std::map<std::string, Bytes> made;
        if (length == 3839) {
            made[path + "/p.bmp"] = expectedBmp(small);
        }
        cases.push_back(
            {"OutputDirectoryOf" + std::to_string(length) + "Bytes",
             withInput([path](const ScratchDir& d) { fs::create_directories(d / path); }),
             {"-c", "p.dg2", path},
             length == 3839 ? "p.dg2\r\n\r\n" : kNoDir,
             length == 3839 ? 0 : 1,
             made});
    }

    // Names: each is listed as the program sees it (Shift_JIS where the name converts, the name
    // rule's escapes in the user-defined area where not) and converted under its own name.
    struct Name {
        const char* test;
        std::string host;     // the name on the disk, without ".dg2"
        std::string printed;  // as the report line shows it
    };
    const Name names[] = {
        {"Blanks", " two  blanks ", " two  blanks "},
        {"ShellMetacharacters", "$(touch x);`id`&|'\"<>!#~", "$(touch x);`id`&|'\"<>!#~"},
        // ß is not in Shift_JIS: one escape.
        {"CharacterNotInShiftJis", "Stra\xc3\x9f", "Stra\xf1\xe6"},
        {"InvalidUtf8", "\xff\xfe\x80", "\xf1\x86\xf1\x85\xf0\xc2"},
        {"HalfWidthKatakana", "ﾃｽﾄ", sjis("ﾃｽﾄ")},
        {"SecondByte5C", "表ソ能", sjis("表ソ能")},
    };
    for (const Name& n : names) {
        std::string file = n.host + ".dg2";
        cases.push_back({"Name" + std::string(n.test),
                         [small, file](const ScratchDir& d) {
                             d.mkdir("out dir");
                             d.write(file, small);
                         },
                         {"-c", "*.dg2", "out dir"},
                         n.printed + ".dg2\r\n\r\n",
                         0,
                         {{"out dir/" + n.host + ".bmp", expectedBmp(small)}}});
    }
    // A directory whose name ends in ソ (83 5C) followed by the separator: only the separator goes.
    cases.push_back({"OutputDirectoryEndingInSecondByte5CAndSeparator",
                     withInput([](const ScratchDir& d) { d.mkdir("ソ"); }),
                     {"-c", "p.dg2", "ソ\\"},
                     "p.dg2\r\n\r\n",
                     0,
                     {{"ソ/p.bmp", expectedBmp(small)}}});
    // A backslash and a colon in a host name are characters of the name (escaped for the
    // program), never a separator or a drive.
    cases.push_back({"NameWithABackslashOrAColonIsItsOwnFile",
                     [small](const ScratchDir& d) {
                         d.write("a\\b.dg2", small);
                         d.write("c:d.dg2", small);
                     },
                     {"-c", "*.dg2"},
                     // Redirected, the report line holds the names as Shift_JIS has them.
                     "a\\b.dg2\r\nc:d.dg2\r\n\r\n",
                     0,
                     {{"a\\b.bmp", expectedBmp(small)}, {"c:d.bmp", expectedBmp(small)}}});
    // Wildcard characters in a host name are only characters (escaped for the program): the file
    // is read as itself, not as the first name that its name matches as a pattern (a0.dg2 sorts
    // first and is shorter).
    Bytes other = header("DC", 1, 1);
    cases.push_back({"WildcardCharactersInANameAreReadAsThatFile",
                     [small, other](const ScratchDir& d) {
                         d.write("a0.dg2", other);
                         d.write("a?.dg2", small);
                         d.write("b*.dg2", small);
                         d.write("b!.dg2", other);
                     },
                     {"-c", "*.dg2"},
                     "a0.dg2\r\na?.dg2\r\nb!.dg2\r\nb*.dg2\r\n\r\n",
                     0,
                     {{"a0.bmp", expectedBmp(other)},
                      {"a?.bmp", expectedBmp(small)},
                      {"b!.bmp", expectedBmp(other)},
                      {"b*.bmp", expectedBmp(small)}}});
    return cases;
}

// Failures name the case, not its bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class HostileTest : public testing::TestWithParam<Case> {};

TEST_P(HostileTest, MessageStatusAndFilesLeft) {
    const Case& c = GetParam();
    ScratchDir dir;
    c.build(dir);
    if (c.unprivileged) {
        chmod(dir.path().c_str(), 0777);  // as runDgpeek does, before the tree is taken
    }
    // Places outside the scratch directory that a wrong prefix would reach.
    const std::string outside[] = {"/p.bmp", fs::path(dir.path()).parent_path() / "p.bmp"};
    std::vector<bool> existed;
    for (const std::string& path : outside) {
        existed.push_back(fs::exists(fs::symlink_status(path)));
    }
    Tree before = snapshot(dir.path());

    RunResult r = runDgpeek(dir.path(), c.args, "", c.unprivileged);

    EXPECT_EQ(c.status, r.status);
    EXPECT_EQ(bannerLines() + c.output, r.output);
    Tree after = snapshot(dir.path());
    Tree expected = before;
    for (const auto& [path, content] : c.made) {
        expected[path] = Entry{'f', content, content.size()};
    }
    for (const auto& [path, entry] : after) {
        auto want = expected.find(path);
        if (want == expected.end()) {
            ADD_FAILURE() << "the run left " << path;
        } else if (!(want->second == entry)) {
            ADD_FAILURE() << path << " is not as expected (" << entry.size << " bytes, expected "
                          << want->second.size << ")";
        }
    }
    for (const auto& [path, entry] : expected) {
        EXPECT_TRUE(after.count(path) == 1) << path << " is missing";
    }
    for (size_t i = 0; i < std::size(outside); ++i) {
        if (!existed[i]) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(outside[i]))) << outside[i];
        }
    }
    // Every directory open again, so that the scratch tree can go whoever runs the tests.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(
             dir.path(), fs::directory_options::skip_permission_denied, ec);
         it != fs::end(it); it.increment(ec)) {
        if (fs::is_directory(it->symlink_status())) {
            chmod(it->path().c_str(), 0755);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, HostileTest, testing::ValuesIn(buildCases()),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
