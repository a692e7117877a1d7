// Whole runs of a program as a process with its standard output on a pipe or on a
// pseudo-terminal, standard error apart, no display: for the runs that need a terminal or
// another user (runProgram in support.h covers the rest).
#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct ProcessResult {
    int status = -1;  // exit status, or -1 when the process did not exit normally
    std::string out;  // standard output, byte for byte (a terminal's own CR included)
    std::string err;  // standard error
};

struct ProcessRequest {
    std::vector<std::string> argv;  // argv[0] is the binary's path
    std::string dir;                // working directory
    bool terminal = false;          // standard output (and input) on a pseudo-terminal
    std::string input;              // standard input when not on a terminal: a file that holds
                                    // all of it when the program starts
    std::vector<std::string> env;   // NAME=VALUE added to the environment (DISPLAY is unset)
    bool unprivileged = false;      // as root, run as the user nobody, so that permissions hold
    bool keepDisplay = false;       // DISPLAY and WAYLAND_DISPLAY left as they are
    int timeoutSeconds = 30;        // killed when still running after this
};

ProcessResult runProcess(const ProcessRequest& launch);

}  // namespace testsupport
