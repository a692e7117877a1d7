// Directory search: wildcards, attribute masks, entry kinds, order, names and status queries.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos.h"
#include "platform/host/host.h"
#include "platform/host/names.h"
#include "host_support.h"

namespace {

std::vector<std::string> list(const std::string& pattern, uint8_t mask) {
    std::vector<std::string> names;
    DosFindRecord record = {};
    for (int16_t found = dosFindFirst(pattern.c_str(), mask, &record); found == 0;
         found = dosFindNext(&record)) {
        names.push_back(record.name);
    }
    EXPECT_EQ(record.search, 0u) << "a finished search keeps no walk";
    return names;
}

using Names = std::vector<std::string>;

class Find : public HostTest {
  protected:
    // dir/pic: b00.dg2, B01.DG2, readme, notes.txt, .hidden.dg2, sub.dg2/ (a directory),
    // pipe.dg2 (a FIFO), link.dg2 -> b00.dg2, dead.dg2 -> nowhere, dirlink.dg2 -> sub.dg2
    void SetUp() override {
        HostTest::SetUp();
        pic = dir + "/pic";
        ASSERT_EQ(mkdir(pic.c_str(), 0755), 0);
        writeFile(pic + "/b00.dg2", "b00");
        writeFile(pic + "/B01.DG2", "B01");
        writeFile(pic + "/readme", "r");
        writeFile(pic + "/notes.txt", "n");
        writeFile(pic + "/.hidden.dg2", "h");
        ASSERT_EQ(mkdir((pic + "/sub.dg2").c_str(), 0755), 0);
        ASSERT_EQ(mkfifo((pic + "/pipe.dg2").c_str(), 0644), 0);
        ASSERT_EQ(symlink("b00.dg2", (pic + "/link.dg2").c_str()), 0);
        ASSERT_EQ(symlink("nowhere", (pic + "/dead.dg2").c_str()), 0);
        ASSERT_EQ(symlink("sub.dg2", (pic + "/dirlink.dg2").c_str()), 0);
    }
    std::string pic;
};

TEST_F(Find, AttributeMasksSelectEntryKinds) {
    struct Case {
        uint8_t mask;
        Names expected;
    };
    const Case cases[] = {
        {0x00, {"B01.DG2", "b00.dg2", "link.dg2"}},
        {0x06, {".hidden.dg2", "B01.DG2", "b00.dg2", "link.dg2"}},
        {0x10, {"B01.DG2", "b00.dg2", "dirlink.dg2", "link.dg2", "sub.dg2"}},
        {0x16, {".hidden.dg2", "B01.DG2", "b00.dg2", "dirlink.dg2", "link.dg2", "sub.dg2"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(list(pic + "/*.dg2", c.mask), c.expected) << "mask " << int(c.mask);
    }
}

TEST_F(Find, PatternsMatchTheLastComponentOnly) {
    std::string backslashed = dir;
    for (char& c : backslashed) {
        c = c == '/' ? '\\' : c;
    }
    struct Case {
        std::string pattern;
        Names expected;
    };
    const Case cases[] = {
        {pic + "/*.DG2", {"B01.DG2", "b00.dg2", "link.dg2"}},
        {backslashed + "\\pic\\B0?.dg2", {"B01.DG2", "b00.dg2"}},
        {pic + "/*.*", {"B01.DG2", "b00.dg2", "link.dg2", "notes.txt", "readme"}},
        {pic + "/*", {"B01.DG2", "b00.dg2", "link.dg2", "notes.txt", "readme"}},
        {pic + "/read*.*", {"readme"}},
        {pic + "/?????", {}},
        {pic + "/??????", {"readme"}},
        {dir + "/nosuchdir/*.*", {}},
        {dir + "/p?c/*.dg2", {}},  // wildcards in a directory are taken as they stand
    };
    for (const Case& c : cases) {
        EXPECT_EQ(list(c.pattern, 0), c.expected) << c.pattern;
    }
    ASSERT_EQ(chdir(pic.c_str()), 0);
    EXPECT_EQ(list("b*", 0), (Names{"B01.DG2", "b00.dg2"}));
    EXPECT_EQ(list("..\\pic\\b?0*", 0), (Names{"b00.dg2"}));
    ASSERT_EQ(chdir("/"), 0);
}

TEST_F(Find, ListsInByteOrderAndNeverDotEntries) {
    const std::string d = dir + "/order";
    ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
    for (const char* name : {"b", "_", "a", "B", "Z", "~", "a0", "A"}) {
        writeFile(d + "/" + name, "");
    }
    ASSERT_EQ(mkdir((d + "/.x").c_str(), 0755), 0);
    EXPECT_EQ(list(d + "/*", 0x16), (Names{".x", "A", "B", "Z", "_", "a", "a0", "b", "~"}));
    EXPECT_EQ(list(d + "/.*", 0x16), (Names{".x"}));
}

TEST_F(Find, ReadsTheDirectoryOnceAtFindFirst) {
    DosFindRecord record = {};
    ASSERT_EQ(dosFindFirst((pic + "/*.dg2").c_str(), 0, &record), 0);
    EXPECT_STREQ(record.name, "B01.DG2");
    writeFile(pic + "/a.dg2", "new");                  // comes after the snapshot: never listed
    ASSERT_EQ(unlink((pic + "/b00.dg2").c_str()), 0);  // gone: skipped, and its link with it
    EXPECT_EQ(dosFindNext(&record), -1);
    EXPECT_EQ(dosFindNext(&record), -1);
}

TEST_F(Find, SearchesOfDifferentRecordsRunSideBySide) {
    DosFindRecord batch = {};
    DosFindRecord status = {};
    Names seen;
    for (int16_t found = dosFindFirst((pic + "/*.dg2").c_str(), 6, &batch); found == 0;
         found = dosFindNext(&batch)) {
        seen.push_back(batch.name);
        // What the cache does for each file: a status query with its own record.
        ASSERT_EQ(dosFindFirst((pic + "/" + batch.name).c_str(), 0x16, &status), 0);
        EXPECT_STREQ(status.name, batch.name);
        // A second wildcard search on another record, abandoned midway.
        DosFindRecord other = {};
        ASSERT_EQ(dosFindFirst((pic + "/*").c_str(), 0x16, &other), 0);
    }
    EXPECT_EQ(seen, (Names{".hidden.dg2", "B01.DG2", "b00.dg2", "link.dg2"}));
    // A record reused for a new search forgets the old walk.
    ASSERT_EQ(dosFindFirst((pic + "/*.dg2").c_str(), 0, &batch), 0);
    ASSERT_EQ(dosFindFirst((pic + "/read*").c_str(), 0, &batch), 0);
    EXPECT_STREQ(batch.name, "readme");
    EXPECT_EQ(dosFindNext(&batch), -1);
}

// The viewer's "(2 of 4)": the place of the entry given last among those the walk's mask admits.
TEST_F(Find, PlaceOfAWalkCountsTheEntriesItsMaskAdmits) {
    using Places = std::vector<std::pair<uint32_t, uint32_t>>;
    auto places = [](const std::string& pattern, uint8_t mask) {
        Places seen;
        DosFindRecord record = {};
        uint32_t place = 0;
        uint32_t count = 0;
        EXPECT_FALSE(hostSearchPlace(&record, &place, &count)) << "no walk begun";
        for (int16_t found = dosFindFirst(pattern.c_str(), mask, &record); found == 0;
             found = dosFindNext(&record)) {
            EXPECT_TRUE(hostSearchPlace(&record, &place, &count)) << record.name;
            seen.emplace_back(place, count);
        }
        EXPECT_FALSE(hostSearchPlace(&record, &place, &count)) << "the walk has ended";
        return seen;
    };
    // The FIFO, the dangling link and (without 0x10) the directories match but are never given.
    EXPECT_EQ(places(pic + "/*.dg2", 0), (Places{{1, 3}, {2, 3}, {3, 3}}));
    EXPECT_EQ(places(pic + "/*.dg2", 0x16),
              (Places{{1, 6}, {2, 6}, {3, 6}, {4, 6}, {5, 6}, {6, 6}}));
    DosFindRecord status = {};
    uint32_t place = 0;
    uint32_t count = 0;
    ASSERT_EQ(dosFindFirst((pic + "/b00.dg2").c_str(), 0, &status), 0);
    EXPECT_FALSE(hostSearchPlace(&status, &place, &count)) << "a name without wildcards";
}

TEST_F(Find, PatternWithoutWildcardsFindsExactlyThatEntry) {
    ASSERT_EQ(mkdir((dir + "/OUT").c_str(), 0755), 0);
    std::string backslashed = dir;
    for (char& c : backslashed) {
        c = c == '/' ? '\\' : c;
    }
    struct Case {
        std::string pattern;
        uint8_t mask;
        const char* name;  // nullptr: not found
        uint8_t attribute;
    };
    const Case cases[] = {
        {backslashed + "\\OUT", 0x10, "OUT", kDosAttrDirectory},
        {dir + "/OUT", 0x00, nullptr, 0},
        {dir + "/OUT", 0x16, "OUT", kDosAttrDirectory},
        {dir + "/OUT/", 0x10, "OUT", kDosAttrDirectory},
        {dir + "/out", 0x10, "OUT", kDosAttrDirectory},  // found without regard to case
        {pic + "/b00.dg2", 0x10, "b00.dg2", kDosAttrArchive},
        {pic + "/b00.dg2", 0x00, "b00.dg2", kDosAttrArchive},
        {pic + "/b00.dg2/", 0x16, nullptr, 0},
        {pic + "/.hidden.dg2", 0x10, nullptr, 0},
        {pic + "/.hidden.dg2", 0x02, ".hidden.dg2", kDosAttrHidden | kDosAttrArchive},
        {pic + "/link.dg2", 0x00, "link.dg2", kDosAttrArchive},
        {pic + "/pipe.dg2", 0x16, nullptr, 0},
        {pic + "/dead.dg2", 0x16, nullptr, 0},
        {pic + "/missing.dg2", 0x16, nullptr, 0},
        {pic + "/.", 0x10, ".", kDosAttrDirectory},
        {"", 0x16, nullptr, 0},
        {"A:\\OUT", 0x16, nullptr, 0},
        {"a:OUT", 0x16, nullptr, 0},
    };
    for (const Case& c : cases) {
        DosFindRecord record = {};
        int16_t found = dosFindFirst(c.pattern.c_str(), c.mask, &record);
        if (c.name == nullptr) {
            EXPECT_EQ(found, -1) << c.pattern;
            continue;
        }
        ASSERT_EQ(found, 0) << c.pattern;
        EXPECT_STREQ(record.name, c.name) << c.pattern;
        EXPECT_EQ(record.attribute, c.attribute) << c.pattern;
        EXPECT_EQ(dosFindNext(&record), -1) << c.pattern;
    }
}

TEST_F(Find, DriveLetterPatternsFindNothing) {
    ASSERT_EQ(chdir(dir.c_str()), 0);
    writeFile(dir + "/A:x.dg2", "");  // even a host file of that very name
    EXPECT_EQ(list("A:*.dg2", 0x16), Names{});
    EXPECT_EQ(list("A:x.dg2", 0x16), Names{});
    ASSERT_EQ(chdir("/"), 0);
}

TEST_F(Find, RecordCarriesSizeTimeAndReadOnly) {
    const std::string big = dir + "/big.dg2";
    writeFile(big, "");
    ASSERT_EQ(truncate(big.c_str(), 3LL << 30), 0);  // sparse, 3 GiB
    writeFile(dir + "/ro.dg2", "12345");
    ASSERT_EQ(chmod((dir + "/ro.dg2").c_str(), 0444), 0);
    struct tm when = {};
    when.tm_year = 2001 - 1900;
    when.tm_mon = 1;
    when.tm_mday = 3;
    when.tm_hour = 4;
    when.tm_min = 5;
    when.tm_sec = 7;
    when.tm_isdst = -1;
    struct timespec times[2] = {{mktime(&when), 0}, {mktime(&when), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir + "/ro.dg2").c_str(), times, 0), 0);

    DosFindRecord record = {};
    ASSERT_EQ(dosFindFirst((dir + "/*.dg2").c_str(), 0, &record), 0);
    EXPECT_STREQ(record.name, "big.dg2");
    EXPECT_EQ(record.size, INT32_MAX);
    ASSERT_EQ(dosFindNext(&record), 0);
    EXPECT_STREQ(record.name, "ro.dg2");
    EXPECT_EQ(record.size, 5);
    EXPECT_EQ(record.attribute, kDosAttrArchive | kDosAttrReadOnly);
    EXPECT_EQ(record.date, (2001 - 1980) << 9 | 2 << 5 | 3);
    EXPECT_EQ(record.time, 4 << 11 | 5 << 5 | 3);
}

TEST_F(Find, EveryHostNameIsListedAndLeadsBackToItsFile) {
    // Each host file holds its own name, so opening the listed name shows which file was reached.
    const std::string d = dir + "/names";
    ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
    const std::string hosts[] = {
        "日本語.dg2",       "表.dg2",
        kSjisHyou + ".dg2",  // the same character in raw Shift_JIS: a name of its own
        "\xff\xfe.dg2",      // not UTF-8
        "\xe3\x80\x9c.dg2",  // U+301C
        "\xc2\xa5.dg2",      // U+00A5, no separator
        "café.dg2",
        "a\\b.dg2",  // a backslash, a colon and wildcards: characters of the name
        "c:d.dg2",          "*.dg2",  "?.dg2",
    };
    for (const std::string& host : hosts) {
        writeFile(d + "/" + host, host);
    }
    Names listed = list(d + "/*.dg2", 0);
    ASSERT_EQ(listed.size(), std::size(hosts));
    std::vector<std::string> reached;
    for (const std::string& name : listed) {
        DosStream* s = dosOpen((d + "\\" + name).c_str(), "rb");
        ASSERT_NE(s, nullptr) << name;
        char buffer[64] = {};
        dosRead(buffer, 1, sizeof buffer - 1, s);
        dosClose(s);
        reached.push_back(buffer);
        // A found name is a status query of exactly that file, never a pattern.
        DosFindRecord record = {};
        ASSERT_EQ(dosFindFirst((d + "\\" + name).c_str(), 0, &record), 0) << name;
        EXPECT_EQ(std::string(record.name), name);
        EXPECT_EQ(record.size, static_cast<int32_t>(std::string(buffer).size()));
    }
    std::vector<std::string> expected(std::begin(hosts), std::end(hosts));
    std::sort(expected.begin(), expected.end());
    std::sort(reached.begin(), reached.end());
    EXPECT_EQ(reached, expected);
}

// Paths that do not exist as typed are looked up without regard to ASCII letter case; the exact
// name wins where it exists, and a file being created takes the name given.
TEST_F(Find, PathsAreLookedUpWithoutRegardToCase) {
    ASSERT_EQ(mkdir(at("Pics").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(at("Out").c_str(), 0755), 0);
    writeFile(at("Pics/Bars.dg2"), "Bars");
    writeFile(at("Pics/bars.dg2"), "bars");
    writeFile(at("Pics/Other.DG2"), "Other");
    writeFile(at("Out/new.bmp"), "old");
    const std::string base = dir + "\\";
    struct OpenCase {
        std::string path;
        std::string content;  // "" for none
    };
    const OpenCase opens[] = {
        {"Pics\\bars.dg2", "bars"},  // the exact names win
        {"Pics\\Bars.dg2", "Bars"},
        {"PICS\\BARS.DG2", "Bars"},  // neither exact: the byte-wise
                                     // least
        {"pics\\other.dg2", "Other"},
        {"PICS\\missing.dg2", ""},
        {"NOWHERE\\bars.dg2", ""},
    };
    for (const OpenCase& c : opens) {
        DosStream* s = dosOpen((base + c.path).c_str(), "rb");
        std::string content;
        if (s != nullptr) {
            char buffer[16] = {};
            dosRead(buffer, 1, sizeof buffer - 1, s);
            dosClose(s);
            content = buffer;
        }
        EXPECT_EQ(content, c.content) << c.path;
    }
    // The directory of a pattern, and a name without wildcards: named as the directory holds it.
    EXPECT_EQ(list(base + "PICS\\*.DG2", 0), (Names{"Bars.dg2", "Other.DG2", "bars.dg2"}));
    EXPECT_EQ(list(base + "pics\\OTHER.dg2", 0), (Names{"Other.DG2"}));
    EXPECT_EQ(list(base + "OUT", kDosAttrDirectory), (Names{"Out"}));
    // Created files: the directory is looked up, the name is the one given.
    for (const char* name : {"OUT\\NEW.BMP", "out\\made.bmp"}) {
        DosStream* s = dosOpen((base + name).c_str(), "wb");
        ASSERT_NE(s, nullptr) << name;
        dosWrite("new", 1, 3, s);
        EXPECT_EQ(dosClose(s), 0);
    }
    EXPECT_EQ(readFile(at("Out/NEW.BMP")), "new");
    EXPECT_EQ(readFile(at("Out/new.bmp")), "old");
    EXPECT_EQ(readFile(at("Out/made.bmp")), "new");
}

// The cost of the lookup: one status query for a path that exists; for the files of a folded
// directory one directory read in all, however many files.
TEST_F(Find, LookupCostsStayLinear) {
    ASSERT_EQ(mkdir(at("Big").c_str(), 0755), 0);
    const int files = 300;
    for (int i = 0; i < files; ++i) {
        writeFile(at("Big/f" + std::to_string(i) + ".dg2"), "x");
    }
    auto openAll = [&](const std::string& directory) {
        for (int i = 0; i < files; ++i) {
            DosStream* s = dosOpen((directory + "\\f" + std::to_string(i) + ".dg2").c_str(), "rb");
            ASSERT_NE(s, nullptr);
            dosClose(s);
        }
    };
    HostLookupCost before = hostLookupCost();
    openAll(at("Big"));
    HostLookupCost exact = hostLookupCost();
    EXPECT_EQ(exact.statusQueries - before.statusQueries, static_cast<uint32_t>(files));
    EXPECT_EQ(exact.directoryReads, before.directoryReads);
    openAll(at("BIG"));
    HostLookupCost folded = hostLookupCost();
    EXPECT_EQ(folded.directoryReads - exact.directoryReads, 1u);
    EXPECT_LE(folded.statusQueries - exact.statusQueries, static_cast<uint32_t>(3 * files));
}

TEST_F(Find, NameTooLongForTheProgramIsLeftOutWithALine) {
    // 한 takes three bytes on the host and four in the program: 63 of them and ".dg2" take 193
    // bytes on the host, 256 in the program.
    std::string longName;
    for (int i = 0; i < 62; ++i) {
        longName += "한";
    }
    writeFile(dir + "/" + longName + ".dg2", "");    // 62 * 4 + 4 = 252 bytes: listed
    writeFile(dir + "/" + longName + "한.dg2", "");  // 256 bytes: left out
    writeFile(dir + "/" + longName + "한.txt", "");  // matches nothing: no line
    FdRedirect err(STDERR_FILENO);
    Names listed = list(dir + "/*.dg2", 0);
    err.restore();
    EXPECT_EQ(listed.size(), 1u);
    EXPECT_EQ(err.drain(), "dgpeek: left out '" + dir + "/" + longName +
                               "한.dg2': its name takes 256 bytes in dgpeek, 255 at most\n");
}

TEST_F(Find, ShiftJisDirectoryWithBackslashSecondByte) {
    ASSERT_EQ(mkdir((dir + "/表").c_str(), 0755), 0);
    writeFile(dir + "/表/日本語.dg2", "x");
    std::string backslashed = dir;
    for (char& c : backslashed) {
        c = c == '/' ? '\\' : c;
    }
    const std::string sjisDir = backslashed + "\\" + kSjisHyou;
    EXPECT_EQ(list(sjisDir + "\\*.dg2", 0), (Names{kSjisNihongo + ".dg2"}));
    EXPECT_EQ(list(sjisDir, 0x10), (Names{kSjisHyou}));
    DosStream* s = dosOpen((sjisDir + "\\" + kSjisNihongo + ".dg2").c_str(), "rb");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(dosClose(s), 0);
    s = dosOpen((sjisDir + "\\" + kSjisNihongo + ".bmp").c_str(), "wb");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(dosClose(s), 0);
    EXPECT_EQ(readFile(dir + "/表/日本語.bmp"), "");
}

}  // namespace
