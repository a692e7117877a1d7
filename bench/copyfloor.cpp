// The copy floor of a batch conversion: the I/O floor plus the row copies that dgpeek's conversion
// makes, and nothing else. For every *.dg2 file of a directory, in byte-wise name order: one read
// of the whole file, then for each row one copy out of the read bytes into a row buffer and one
// copy of a BMP row into a whole-file output buffer at the row's place (direct-colour rows land
// bottom up, palettized rows are read bottom first, as dgpeek goes), then one write of the file.
// No conversion and no calls between the copies: what dgpeek costs beyond this is its conversion
// and the layers it calls through.
//
//   copyfloor [--atomic] INDIR OUTDIR
#include <cstdint>

#include "floor_walk.h"
#include "platform/copy.h"

namespace {

using floor_walk::Input;
using floor_walk::kMaxFile;

constexpr uint32_t kMaxRow = 64u << 10;
uint8_t gOutput[kMaxFile];
uint8_t gWords[kMaxRow];  // the row as read: colour words or indices
uint8_t gRow[kMaxRow];    // the BMP row of a direct-colour picture, never converted here

// The row copies of a file of length bytes; the BMP bytes are left in gOutput. Nothing is written
// for a file shorter than its header says.
const uint8_t* copyRows(uint32_t length, uint32_t* size) {
    *size = 0;
    if (length < 6) {
        return gOutput;
    }
    bool palettized = Input[0] == 'P';
    uint32_t width = static_cast<uint32_t>(Input[2] << 8 | Input[3]);
    uint32_t height = static_cast<uint32_t>(Input[4] << 8 | Input[5]);
    uint32_t in = palettized ? width : 2 * width;
    uint32_t out = palettized ? (width + 3) & ~3u : (3 * width + 3) & ~3u;
    uint32_t data = palettized ? 6 + 512 : 6;
    uint32_t header = palettized ? 1078 : 54;
    uint64_t bytes = header + static_cast<uint64_t>(out) * height;
    if (in > kMaxRow || out > kMaxRow || bytes > kMaxFile ||
        data + static_cast<uint64_t>(in) * height > length) {
        return gOutput;
    }
    for (uint32_t k = 0; k < height; ++k) {
        uint32_t source = palettized ? height - 1 - k : k;
        uint32_t target = palettized ? k : height - 1 - k;
        copyBytes(gWords, Input + data + static_cast<uint64_t>(in) * source, in);
        copyBytes(gOutput + header + static_cast<uint64_t>(out) * target,
                  palettized ? gWords : gRow, out);
    }
    *size = static_cast<uint32_t>(bytes);
    return gOutput;
}

}  // namespace

int main(int argc, char** argv) {
    return floor_walk::run(argc, argv, "copyfloor", copyRows);
}
