// The host's control of the DOS services behind platform/dos.h: start and shutdown of a run, and
// the switches that the tools and the tests use. Included by main.cpp, the tools and the tests,
// never by the program.
#pragma once

#include <cstdint>
#include <cstdio>

// What dosExit throws in place of ending the process once hostSetExitThrows(true) is in force.
struct HostExit {
    uint8_t status;
};

// Begins a run: installs the SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE handlers (each restores
// the terminal, runs the shutdown hooks, then takes the signal's default action; a signal that was
// ignored at start stays ignored) and, when standard input is a terminal and no key source is set,
// puts it into non-canonical mode without echo. Standard input, output or error found closed is
// opened on /dev/null first, so that no file of the run takes its number.
void hostStart();

// Ends a run without ending the process: writes out the console's pending output, restores the
// terminal, runs the shutdown hooks and puts the signal handlers back. Safe to call more than once.
void hostShutdown();

// Puts every host module back to its start values: closes all searches and all streams, writes out
// pending console output, restores the terminal and the signal handlers, forgets the shutdown
// hooks (without running them), the key source and the switches below. For tests, which run many
// runs in one process.
void hostReset();

// When on, dosExit does all that it does before ending the process (console written out, terminal
// restored, hooks run) and then throws HostExit{status}. Off at start.
void hostSetExitThrows(bool throws);

// When set, dosDirectConsoleInput returns what poll returns, without reading standard input and
// without sleeping. nullptr goes back to standard input. None at start.
void hostSetKeySource(int16_t (*poll)());

// When on, console output takes the redirected form (raw Shift_JIS in 512-byte blocks) even on a
// terminal. When off (the start value), the form follows isatty(1). Pending output is written out
// first.
void hostSetConsoleRaw(bool raw);

// Writes out the console's pending block now. A lead byte waiting for its second byte stays
// waiting.
void hostConsoleFlush();

// Registers a shutdown hook, run at dosExit, hostShutdown and the signals above, each hook once,
// the latest registered first. Returns false when all kHostExitHooks slots are taken.
constexpr uint32_t kHostExitHooks = 8;
bool hostAtExit(void (*hook)());

// Puts the host's own command line in place of main's arguments, in UTF-8: on Windows the wide
// command line (main's own arguments are in the ANSI code page, which loses what it lacks);
// elsewhere main's arguments stay. Called first thing in main.
void hostCommandLine(int* argc, char*** argv);

// When set, hook runs after each stream opened for writing is closed with all of its data written
// (dosClose returning 0): the viewer says so in its title. None at start.
void hostSetWrittenHook(void (*hook)());

// Where the walk behind a find record stands: the place (from 1) of the entry that find first or
// find next gave last, among the entries its directory matched, and their count. False for a
// record with no walk (none begun, ended, or a name without wildcards).
struct DosFindRecord;
bool hostSearchPlace(const DosFindRecord* record, uint32_t* place, uint32_t* count);

// One line for people on standard error: "dgpeek: " and the text (printf-style).
void hostNotice(const char* format, ...) __attribute__((format(printf, 1, 2)));

// fopen for the tools' own files (snapshots, traces), the path in UTF-8 as hostCommandLine gives
// it: on Windows through the wide API, elsewhere fopen itself.
FILE* hostOpenFile(const char* path, const char* mode);
