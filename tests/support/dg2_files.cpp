/*
 * Makes DG2 images from a seed and reads BMP files back into rows. Equal arguments give equal
 * bytes, because palette words and pixels all come from one generator whose state runs on through
 * the file. Numbers go out high byte first for DG2 but are read low byte first for BMP.
 */
#include "dg2_files.h"

namespace {

uint32_t nextRandom(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    // The low bits of such a generator repeat soonest, so they are dropped.
    return state >> 8;
}

void put16be(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}

uint32_t get32le(const Bytes& b, size_t at) {
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 |
           uint32_t{b[at + 3]} << 24;
}

}  // namespace

uint64_t fullSize(Kind kind, uint32_t width, uint32_t height) {
    uint64_t pixels = uint64_t{width} * height;
    // A 4 x 2 image takes 518 + 8 = 526 bytes palettized, otherwise 6 + 16 = 22.
    return kind == Kind::Palettized ? 518 + pixels : 6 + 2 * pixels;
}

Bytes makeDg2(Kind kind, uint32_t width, uint32_t height, uint32_t seed, uint64_t cut) {
    Bytes b;
    b.push_back(kind == Kind::Palettized ? 'P' : 'D');
    b.push_back(kind == Kind::Palettized ? 'P' : 'C');
    put16be(b, width);
    put16be(b, height);
    if (kind == Kind::Palettized) {
        for (int i = 0; i < 256; ++i) {
            put16be(b, nextRandom(seed) & 0xFFFF);
        }
        for (uint64_t i = 0; i < uint64_t{width} * height; ++i) {
            b.push_back(static_cast<uint8_t>(nextRandom(seed)));
        }
    } else {
        // The split layout is only a way of reading these bytes: random words are random words.
        for (uint64_t i = 0; i < uint64_t{width} * height; ++i) {
            put16be(b, nextRandom(seed) & 0xFFFF);
        }
    }
    // A cut at or past the full size leaves the file whole.
    if (cut < b.size()) {
        b.resize(cut);
    }
    return b;
}

Bmp parseBmp(const Bytes& file) {
    Bmp bmp;
    if (file.size() < 54 || file[0] != 'B' || file[1] != 'M') {
        return bmp;
    }
    uint32_t offset = get32le(file, 10);
    bmp.width = get32le(file, 18);
    bmp.height = get32le(file, 22);
    bmp.bits = file[28];
    size_t pixelBytes = bmp.bits == 8 ? bmp.width : 3 * size_t{bmp.width};
    // Rows are padded to 4 bytes: 5 pixels at 24 bits take 15, stored as 16.
    size_t rowLength = (pixelBytes + 3) & ~size_t{3};
    // On a size mismatch the header fields stay filled in, but valid is not set.
    if (file.size() != offset + rowLength * bmp.height) {
        return bmp;
    }
    if (bmp.bits == 8) {
        bmp.palette.assign(file.begin() + 54, file.begin() + 54 + 1024);
    }
    bmp.rows.resize(bmp.height);
    for (uint32_t i = 0; i < bmp.height; ++i) {
        auto start = file.begin() + offset + i * rowLength;
        // The file's first row is the bottom line, so it goes last, without its padding.
        bmp.rows[bmp.height - 1 - i].assign(start, start + pixelBytes);
    }
    bmp.valid = true;
    return bmp;
}
