// The program's entry, its run-wide settings and its one way out.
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

// Runs the whole program on a command line (argv[0] is the program's name). Ends through
// terminateRun, so it returns only where the platform's exit returns (tests).
int dgpeekMain(int argc, char** argv);

// Prints message (Shift_JIS, or nullptr for none) and a line break, restores the screen, releases
// the expanded-memory handle of the input cache and ends the process with status.
[[noreturn]] void terminateRun(const char* message, uint8_t status);

// Puts every module of the program back to its start values, for a fresh run in the same process.
void dgpeekReset();
