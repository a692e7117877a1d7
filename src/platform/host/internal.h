// What the host modules share among themselves. Not for the program, the tools or the tests.
#pragma once

#include <cstddef>
#include <cstdint>

// codepage.cpp: conversions between code page 932 and UTF-8 (through iconv on POSIX). Each
// returns false when the input does not convert completely or the result does not fit outSize.
bool namesUtf8ToSjis(const char* in, size_t length, char* out, size_t outSize, size_t* outLength);
bool namesSjisToUtf8(const char* in, size_t length, char* out, size_t outSize, size_t* outLength);
void namesReset();

// find.cpp
void findReset();

// streams.cpp: closes every open stream (unwritten data is written out first).
void streamsReset();

// console.cpp: consoleFinish writes out the pending block and a held lead byte.
void consoleFinish();
void consoleReset();

// console_out.cpp: the console's destination (standard output on POSIX; the page in the browser).
// consoleOut writes all of data or drops what cannot be written; consoleOutIsTerminal says
// whether text there is read by a person (UTF-8) rather than by a program (raw Shift_JIS).
void consoleOut(const char* data, size_t length);
bool consoleOutIsTerminal();

// keys.cpp. keysStart sets the terminal up when standard input is one and no key source is set.
// keysRestoreTerminal is async-signal-safe.
void keysStart();
void keysSetUpTerminal();
void keysRestoreTerminal();
void keysReset();

// The count of the host's file, directory and console calls. The key poll sleeps only between
// empty polls with nothing else in between: a program that waits for a key does not spin a core,
// and one that only looks for ESC between files loses no time.
extern uint32_t hostActivity;
inline void hostNoteActivity() {
    ++hostActivity;
}

// process.cpp: installs the handlers of the signals that end a run (host.h) once.
void processInstallSignals();
