// The expanded-memory manager through the kit's wrappers, the random numbers, and the trace.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "machine_test_support.h"
#include "platform/dos.h"
#include "platform/ems.h"
#include "platform/kit.h"
#include "platform/pc98.h"

namespace {

// Drives expanded memory, the random generator and the trace through the kit's calls, on a machine
// that each test sets up from a profile. machineStart comes before those calls, since it decides
// the pages, a stale handle and the generator's state they work on. A TraceCapture made after it
// gathers the lines of the calls that follow, which also carry the status behind a plain zero or
// false.
constexpr char kQvTmp[kEmsNameSize] = {'Q', 'V', '_', 'T', 'M', 'P', 0, 0};

TEST(Ems, NamesAreUniqueAndFollowTheHandle) {
    machineStart(profileOf(MachineKind::Other));
    ASSERT_TRUE(emsExist());
    uint16_t first = emsAllocate(1);
    uint16_t second = emsAllocate(2);
    ASSERT_NE(first, 0);
    ASSERT_NE(second, 0);
    ASSERT_NE(first, second);
    EXPECT_TRUE(emsSetName(first, kQvTmp));
    EXPECT_FALSE(emsSetName(second, kQvTmp));  // already borne by the first
    EXPECT_TRUE(emsSetName(first, kQvTmp));    // renaming a handle to its own name is fine
    EXPECT_EQ(emsSearchName(kQvTmp), first);
    EXPECT_TRUE(emsFree(first));
    EXPECT_EQ(emsSearchName(kQvTmp), 0);  // the name went with the handle
    EXPECT_TRUE(emsSetName(second, kQvTmp));
    EXPECT_EQ(emsSearchName(kQvTmp), second);
    EXPECT_FALSE(emsFree(first));  // freed already
}

TEST(Ems, AllocationsThatCannotBeMetAreRefused) {
    MachineProfile profile = profileOf(MachineKind::Other);
    // Three pages in all make the limits exact: 4 is one too many, 3 takes everything, and after
    // that even 1 fails.
    profile.emsPages = 3;
    machineStart(profile);
    TraceCapture trace;
    EXPECT_EQ(emsAllocate(0), 0);
    EXPECT_EQ(emsAllocate(4), 0);
    uint16_t handle = emsAllocate(3);
    EXPECT_NE(handle, 0);
    EXPECT_EQ(emsAllocate(1), 0);
    std::vector<std::string> lines = trace.lines();
    // The caller gets handle 0 for each refusal; the trace tells them apart, 89 for zero pages and
    // 88 for too many, whether beyond the whole (4 of 3) or beyond what is left (1 of 0).
    std::vector<std::string> expected = {"ems allocate 0 -> status 89",
                                         "ems allocate 4 -> status 88", "ems allocate 3 -> 1",
                                         "ems allocate 1 -> status 88"};
    EXPECT_EQ(lines, expected);
}

TEST(Ems, MovesStayInsideTheHandlesPages) {
    machineStart(profileOf(MachineKind::Other));
    uint16_t handle = emsAllocate(2);
    const char text[] = "page crossing";
    // Offset 16380 leaves 4 bytes in the first page, so of these 14 bytes, terminator included, 4
    // end that page and 10 begin the next.
    EXPECT_TRUE(emsMoveToHandle(handle, 16384 - 4, text, sizeof text));
    char back[sizeof text] = {};
    EXPECT_TRUE(emsMoveFromHandle(back, handle, 16384 - 4, sizeof back));
    EXPECT_STREQ(back, text);
    // Two pages end at 32768; 3 bytes from 32766 would reach one byte past that.
    EXPECT_FALSE(emsMoveFromHandle(back, handle, 2 * 16384 - 2, 3));
    EXPECT_FALSE(emsMoveToHandle(handle + 1, 0, text, 1));
}

// A file of length bytes whose byte i is i * 7 + 1, in the test's temporary directory.
std::string writeFile(const char* name, uint32_t length) {
    std::string path = ::testing::TempDir() + name;
    FILE* file = std::fopen(path.c_str(), "wb");
    for (uint32_t i = 0; i < length; ++i) {
        std::fputc(static_cast<int>((i * 7 + 1) & 0xFF), file);
    }
    std::fclose(file);
    return path;
}

TEST(Ems, FileLoadFillsTheHandleOrSaysWhyNot) {
    machineStart(profileOf(MachineKind::Other));
    constexpr uint32_t kLength = 2 * 16384 + 100;  // three pages, the last one part-filled
    std::string path = writeFile("ems_load.bin", kLength);
    uint16_t three = emsAllocate(3);
    uint16_t two = emsAllocate(2);
    TraceCapture trace;

    DosStream* file = dosOpen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(emsLoadFile(three, file, kLength));
    std::vector<uint8_t> back(kLength);
    ASSERT_TRUE(emsMoveFromHandle(back.data(), three, 0, kLength));
    // Both ends, and both sides of each page border, where a wrongly placed page would show.
    for (uint32_t i : {0u, 1u, 16383u, 16384u, 32767u, 32768u, kLength - 1}) {
        EXPECT_EQ(back[i], static_cast<uint8_t>(i * 7 + 1)) << "byte " << i;
    }

    // More than the handle holds: refused before anything is read.
    EXPECT_EQ(dosSeek(file, 0, 0), 0);
    EXPECT_FALSE(emsLoadFile(two, file, kLength));
    EXPECT_EQ(dosTell(file), 0);
    // A file that ends early.
    EXPECT_EQ(dosSeek(file, 16384, 0), 0);
    // From 16384 only 32868 - 16384 = 16484 bytes are left, the count the trace gives for the
    // short read.
    EXPECT_FALSE(emsLoadFile(three, file, kLength));
    EXPECT_FALSE(emsLoadFile(two + 1, file, 1));
    dosClose(file);

    std::vector<std::string> lines = trace.lines();
    std::vector<std::string> expected = {
        "ems load 1 length 32868 -> ok",        "ems move from 1 offset 0 length 32868 -> ok",
        "ems load 2 length 32868 -> status 93", "ems load 1 length 32868 -> read 16484",
        "ems load 3 length 1 -> status 83",
    };
    EXPECT_EQ(lines, expected);
}

TEST(Ems, ProfileWithoutManagerOrWithAStaleHandle) {
    MachineProfile profile = profileOf(MachineKind::Pc9821);
    profile.emsPages = 0;
    machineStart(profile);
    EXPECT_FALSE(emsExist());
    // An interrupt vector is four bytes, offset then segment, so 0x67 * 4 + 2 = 0x19E holds the
    // segment of vector 67h, the expanded memory interrupt; zero there means that no manager is
    // installed.
    EXPECT_EQ(pc98PeekWord(0x0000, 0x67 * 4 + 2), 0);
    EXPECT_EQ(emsAllocate(1), 0);

    profile.emsPages = 10;
    profile.staleHandle = true;
    machineStart(profile);
    EXPECT_TRUE(emsExist());
    uint16_t stale = emsSearchName(kQvTmp);
    ASSERT_NE(stale, 0);
    EXPECT_EQ(emsAllocate(10), 0);  // the stale handle holds a page
    EXPECT_TRUE(emsFree(stale));
    EXPECT_NE(emsAllocate(10), 0);
}

TEST(Ems, TraceShowsCallsAndTheHandlesLeftAtExit) {
    MachineProfile profile = profileOf(MachineKind::Other);
    profile.staleHandle = true;
    machineStart(profile);
    TraceCapture trace;
    uint16_t stale = emsSearchName(kQvTmp);
    emsFree(stale);
    // The freed number 1 is handed out again, so in the trace it stands first for the stale handle
    // and then for this one.
    uint16_t handle = emsAllocate(1);
    emsSetName(handle, kQvTmp);
    uint8_t byte = 0x42;
    emsMoveToHandle(handle, 5, &byte, 1);
    emsMoveFromHandle(&byte, handle, 5, 1);
    // Left without a name, so that the closing list shows a dash for it beside the named handle.
    emsAllocate(1);
    machineTraceHandles();
    std::vector<std::string> expected = {
        "ems search QV_TMP -> 1",
        "ems free 1 -> ok",
        "ems allocate 1 -> 1",
        "ems name 1 QV_TMP -> ok",
        "ems move to 1 offset 5 length 1 -> ok",
        "ems move from 1 offset 5 length 1 -> ok",
        "ems allocate 1 -> 2",
        "ems handles QV_TMP -",
    };
    EXPECT_EQ(trace.lines(), expected);
}

TEST(Kit, RandomWordsFollowTheGenerator) {
    machineStart(profileOf(MachineKind::Pc9821));
    // Each word is bits 16 to 30 of the state after a step s * 22695477 + 1, starting from 1: the
    // first state is 22695478, and shifted right by 16 that is 346.
    const uint16_t first[6] = {346, 130, 10982, 1090, 11656, 7117};
    for (uint16_t expected : first) {
        EXPECT_EQ(kitRandom(), expected);
    }
    // The state runs on for the whole run: the 1000th word, against the recurrence done here in
    // 64-bit arithmetic.
    uint64_t s = 1;
    for (int i = 0; i < 1000; ++i) {
        s = (s * 22695477u + 1u) & 0xFFFFFFFFu;
    }
    // Six words were taken above, so 993 more are skipped and the call after the loop gives the
    // 1000th.
    for (int i = 6; i < 999; ++i) {
        kitRandom();
    }
    EXPECT_EQ(kitRandom(), static_cast<uint16_t>((s >> 16) & 0x7FFF));
    // A new machine starts over.
    machineStart(profileOf(MachineKind::Pc9821));
    EXPECT_EQ(kitRandom(), 346);
}

TEST(Kit, TraceLinesOfADisplayStart) {
    machineStart(profileOf(MachineKind::Pc9821));
    TraceCapture trace;
    kitMachineDetect();
    kitTextExtensionBegin();
    pc98Out(0x9A0, 0x0A);
    pc98In(0x9A0);
    kitExtendedModeQuery();
    kitTextDisplayOff();
    // The trace shows the word split for the interrupt: the low byte 0C in AL, the high byte 31 in
    // BH.
    kitExtendedModeSet(0x310C);
    kitRandom();
    kitRandom();
    kitGraphicsDisplayOn();
    // A routine's own line comes before those of the interrupts it makes, and the two random draws
    // in a row stand as one line with their count.
    std::vector<std::string> expected = {
        "kit machineDetect -> 0024",
        "kit textExtensionBegin -> -1",
        "out 9A0 0A",
        "in 9A0 00",
        "kit extendedModeQuery",
        "int 18 AH=31 AL=00 BH=00 -> AL=08 BH=11",
        "kit textDisplayOff",
        "int 18 AH=0D AL=00 BH=00",
        "kit extendedModeSet 310C",
        "int 18 AH=30 AL=0C BH=31",
        "int 18 AH=0D AL=00 BH=00",
        "kit random 2",
        "kit graphicsDisplayOn",
        "int 18 AH=40 AL=00 BH=00",
    };
    EXPECT_EQ(trace.lines(), expected);
}

}  // namespace
