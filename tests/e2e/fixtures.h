// Fixtures for whole runs of build/dgpeek: a scratch directory, DG2 files built from pixel data,
// the BMP files such pictures must give (built here, independently of the program), and a runner
// that captures the exact bytes the program prints.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

struct RunResult {
    int status;          // exit status, or -1 when the program did not exit normally
    std::string output;  // standard output, byte for byte
};

// Runs build/dgpeek in dir with args; stdin holds keys typed ahead (end of input: no key).
// unprivileged: as root, the run takes the user nobody, so that file permissions hold.
RunResult runDgpeek(const std::string& dir, const std::vector<std::string>& args,
                    const std::string& keys = "", bool unprivileged = false);

// Runs build/dgpeek-vm in dir: runner options, then "--", then the program's arguments.
RunResult runVm(const std::string& dir, const std::vector<std::string>& vmArgs,
                const std::vector<std::string>& args);

class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    void write(const std::string& name, const Bytes& bytes) const;
    void mkdir(const std::string& name) const;
    bool exists(const std::string& name) const;
    Bytes read(const std::string& name) const;

  private:
    std::string path_;
};

// A direct-colour picture: width x height colour words, top row first.
struct DirectPicture {
    uint16_t width, height;
    std::vector<uint16_t> words;
};
DirectPicture makeDirectPicture(uint16_t width, uint16_t height, uint32_t seed);
Bytes dg2Direct(const DirectPicture& picture);
Bytes dg2SplitRow(const DirectPicture& picture);  // width must be 512
Bytes bmpTrueColour(const DirectPicture& picture);

struct IndexedPicture {
    uint16_t width, height;
    uint16_t palette[256];
    std::vector<uint8_t> indices;
};
IndexedPicture makeIndexedPicture(uint16_t width, uint16_t height, uint32_t seed);
Bytes dg2Palettized(const IndexedPicture& picture);
Bytes bmpIndexed(const IndexedPicture& picture);

// A PNG file's pixels as 8-bit red, green, blue, top line first; empty when it cannot be read.
Bytes readPngRgb(const std::string& path);

// Text the program prints, in Shift_JIS with CR LF, from UTF-8 with "\n".
std::string sjis(const std::string& utf8);

// The banner and its blank line, as every run begins.
std::string bannerLines();
