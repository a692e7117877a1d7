// The run's shared state and its one way out: the settings fixed at start-up, and terminateRun,
// which every module calls to end the run. The steps that put the display back and release the
// cache's handle belong to modules above this one; the driver hands them over at start-up.
#pragma once

#include <cstdint>

enum DisplayMode : int16_t {
    DisplayNotChosen = -1,
    DisplayNone = 0,       // nothing is shown
    DisplayPacked256 = 1,  // PC-9821 256-colour packed-pixel screen
    DisplayBoard = 2,      // accelerator board
};

enum SaveMode : int16_t {
    SaveOnRequest = 0,    // a picture is written only when the user asks with S
    SaveConvertOnly = 1,  // every picture is written and nothing is shown
};

struct RunSettingsRecord {
    bool keyWait;
    bool beep;
    SaveMode saveMode;
    DisplayMode displayMode;
};

// Set during start-up; afterwards only a save after viewing turns keyWait off and on again.
extern RunSettingsRecord RunSettings;

// Exit statuses: a calling script can tell a normal end from a failure.
enum : uint8_t {
    kExitNormal = 0,  // the batch ran through, or the user ended it with ESC
    kExitFatal = 1,   // a file could not be opened, created or written; no output directory
    kExitUsage = 2,   // the command line was not understood
};

// A step of the way out, taken after the message is printed.
using ShutdownStep = void (*)();
constexpr uint32_t kMaxShutdownSteps = 2;

// Appends a step; terminateRun takes them in the order in which they were added. The driver adds
// the display's shutdown, then the cache's release.
void addShutdownStep(ShutdownStep step);

// Prints message (Shift_JIS, or nullptr for none) and a line break, takes the shutdown steps and
// ends the process with status.
[[noreturn]] void terminateRun(const char* message, uint8_t status);

// The start values again: settings as at start, no shutdown steps.
void runStateReset();
