// The one way a host program starts the program, shared by dgpeek and dgpeek-vm so that names,
// the console and the run's end can never differ between them.
#pragma once

struct HostProgram {
    int (*main)(int argc, char** argv);  // the program's entry
    const char* usage;                   // its usage text, Shift_JIS, for --help
    const char* version;                 // what --version prints, e.g. "dgpeek 1.0.0"
};

// Runs the program on the host's command line argv[0..argc), argv[0] its name:
// - "--help" or "--version" as the first argument: prints the usage text (in UTF-8) and the
//   host's own notes, or the version, on standard output; returns 0. Nothing else runs.
// - Otherwise the first arguments that the program looks at (option, pattern, output directory)
//   take the program's form by the name rule for typed paths; an argument whose form is longer
//   than any program path is handed over as a text the program refuses, with a line on standard
//   error. The host starts (hostStart), a line on standard error notes arguments after the
//   output directory, the pattern is watched for the note that it matches nothing, and the
//   program runs. Its exit goes through dosExit; the status is returned where that returns.
int hostLaunch(int argc, char** argv, const HostProgram& program);
