// What the test suites share: scratch directories, whole files, runs of a program as a process
// and PNG pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

using Bytes = std::vector<uint8_t>;

// A fresh directory under /tmp, removed with everything in it when the object goes.
class ScratchDir {
  public:
    explicit ScratchDir(const std::string& tag = "dgpeek-test");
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

// The whole file; empty when it cannot be read. exists tells the two apart.
Bytes readFile(const std::string& path);
bool fileExists(const std::string& path);
void writeFile(const std::string& path, const Bytes& bytes);

// Every regular file in a directory, by full path, sorted; none when it cannot be listed.
std::vector<std::string> listFiles(const std::string& dir);

struct RunResult {
    int status;          // exit status, or -1 when the program did not exit normally
    std::string output;  // standard output, byte for byte
};

// Runs argv[0] (a path) with its arguments in dir; standard input holds input (end of input
// after it), standard output is captured, standard error is inherited.
RunResult runProgram(const std::string& dir, const std::vector<std::string>& argv,
                     const std::string& input = "");

// A PNG file's pixels as 8-bit red, green, blue, top line first; empty when it cannot be read.
Bytes readPngRgb(const std::string& path, uint32_t* width = nullptr, uint32_t* height = nullptr);

}  // namespace testsupport
