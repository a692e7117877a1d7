// Fixtures for whole runs of build/dgpeek: DG2 files built from pixel data and the BMP files such
// pictures must give, and the runs of the two programs that capture the exact bytes they print.
//
// The DG2 and BMP files are written here byte by byte, not with libdg2's encoder: they are the
// oracle the program's output is held against, so they share no code with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support.h"

using testsupport::Bytes;
using testsupport::readPngRgb;
using testsupport::RunResult;
using testsupport::ScratchDir;

// Runs build/dgpeek in dir with args; stdin holds keys typed ahead (end of input: no key).
// unprivileged: as root, the run takes the user nobody, so that file permissions hold.
RunResult runDgpeek(const std::string& dir, const std::vector<std::string>& args,
                    const std::string& keys = "", bool unprivileged = false);

// Runs build/dgpeek-vm in dir: runner options, then "--", then the program's arguments.
RunResult runVm(const std::string& dir, const std::vector<std::string>& vmArgs,
                const std::vector<std::string>& args);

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

// Text the program prints, in Shift_JIS with CR LF, from UTF-8 with "\n".
std::string sjis(const std::string& utf8);

// The banner and its blank line, as every run begins.
std::string bannerLines();
