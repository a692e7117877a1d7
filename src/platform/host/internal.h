// What the host modules share among themselves. Not for the program, the tools or the tests.
#pragma once

#include <cstddef>
#include <cstdint>

// names.cpp: conversions through iconv (CP932 <-> UTF-8). Each returns false when the input does
// not convert completely or the result does not fit outSize.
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

// keys.cpp. keysStart sets the terminal up when standard input is one and no key source is set.
// keysRestoreTerminal is async-signal-safe.
void keysStart();
void keysSetUpTerminal();
void keysRestoreTerminal();
void keysReset();

// process.cpp: installs the SIGINT, SIGTERM and SIGHUP handlers once.
void processInstallSignals();
