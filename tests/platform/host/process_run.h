// Whole runs of build/dgpeek and build/dgpeek-vm as processes, for the host's end-to-end tests:
// standard output on a pipe or on a pseudo-terminal, standard error apart, no display.
#pragma once

#include <string>
#include <vector>

struct ProcessResult {
    int status = -1;  // exit status, or -1 when the process did not exit normally
    std::string out;  // standard output, byte for byte (a terminal's own CR included)
    std::string err;  // standard error
};

struct ProcessSpec {
    std::vector<std::string> argv;  // argv[0] is the binary's path
    std::string dir;                // working directory
    bool terminal = false;          // standard output (and input) on a pseudo-terminal
    std::string input;              // standard input when not on a terminal (then closed)
    std::vector<std::string> env;   // NAME=VALUE added to the environment (DISPLAY is unset)
    bool unprivileged = false;      // as root, run as the user nobody, so that permissions hold
};

ProcessResult runProcess(const ProcessSpec& spec);

// A scratch directory under /tmp, removed with everything in it.
class TempDir {
  public:
    TempDir();  // open to everyone, for unprivileged runs
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

std::string fileBytes(const std::string& path);  // "<missing>" when it cannot be read
void putFile(const std::string& path, const std::string& bytes);
bool pathExists(const std::string& path);
