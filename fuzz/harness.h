// One fuzz input through every DG2 flow of the program, in-process: the bytes become a.dg2 and
// b00.dg2 (the split-row name) in a scratch directory under /tmp, and whole runs of dgpeekMain
// convert them (-c, with and without the expanded-memory manager) and view them on the virtual
// PC-9821 and on the board with scripted keys that save, skip and end the run with ESC.
//
// Each run must end with status 0, leave no expanded-memory handle behind and write only the BMP
// files it should, into the output directory, at their exact sizes; the BMP files of every run
// must be the same, byte for byte, as those of the plain conversion. A breach prints what broke
// to standard error and aborts, which the fuzzer reports as a finding.
#pragma once

#include <cstddef>
#include <cstdint>

// The program's console output goes to /dev/null unless DGPEEK_FUZZ_VERBOSE is set.
void fuzzInit();

void fuzzRunInput(const uint8_t* data, size_t size);
