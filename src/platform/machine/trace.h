// The platform trace: one line per event that the program causes on the virtual machine, in the
// order they happen. Nothing is formatted while the trace is off.
//
// Lines (hex in upper case, no suffix):
//   out PORT VALUE / in PORT VALUE        a byte port access, e.g. "out 6A 07", "in 9A0 01"
//   int 18 AH=.. AL=.. BH=..             a display BIOS call with its input registers; a query
//                                        adds its answer, "-> AL=.. BH=.."
//   ems ...                              an expanded-memory call of the kit and its outcome
//   kit ...                              a kit operation; a run of random draws is one line
//                                        "kit random N" (N draws, decimal)
//   key XX                               a key taken out of the keyboard buffer
//   wait N                               the scripted keyboard saw the program start waiting
//   ignored ...                          something a device does not model, left without effect
//   ems handles NAME ...                 at exit: the handles still allocated ("-" = unnamed)
#pragma once

#include <cstdint>
#include <cstdio>

// Starts writing the trace to file (not closed here); nullptr turns it off.
void traceStart(FILE* file);

// Writes what is pending and turns the trace off. The file stays open.
void traceStop();

bool traceOn();

// One event: a printf-style line without its line break.
void traceEvent(const char* format, ...) __attribute__((format(printf, 1, 2)));

// One random draw; consecutive draws are counted into one line.
void traceRandomDraw();

// How many events and memory writes the program has caused since the machine started, whether
// the trace is on or not. The scripted keyboard compares it between polls to tell a program that
// waits from one that works.
uint32_t traceActivity();
void traceNoteActivity();
// As many memory writes as count, at once.
void traceNoteActivities(uint32_t count);

// Called after every kActivityHookStride-th event or memory write (nullptr: nothing is called), so
// that a host can show the screen at a steady rate while the program draws. traceReset clears it.
constexpr uint32_t kActivityHookStride = 4096;
void traceOnActivity(void (*hook)());

void traceReset();
