// The keyboard buffer and the scripted keyboard's idea of a wait.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "machine_test_support.h"
#include "platform/kit.h"
#include "platform/machine/keyboard.h"
#include "platform/pc98.h"

namespace {

constexpr int16_t kNoKeyAfterManyPolls = -2;

// The program's key wait: look for ESC, drain the buffer, (beep,) poll until a key comes. The
// polls are bounded so that a fault shows as a result, not as a hanging test.
int16_t waitLikeTheProgram() {
    int16_t first = kitKeyPoll();
    if (first == kKeyEscape) {
        return first;
    }
    while (kitKeyPoll() != -1) {
    }
    for (int i = 0; i < 1000; ++i) {
        int16_t key = kitKeyPoll();
        if (key != -1) {
            return key;
        }
    }
    return kNoKeyAfterManyPolls;
}

void drawSomething() {
    pc98PokeByte(0xA800, 0, 1);
}

std::vector<uint32_t> seenWaits;
void recordWait(uint32_t wait) {
    seenWaits.push_back(wait);
}

class Keys : public ::testing::Test {
  protected:
    void SetUp() override {
        machineStart(profileOf(MachineKind::Pc9821));
        seenWaits.clear();
        keyboardOnWait(recordWait);
    }
    void showScreen() {
        for (uint8_t command : {0x01, 0x07, 0x21, 0x69, 0x06}) {
            pc98Out(0x6A, command);
        }
        kitGraphicsDisplayOn();
    }
    // The keys stay the caller's while the machine runs.
    void script(const std::vector<uint8_t>& keys) {
        scriptKeys = keys;
        keyboardScript(scriptKeys.data(), static_cast<uint32_t>(scriptKeys.size()));
    }
    std::vector<uint8_t> scriptKeys;
};

TEST_F(Keys, ScriptedKeysArriveAtWaitsThenEsc) {
    showScreen();
    script({'S', 'x'});
    for (uint8_t key : {'a', 'b', 'c'}) {
        keyboardType(key);
    }
    EXPECT_EQ(waitLikeTheProgram(), 'S');  // typeahead drained, the script's key not eaten
    drawSomething();
    EXPECT_EQ(waitLikeTheProgram(), 'x');
    drawSomething();
    EXPECT_EQ(waitLikeTheProgram(), kKeyEscape);
    EXPECT_EQ(seenWaits, (std::vector<uint32_t>{1, 2, 3}));
}

TEST_F(Keys, WaitWithoutPicturesInBetween) {
    showScreen();
    script({'1', '2'});
    EXPECT_EQ(waitLikeTheProgram(), '1');
    EXPECT_EQ(waitLikeTheProgram(), '2');
    EXPECT_EQ(keyboardWaits(), 2);
}

TEST_F(Keys, ConvertingRunNeverWaits) {
    script({});
    keyboardType('q');
    EXPECT_EQ(kitKeyPoll(), 'q');  // typed ahead: consumed by the first file's poll
    for (int file = 0; file < 50; ++file) {
        EXPECT_EQ(kitKeyPoll(), -1) << "file " << file;
    }
    EXPECT_EQ(keyboardWaits(), 0);
    EXPECT_TRUE(seenWaits.empty());
}

TEST_F(Keys, ViewingWithoutKeyWaitPollsOncePerPicture) {
    showScreen();
    script({'z'});
    for (int picture = 0; picture < 20; ++picture) {
        drawSomething();
        EXPECT_EQ(kitKeyPoll(), -1) << "picture " << picture;
    }
    EXPECT_EQ(keyboardWaits(), 0);
}

TEST_F(Keys, EndlessPollingWithoutAScreenEndsWithEsc) {
    script({});
    int16_t key = -1;
    uint32_t polls = 0;
    while (key == -1 && polls < 200000) {
        key = kitKeyPoll();
        ++polls;
    }
    EXPECT_EQ(key, kKeyEscape);
    EXPECT_EQ(keyboardWaits(), 1);
}

TEST_F(Keys, UnscriptedKeyboardOnlyEmptiesItsBuffer) {
    showScreen();
    keyboardType(0x01);
    EXPECT_EQ(kitKeyPoll(), 0x01);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(kitKeyPoll(), -1);
    }
    EXPECT_TRUE(seenWaits.empty());
}

TEST_F(Keys, TraceShowsTheWaitAndTheKey) {
    showScreen();
    script({'S'});
    TraceCapture trace;
    EXPECT_EQ(waitLikeTheProgram(), 'S');
    std::vector<std::string> expected = {"wait 1", "key 53"};
    EXPECT_EQ(trace.lines(), expected);
}

}  // namespace
