// What the test suites share: scratch directories, whole files, programs run as processes, PNG
// pixels, and the virtual machine's trace captured in-process.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace testsupport {

using Bytes = std::vector<uint8_t>;

// A parameterised case's name for CTest, made of its words: runs of other characters become one
// "_" ("a:\\b.dg2" -> "a_b_dg2"), and the row's index follows, so that names stay unique and
// the same from build to build.
std::string caseName(const std::string& words, size_t index);

// A fresh directory under /tmp, removed with everything in it when the object goes.
class ScratchDir {
  public:
    // everyone: open to every user, for runs of a program as another user.
    explicit ScratchDir(const std::string& tag = "dgpeek-test", bool everyone = false);
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    void write(const std::string& name, const Bytes& bytes) const;
    void mkdir(const std::string& name) const;
    bool exists(const std::string& name) const;
    Bytes read(const std::string& name) const;

  private:
    std::string path_;
};

// The whole file; empty when it cannot be read (fileExists tells the two apart).
Bytes readFile(const std::string& path);
bool fileExists(const std::string& path);
void writeFile(const std::string& path, const Bytes& bytes);
// The same for text: the whole file as a string (empty when it cannot be read), and a string
// written as a whole file.
std::string readFileText(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);

// Every regular file in a directory, by full path, sorted; none when it cannot be listed.
std::vector<std::string> listFiles(const std::string& dir);

// What a started program's standard streams are: a descriptor of the caller's (duplicated), or
// one of these.
enum : int {
    kStreamDevNull = -1,  // /dev/null
    kStreamClosed = -2,   // closed in the child
    kStreamInherit = -3,  // the caller's own
};

struct SpawnRequest {
    std::vector<std::string> argv;  // argv[0] is looked up in PATH unless it holds a "/"
    std::string dir;                // the working directory; empty for the caller's
    int in = kStreamDevNull;
    int out = kStreamDevNull;
    int err = kStreamInherit;
    const std::vector<std::string>* env = nullptr;  // the whole environment; null: the caller's
    std::vector<std::string> addEnv;                // NAME=VALUE put into that environment
    std::vector<std::string> unsetEnv;              // names taken out of it
    bool defaultSignals = false;  // every signal back to its default action in the child
    bool newSession = false;      // the child leads a session of its own (no controlling terminal)
    std::string terminal;         // a pseudo-terminal's name: the session's controlling terminal,
                                  // and standard input and output (implies newSession)
    bool unprivileged = false;    // as root, run as the user nobody, so that permissions hold
};

// Starts the program: the one way the tests start processes. -1 when it cannot be started.
pid_t spawnProgram(const SpawnRequest& launch);

// The exit status, or -1 when the process ended otherwise, or when it was still running after
// timeout (it is then killed).
int waitExit(pid_t pid, std::chrono::milliseconds timeout = std::chrono::minutes(5));

struct RunResult {
    int status;          // exit status, or -1 when the program did not exit normally
    std::string output;  // standard output, byte for byte
    std::string errors;  // standard error, where it was captured
};

// Runs argv[0] with its arguments in dir to its end through runProcess (process.h); standard
// input holds input (end of input after it), standard output is captured, and standard error
// too with captureErrors (else it is passed on to the caller's).
RunResult runProgram(const std::string& dir, const std::vector<std::string>& argv,
                     const std::string& input = "", bool captureErrors = false);

// A PNG file's pixels as 8-bit red, green, blue, top line first; empty when it cannot be read.
Bytes readPngRgb(const std::string& path, uint32_t* width = nullptr, uint32_t* height = nullptr);

// The virtual machine's trace from construction on, of what runs in this process; text() and
// lines() stop it and give what was written.
class TraceCapture {
  public:
    TraceCapture();
    ~TraceCapture();
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;
    std::string text();
    std::vector<std::string> lines();

  private:
    FILE* file_;
    bool stopped_ = false;
    std::string text_;
};

}  // namespace testsupport
