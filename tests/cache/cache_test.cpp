/*
 * Checks the file cache in expanded memory on a simulated machine whose page count each test can
 * choose. A test writes a file with known bytes, opens it through the cache, and then compares
 * three things: the bytes and positions the stream gives, the state the cache reports, and the
 * free pages and handle names the memory manager reports. The last of these shows leaks that the
 * cache itself would not notice.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cache/cache.h"
#include "platform/ems.h"
#include "platform/machine/emm.h"
#include "platform/machine/machine.h"
#include "support.h"

namespace {

class CacheTest : public testing::Test {
  protected:
    void SetUp() override { startMachine(2048, false); }

    // A test may call this again to replace the machine from SetUp. cacheReset comes after
    // machineStart so that the cache begins afresh on the new machine.
    void startMachine(uint16_t pages, bool stale) {
        MachineProfile profile;
        profile.emsPages = pages;
        profile.staleHandle = stale;
        machineStart(profile);
        cacheReset();
    }

    // A file of size bytes, byte i holding i & 0xFF.
    std::string makeFile(const char* name, uint32_t size) {
        std::string path = dir_ + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        for (uint32_t i = 0; i < size; ++i) {
            std::fputc(static_cast<int>(i & 0xFF), f);
        }
        std::fclose(f);
        return path;
    }

    // Declared before dir_, because members are initialised in this order and dir_ takes its path
    // from here.
    testsupport::ScratchDir scratch_{"dgpeek-cache"};
    std::string dir_ = scratch_.path();
};

// Asks the memory manager, not the cache, so it also counts handles the cache does not know of.
// Nine bytes hold a name of eight characters and its terminator.
uint16_t handlesNamedQvTmp() {
    char names[kEmmMaxHandles][9];
    uint16_t n = emmListHandles(names, kEmmMaxHandles);
    uint16_t count = 0;
    for (uint16_t i = 0; i < n; ++i) {
        count += std::strcmp(names[i], "QV_TMP") == 0;
    }
    return count;
}

// 16384 bytes fill one page exactly and 16385 start a second; 40000 / 16384 is about 2.4, so 3
// pages.
TEST_F(CacheTest, PagesAreTakenPerStartedSixteenKilobytes) {
    const struct {
        uint32_t size;
        uint16_t pages;
    } cases[] = {{1, 1}, {16384, 1}, {16385, 2}, {40000, 3}};
    for (const auto& c : cases) {
        std::string path = makeFile("p.bin", c.size);
        uint16_t before = emmFreePages();
        InputStream* s = cacheOpen(path.c_str(), "rb-");
        ASSERT_NE(nullptr, s);
        EXPECT_EQ(CacheHolding, cacheCurrentState());
        EXPECT_EQ(c.pages, before - emmFreePages()) << c.size;
        EXPECT_EQ(0, cacheClose(s));
        EXPECT_EQ(before, emmFreePages());
        EXPECT_EQ(CacheIdle, cacheCurrentState());
    }
}

TEST_F(CacheTest, ReadsAndSeeksAtTheEndOfTheFile) {
    InputStream* s = cacheOpen(makeFile("a.bin", 100).c_str(), "rb-");
    ASSERT_EQ(CacheHolding, cacheCurrentState());
    uint8_t buffer[16];
    std::memset(buffer, 0xEE, sizeof buffer);

    ASSERT_EQ(0, cacheSeek(s, 95, 0));
    // Five of the ten bytes asked for are left after position 95, so the sixth buffer byte must
    // keep its 0xEE.
    EXPECT_EQ(5u, cacheRead(buffer, 1, 10, s));
    const uint8_t tail[6] = {95, 96, 97, 98, 99, 0xEE};
    EXPECT_EQ(0, std::memcmp(buffer, tail, 6));
    EXPECT_EQ(100, cacheTell(s));
    EXPECT_EQ(0u, cacheRead(buffer, 1, 10, s));

    ASSERT_EQ(0, cacheSeek(s, 90, 0));
    // Ten bytes remain, enough for 2 whole elements of 4. The position moves by those 8 bytes to
    // 98, and the last 2 bytes are not consumed.
    EXPECT_EQ(2u, cacheRead(buffer, 4, 3, s));
    EXPECT_EQ(98, cacheTell(s));

    ASSERT_EQ(0, cacheSeek(s, 50, 0));
    // 50 - 200 lies before the start, so the seek fails and the position stays. A seek past the
    // end, as to 150 below, succeeds, and reading there returns 0.
    EXPECT_EQ(-1, cacheSeek(s, -200, 1));
    EXPECT_EQ(50, cacheTell(s));
    EXPECT_EQ(0, cacheSeek(s, -6, 2));
    EXPECT_EQ(94, cacheTell(s));
    EXPECT_EQ(0, cacheSeek(s, 150, 0));
    EXPECT_EQ(0u, cacheRead(buffer, 1, 1, s));
    EXPECT_EQ(150, cacheTell(s));
    EXPECT_EQ(-1, cacheSeek(s, 0, 3));
    cacheClose(s);
}

TEST_F(CacheTest, CachedReadsComeFromExpandedMemory) {
    std::string path = makeFile("b.bin", 20000);
    InputStream* s = cacheOpen(path.c_str(), "rb-");
    ASSERT_EQ(CacheHolding, cacheCurrentState());
    // Overwrite the file on disk: the cached stream must still serve what was loaded.
    makeFile("b.bin", 0);
    uint8_t buffer[4];
    // The four bytes lie across two pages: byte 16383 ends the first page with 0xFF, and the
    // pattern goes on from 0 in the second.
    ASSERT_EQ(0, cacheSeek(s, 16383, 0));
    ASSERT_EQ(4u, cacheRead(buffer, 1, 4, s));
    const uint8_t want[4] = {0xFF, 0x00, 0x01, 0x02};
    EXPECT_EQ(0, std::memcmp(buffer, want, 4));
    cacheClose(s);
}

TEST_F(CacheTest, SecondOpenIsAnOrdinaryStream) {
    std::string path = makeFile("c.bin", 300);
    InputStream* first = cacheOpen(path.c_str(), "rb-");
    // While the first file is held, this open gets a stream with its own position, and closing it
    // must not end the first one's hold.
    InputStream* second = cacheOpen(path.c_str(), "rb-");
    ASSERT_NE(nullptr, second);
    uint8_t b = 0;
    ASSERT_EQ(0, cacheSeek(second, 7, 0));
    ASSERT_EQ(1u, cacheRead(&b, 1, 1, second));
    EXPECT_EQ(7, b);
    EXPECT_EQ(0, cacheTell(first));
    cacheClose(second);
    EXPECT_EQ(CacheHolding, cacheCurrentState());
    cacheClose(first);
    EXPECT_EQ(CacheIdle, cacheCurrentState());
}

TEST_F(CacheTest, FallsBackToTheDiskWhenItCannotCache) {
    // An empty file asks for 0 pages, which the manager refuses; a big one does not fit.
    startMachine(2, false);
    const struct { uint32_t size; } cases[] = {{0}, {3 * 16384}};
    for (const auto& c : cases) {
        // The second case is 49152 bytes and needs 3 pages where 2 exist. The stream must still
        // work, and the attempt may not keep a page.
        InputStream* s = cacheOpen(makeFile("d.bin", c.size).c_str(), "rb-");
        ASSERT_NE(nullptr, s);
        EXPECT_EQ(CacheIdle, cacheCurrentState());
        EXPECT_EQ(2, emmFreePages());
        uint8_t b[2];
        EXPECT_EQ(c.size > 0 ? 2u : 0u, cacheRead(b, 1, 2, s));
        cacheClose(s);
    }
    startMachine(0, false);
    InputStream* s = cacheOpen(makeFile("e.bin", 10).c_str(), "rb-");
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(CacheNoEms, cacheCurrentState());
    cacheClose(s);
}

TEST_F(CacheTest, MissingFileAndOtherModes) {
    EXPECT_EQ(nullptr, cacheOpen((dir_ + "/missing.dg2").c_str(), "rb-"));
    EXPECT_EQ(CacheIdle, cacheCurrentState());
    // "RB-" is not the caching mode: it goes to the ordinary open, which refuses it.
    std::string path = makeFile("f.bin", 10);
    InputStream* s = cacheOpen(path.c_str(), "RB-");
    // Either result of the open is accepted here; the checks below are that the cache stays idle
    // and no page is taken.
    if (s != nullptr) {
        cacheClose(s);
    }
    EXPECT_EQ(CacheIdle, cacheCurrentState());
    EXPECT_EQ(2048, emmFreePages());
}

TEST_F(CacheTest, FailedLoadFreesTheHandle) {
    // An unreadable file has a status entry with its size, but loading it fails: the handle must
    // not stay behind. Root reads every file, so the open runs as the user nobody then.
    std::string path = makeFile("locked.dg2", 1000);
    chmod(path.c_str(), 0);
    // The other user must be able to search the directory to reach the file's status entry.
    chmod(dir_.c_str(), 0755);
    bool root = geteuid() == 0;
    // Just the effective user changes, so the process can become root again right after the open,
    // before the results are checked.
    ASSERT_TRUE(!root || seteuid(65534) == 0);
    InputStream* s = cacheOpen(path.c_str(), "rb-");
    ASSERT_TRUE(!root || seteuid(0) == 0);
    EXPECT_EQ(nullptr, s);
    EXPECT_EQ(CacheIdle, cacheCurrentState());
    EXPECT_EQ(2048, emmFreePages());
    EXPECT_EQ(0, handlesNamedQvTmp());
}

TEST_F(CacheTest, WildcardCharactersInANameAreNoPattern) {
    // a0.bin would answer the status query of "a?.bin" read as a pattern, with its own size.
    makeFile("a0.bin", 3);
    std::string path = makeFile("a?.bin", 300);
    InputStream* s = cacheOpen(path.c_str(), "rb-");
    ASSERT_NE(nullptr, s);
    uint8_t buffer[300];
    // Had the 3-byte a0.bin supplied the size, the read could not return 300 bytes.
    EXPECT_EQ(300u, cacheRead(buffer, 1, 300, s));
    EXPECT_EQ(43, buffer[299]);  // 299 & 0xFF
    cacheClose(s);
}

TEST_F(CacheTest, StaleHandleIsReleased) {
    // This profile starts with a handle named QV_TMP that the cache did not open in this run, so
    // the release cannot depend on an earlier cacheOpen.
    startMachine(2048, true);
    ASSERT_EQ(1, handlesNamedQvTmp());
    cacheReleaseStale();
    EXPECT_EQ(0, handlesNamedQvTmp());
    // The cache's own handle, held when a run ends, goes the same way.
    InputStream* s = cacheOpen(makeFile("g.bin", 5).c_str(), "rb-");
    ASSERT_EQ(1, handlesNamedQvTmp());
    cacheReleaseStale();
    EXPECT_EQ(0, handlesNamedQvTmp());
    EXPECT_EQ(2048, emmFreePages());
    cacheClose(s);
}

}  // namespace
