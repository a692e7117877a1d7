// The program's entry: the command line, the run-wide settings, the output directory and the
// batch, ended through terminateRun (run/state.h).
#pragma once

// Runs the whole program on a command line (argv[0] is the program's name). Ends through
// terminateRun, so it returns only where the platform's exit returns (tests).
int dgpeekMain(int argc, char** argv);

// Puts every module of the program back to its start values, for a fresh run in the same process.
void dgpeekReset();
