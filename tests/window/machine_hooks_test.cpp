// The virtual machine's seams for a host that shows its screen: the probe that machine detection
// asks, and the hook called at a steady stride of the machine's activity.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>

#include "platform/kit.h"
#include "platform/machine/machine.h"
#include "platform/machine/trace.h"
#include "platform/pc98.h"

namespace {

uint32_t probeCalls = 0;
bool probeAnswer = false;
bool probe() {
    ++probeCalls;
    return probeAnswer;
}

TEST(MachineDetectProbe, DecidesWhetherAPc98ShowsItselfAsOne) {
    struct Case {
        MachineKind kind;
        bool withProbe;
        bool answer;
        uint16_t word;
        uint32_t calls;
    };
    static constexpr Case kCases[] = {
        {MachineKind::Pc9821, false, false, kMachinePc98 | kMachineExtendedMode, 0},
        {MachineKind::Pc9821, true, true, kMachinePc98 | kMachineExtendedMode, 1},
        {MachineKind::Pc9821, true, false, 0, 1},
        {MachineKind::Pc98Board, true, true, kMachinePc98, 1},
        {MachineKind::Pc98Board, true, false, 0, 1},
        {MachineKind::Other, true, true, 0, 0},  // a probe makes no PC-98 of another machine
    };
    for (const Case& c : kCases) {
        MachineProfile profile;
        profile.kind = c.kind;
        profile.detectProbe = c.withProbe ? probe : nullptr;
        machineStart(profile);
        probeCalls = 0;
        probeAnswer = c.answer;
        EXPECT_EQ(kitMachineDetect(), c.word)
            << "kind " << static_cast<int>(c.kind) << ", probe " << c.withProbe << c.answer;
        EXPECT_EQ(probeCalls, c.calls);
    }
}

uint32_t hookCalls = 0;
void countHook() {
    ++hookCalls;
}

TEST(MachineActivityHook, CalledOncePerStrideOfMemoryWritesAndClearedByAFreshStart) {
    MachineProfile profile;
    profile.kind = MachineKind::Pc9821;
    machineStart(profile);
    hookCalls = 0;
    traceOnActivity(countHook);
    uint32_t start = traceActivity();
    uint32_t writes = 3 * kActivityHookStride - start % kActivityHookStride - 1;
    for (uint32_t i = 0; i < writes; ++i) {
        pc98PokeByte(0x2000, static_cast<uint16_t>(i), 1);
    }
    EXPECT_EQ(hookCalls, 2u);  // one short of the third stride
    pc98PokeByte(0x2000, 0, 1);
    EXPECT_EQ(hookCalls, 3u);

    // Copies into the packed-pixel window count their bytes in one go: the hook still runs once
    // per stride.
    for (uint8_t command : {0x07, 0x21, 0x06}) {
        pc98Out(0x6A, command);
    }
    hookCalls = 0;
    static uint8_t bytes[0x7000 - 0x123];  // not a whole number of strides
    uint32_t before = traceActivity();
    for (uint16_t i = 0; i < 3; ++i) {
        pc98CopyToMemory(0xA800, 0, bytes, sizeof bytes);
    }
    EXPECT_EQ(hookCalls, (before % kActivityHookStride + 3 * sizeof bytes) / kActivityHookStride);

    uint32_t calls = hookCalls;
    machineStart(profile);
    for (uint32_t i = 0; i < 2 * kActivityHookStride; ++i) {
        pc98PokeByte(0x2000, static_cast<uint16_t>(i), 1);
    }
    EXPECT_EQ(hookCalls, calls) << "the hook outlived machineStart";
}

}  // namespace
