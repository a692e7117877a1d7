/*
 * Makes pictures from a seed, writes the DG2 file of a picture and the BMP file it must give, and
 * starts the two programs. The make functions fill colour words, or a palette and indices; the dg2
 * functions store them high byte first from the top row down, while the bmp functions widen the
 * colours to 8 bits and store the bottom row first. A test passes one picture to both sides, so
 * that the two files describe the same pixels.
 */
#include "fixtures.h"

#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

namespace {

// Advances state in place, modulo 2^32, and drops the low 8 bits, which repeat with short periods
// in a generator of this kind.
uint32_t nextRandom(uint32_t& state) {
    state = state * 1103515245u + 12345u;
    return state >> 8;
}

// 5-bit intensity to 8 bits, rounded down.
uint8_t scale(uint32_t v) {
    // The division truncates: 16 gives 4080 / 31 = 131, and 31 gives exactly 255.
    return static_cast<uint8_t>(v * 255 / 31);
}

// Writes the BMP order, blue first, from a word with blue in bits 10 to 14 and red in bits 0 to 4.
// Bit 15 falls to the masks, so 8000h is as black as 0.
void bgr(uint16_t word, uint8_t* out) {
    out[0] = scale((word >> 10) & 31);
    out[1] = scale((word >> 5) & 31);
    out[2] = scale(word & 31);
}

void put16be(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}

void put32le(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

Bytes dg2Header(const char* magic, uint16_t width, uint16_t height) {
    Bytes b = {static_cast<uint8_t>(magic[0]), static_cast<uint8_t>(magic[1])};
    put16be(b, width);
    put16be(b, height);
    return b;
}

Bytes bmpHeader(uint16_t width, uint16_t height, uint16_t bits, uint32_t rowLength) {
    // With 8 bits, 256 palette entries of four bytes stand between headers and pixels: 14 + 40 +
    // 1,024 = 1,078.
    uint32_t offset = bits == 8 ? 1078 : 54;
    Bytes b = {'B', 'M'};
    put32le(b, offset + rowLength * height);
    put32le(b, 0);
    put32le(b, offset);
    put32le(b, 40);
    put32le(b, width);
    // A positive height tells readers that the bottom row comes first, so the writers below count
    // y down.
    put32le(b, height);
    b.push_back(1);
    b.push_back(0);
    b.push_back(static_cast<uint8_t>(bits));
    b.push_back(0);
    put32le(b, 0);
    put32le(b, rowLength * height);
    for (int i = 0; i < 4; ++i) {
        put32le(b, 0);
    }
    return b;
}

}  // namespace

RunResult runVm(const std::string& dir, const std::vector<std::string>& vmArgs,
                const std::vector<std::string>& args) {
    std::vector<std::string> all = {DGPEEK_VM_BINARY};
    all.insert(all.end(), vmArgs.begin(), vmArgs.end());
    all.push_back("--");
    all.insert(all.end(), args.begin(), args.end());
    return testsupport::runProgram(dir, all);
}

RunResult runDgpeek(const std::string& dir, const std::vector<std::string>& args,
                    const std::string& keys, bool unprivileged) {
    std::vector<std::string> all;
    if (unprivileged && geteuid() == 0) {
        all = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        // The user switched to need not own dir, and then needs write permission for others to
        // create files there.
        chmod(dir.c_str(), 0777);
    }
    all.push_back(DGPEEK_BINARY);
    all.insert(all.end(), args.begin(), args.end());
    return testsupport::runProgram(dir, all, keys);
}

DirectPicture makeDirectPicture(uint16_t width, uint16_t height, uint32_t seed) {
    DirectPicture p{width, height, {}};
    p.words.resize(static_cast<size_t>(width) * height);
    for (uint16_t& w : p.words) {
        w = static_cast<uint16_t>(nextRandom(seed));  // bit 15 set at times: it must be ignored
    }
    return p;
}

Bytes dg2Direct(const DirectPicture& picture) {
    Bytes b = dg2Header("DC", picture.width, picture.height);
    for (uint16_t w : picture.words) {
        put16be(b, w);
    }
    return b;
}

// The magic is that of a direct file, so nothing in the bytes marks the changed order. Column 192
// lands at stored place 0 and column 0 at place 320; the fixed bounds need rows of 512 words.
Bytes dg2SplitRow(const DirectPicture& picture) {
    Bytes b = dg2Header("DC", picture.width, picture.height);
    for (uint32_t y = 0; y < picture.height; ++y) {
        const uint16_t* row = &picture.words[y * picture.width];
        for (uint32_t x = 192; x < 512; ++x) {
            put16be(b, row[x]);
        }
        for (uint32_t x = 0; x < 192; ++x) {
            put16be(b, row[x]);
        }
    }
    return b;
}

Bytes bmpTrueColour(const DirectPicture& picture) {
    // Rounds up to a multiple of four: a width of 5 has 15 bytes of pixels and a row of 16.
    uint32_t rowLength = (3u * picture.width + 3) & ~3u;
    Bytes b = bmpHeader(picture.width, picture.height, 24, rowLength);
    // Testing before the decrement lets the unsigned y reach 0 and stop, and writes nothing for a
    // height of 0.
    for (uint32_t y = picture.height; y-- > 0;) {
        size_t start = b.size();
        for (uint32_t x = 0; x < picture.width; ++x) {
            uint8_t px[3];
            bgr(picture.words[y * picture.width + x], px);
            b.insert(b.end(), px, px + 3);
        }
        b.resize(start + rowLength, 0);
    }
    return b;
}

IndexedPicture makeIndexedPicture(uint16_t width, uint16_t height, uint32_t seed) {
    IndexedPicture p{width, height, {}, {}};
    for (uint16_t& c : p.palette) {
        c = static_cast<uint16_t>(nextRandom(seed));
    }
    p.indices.resize(static_cast<size_t>(width) * height);
    for (uint8_t& i : p.indices) {
        i = static_cast<uint8_t>(nextRandom(seed));
    }
    return p;
}

Bytes dg2Palettized(const IndexedPicture& picture) {
    Bytes b = dg2Header("PP", picture.width, picture.height);
    for (uint16_t c : picture.palette) {
        put16be(b, c);
    }
    b.insert(b.end(), picture.indices.begin(), picture.indices.end());
    return b;
}

Bytes bmpIndexed(const IndexedPicture& picture) {
    uint32_t rowLength = (picture.width + 3u) & ~3u;
    Bytes b = bmpHeader(picture.width, picture.height, 8, rowLength);
    for (uint16_t c : picture.palette) {
        uint8_t px[3];
        bgr(c, px);
        b.insert(b.end(), px, px + 3);
        b.push_back(0);
    }
    for (uint32_t y = picture.height; y-- > 0;) {
        size_t start = b.size();
        const uint8_t* row = picture.indices.data() + y * picture.width;
        b.insert(b.end(), row, row + picture.width);
        b.resize(start + rowLength, 0);
    }
    return b;
}

std::string sjis(const std::string& utf8) {
    iconv_t cd = iconv_open("CP932", "UTF-8");
    std::string in = utf8;
    // A character takes at most two bytes in CP932 and at least one in UTF-8, so this is room
    // enough.
    std::string out(in.size() * 2 + 4, '\0');
    char* src = in.data();
    size_t srcLeft = in.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1)) {
        throw std::runtime_error("not convertible to Shift_JIS: " + utf8);
    }
    iconv_close(cd);
    out.resize(out.size() - dstLeft);
    std::string crlf;
    for (char c : out) {
        // CR goes in after the conversion; the byte scan cannot split a character, as no second
        // byte in CP932 is 0Ah.
        if (c == '\n') {
            crlf += '\r';
        }
        crlf += c;
    }
    return crlf;
}

std::string bannerLines() {
    return sjis("<<< ナナイロカプセル(SS) .DG2 ﾛｰﾀﾞｰ Ver.0.10 by ﾄﾞｯﾄ >>>\n\n");
}
