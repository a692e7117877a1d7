// The four commands of dg2, each given its parsed options; each returns the exit status.
#pragma once

#include <string>
#include <vector>

namespace dg2app {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

struct InfoOptions {
    bool json = false;
    bool recursive = false;
    std::vector<std::string> files;
};
int runInfo(const InfoOptions& options);

struct ConvertOptions {
    std::string outDir;
    std::string format = "png";  // png or bmp
    std::string view = "true";   // true, pc9821 or board
    bool screen = false;
    bool recursive = false;
    unsigned jobs = 1;
    bool quiet = false;
    bool cut = false;
    int level = 6;
    std::vector<std::string> inputs;
    std::string outputFile;  // the one output of one input file, when named
};
int runConvert(const ConvertOptions& options);

// Makes a run of one input file with an output named like a PNG or BMP file (the last argument,
// or -o) a run that writes that file, in that format. formatGiven: --format was given. Returns
// the usage error, or "".
std::string planOutputFile(ConvertOptions& options, bool formatGiven);

struct EncodeOptions {
    std::string layout = "auto";  // auto, direct or palettized
    bool flatten = false;
    std::string input;
    std::string output;
};
int runEncode(const EncodeOptions& options);

struct ThumbnailOptions {
    unsigned size = 128;
    std::string layout = "auto";  // split, plain, or auto (the file's name decides)
    std::string input;
    std::string output;
};
int runThumbnail(const ThumbnailOptions& options);

}  // namespace dg2app
