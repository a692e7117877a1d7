// The I/O floor of a batch conversion: for every *.dg2 file of a directory, in byte-wise name
// order, one read of the whole file and one write of a file of the size its BMP would have.
// No conversion. What a converter costs beyond this is its own work.
//
//   iofloor [--atomic] INDIR OUTDIR
#include <algorithm>
#include <cstdint>

#include "floor_walk.h"

namespace {

using floor_walk::Input;
using floor_walk::kMaxFile;

// The BMP size of a DG2 file with this header: 24 bits for "DC", 8 bits and a palette for "PP".
uint32_t bmpSize(const uint8_t* header, uint32_t length) {
    if (length < 6) {
        return 0;
    }
    uint32_t width = static_cast<uint32_t>(header[2] << 8 | header[3]);
    uint32_t height = static_cast<uint32_t>(header[4] << 8 | header[5]);
    if (header[0] == 'P') {
        return 1078 + ((width + 3) & ~3u) * height;
    }
    return 54 + ((3 * width + 3) & ~3u) * height;
}

// The bytes written are the input's own, as many as the BMP file would have.
const uint8_t* writeAsRead(uint32_t length, uint32_t* size) {
    *size = std::min(bmpSize(Input, length), kMaxFile);
    return Input;
}

}  // namespace

int main(int argc, char** argv) {
    return floor_walk::run(argc, argv, "iofloor", writeAsRead);
}
