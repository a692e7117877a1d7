// The window's pure parts: the DOS codes of keys and typed text, and the whole scale factor.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdint>

#include "platform/host/window.h"

namespace {

// Tables of inputs and expected results drive windowKeyCode, windowTextCode, windowScaleFor and
// windowPlace directly, and nothing here creates a window. Key presses and typed text are two
// separate routes: a key that also types a character is expected to give -1 as a key press, so
// that one keystroke is not delivered twice. In both routes -1 means nothing to deliver, while 0
// is a real code. The loops use EXPECT_EQ, so a failing row is reported and the rows after it
// still run.
struct KeyCase {
    const char* what;
    int32_t keycode;
    // SDL keeps left and right modifiers as separate bits; the rows use both KMOD_LCTRL and
    // KMOD_RCTRL, so looking at one side alone would fail.
    uint16_t modifiers;
    // Signed, so that -1 stays apart from the code 0.
    int16_t code;
};

// Ctrl with a letter gives the letter's place in the alphabet, with or without Shift: S is the
// 19th, hence 0x13. Adding Alt, or using a digit instead, gives -1.
TEST(WindowKeys, KeyPressesGiveTheirDosCodesAndTheRestNone) {
    static constexpr KeyCase kCases[] = {
        {"ESC", SDLK_ESCAPE, KMOD_NONE, 27},
        {"Shift+ESC", SDLK_ESCAPE, KMOD_LSHIFT, 27},
        {"Enter", SDLK_RETURN, KMOD_NONE, 0x0D},
        {"keypad Enter", SDLK_KP_ENTER, KMOD_NUM, 0x0D},
        {"Backspace", SDLK_BACKSPACE, KMOD_NONE, 0x08},
        {"Tab", SDLK_TAB, KMOD_NONE, 0x09},
        {"Ctrl+A, the code the program takes as a save", SDLK_a, KMOD_LCTRL, 0x01},
        {"Ctrl+Shift+S", SDLK_s, KMOD_RCTRL | KMOD_LSHIFT, 0x13},
        {"Ctrl+Z", SDLK_z, KMOD_LCTRL, 0x1A},
        {"S without Ctrl comes as text", SDLK_s, KMOD_LSHIFT, -1},
        {"space comes as text", SDLK_SPACE, KMOD_NONE, -1},
        {"Ctrl+Alt+S (AltGr on some layouts)", SDLK_s, KMOD_LCTRL | KMOD_RALT, -1},
        {"Ctrl+1", SDLK_1, KMOD_LCTRL, -1},
        // The cursor, function and editing keys: 0, as their escape sequences give on a terminal.
        {"cursor up", SDLK_UP, KMOD_NONE, 0},
        {"cursor left", SDLK_LEFT, KMOD_NONE, 0},
        {"Ctrl+cursor right", SDLK_RIGHT, KMOD_LCTRL, 0},
        {"cursor down", SDLK_DOWN, KMOD_NONE, 0},
        {"F1", SDLK_F1, KMOD_NONE, 0},
        {"F12", SDLK_F12, KMOD_NONE, 0},
        {"Shift+F13", SDLK_F13, KMOD_LSHIFT, 0},
        {"Home", SDLK_HOME, KMOD_NONE, 0},
        {"End", SDLK_END, KMOD_NONE, 0},
        {"Page Up", SDLK_PAGEUP, KMOD_NONE, 0},
        {"Page Down", SDLK_PAGEDOWN, KMOD_NONE, 0},
        {"Insert", SDLK_INSERT, KMOD_NONE, 0},
        {"Delete", SDLK_DELETE, KMOD_NONE, 0},
        // Modifiers alone deliver nothing, nor do keys a terminal gives nothing for.
        {"Shift alone", SDLK_LSHIFT, KMOD_LSHIFT, -1},
        {"Ctrl alone", SDLK_RCTRL, KMOD_RCTRL, -1},
        {"Alt alone", SDLK_LALT, KMOD_LALT, -1},
        {"AltGr alone", SDLK_MODE, KMOD_MODE, -1},
        {"Super alone", SDLK_LGUI, KMOD_LGUI, -1},
        {"Caps Lock", SDLK_CAPSLOCK, KMOD_CAPS, -1},
        {"Num Lock", SDLK_NUMLOCKCLEAR, KMOD_NUM, -1},
        {"Print Screen", SDLK_PRINTSCREEN, KMOD_NONE, -1},
    };
    for (const KeyCase& c : kCases) {
        EXPECT_EQ(windowKeyCode(c.keycode, c.modifiers), c.code) << c.what;
    }
}

TEST(WindowKeys, TypedTextGivesTheAsciiCodeOfOnePrintableCharacter) {
    struct TextCase {
        const char* text;
        int16_t code;
    };
    // Space (32) and "~" (126) are the two ends of the accepted range; 0x7F lies just past it. The
    // length is counted in bytes, so one accented letter is refused just as "ab" is.
    static constexpr TextCase kCases[] = {
        {"S", 83},    {"s", 115},   {" ", 32},        {"~", 126}, {"0", 48},
        {"", -1},     {"ab", -1},   {"\xC3\xA9", -1},  // e with acute accent, two bytes of UTF-8
        {"\x7F", -1}, {"\x1B", -1},
    };
    for (const TextCase& c : kCases) {
        EXPECT_EQ(windowTextCode(c.text), c.code) << "text \"" << c.text << "\"";
    }
}

TEST(WindowScale, LargestWholeFactorThatFitsBothWays) {
    struct ScaleCase {
        int32_t width, height;
        uint16_t factor;
    };
    // The factor is the smaller of width / 640 and height / 480, rounded down: 1920 x 1040 gives 3
    // and 2, so 2. Areas too small for the factor 1, even empty or negative ones, still give 1,
    // never 0.
    static constexpr ScaleCase kCases[] = {
        {640, 480, 1},   {1279, 959, 1},  {1280, 960, 2},  {1280, 959, 1},
        {1600, 1200, 2}, {1920, 1040, 2}, {2560, 1440, 3}, {3840, 2160, 4},
        {1920, 400, 1},  {320, 200, 1},   {0, 0, 1},       {-5, 100, 1},
    };
    for (const ScaleCase& c : kCases) {
        EXPECT_EQ(windowScaleFor(c.width, c.height), c.factor) << c.width << " x " << c.height;
    }
}

// The window's corner on each axis: centred in the usable area where it fits, else at the area's
// start, never off the desktop.
TEST(WindowPlace, CentredWhereItFitsElseAtTheDesktopsCorner) {
    // One axis at a time: the usable area's start and length, then the window's size along it.
    struct PlaceCase {
        int32_t origin, length, size;
        int32_t at;
    };
    // Where the window fits, the result is origin + (length - size) / 2: 100 + (1000 - 640) / 2 =
    // 280. For 24, 376, 480 that sum would give -28, so the origin 24 is expected instead.
    static constexpr PlaceCase kCases[] = {
        {0, 1600, 1280, 160}, {0, 1200, 960, 120}, {0, 640, 640, 0},      {0, 600, 640, 0},
        {0, 400, 480, 0},     {24, 376, 480, 24},  {100, 1000, 640, 280},
    };
    for (const PlaceCase& c : kCases) {
        EXPECT_EQ(windowPlace(c.origin, c.length, c.size), c.at)
            << c.origin << " + " << c.length << " for " << c.size;
    }
}

}  // namespace
