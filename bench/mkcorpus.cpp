// Writes a deterministic corpus of DG2 files for the benchmarks.
//
//   mkcorpus DIR full     650 files, about 119 MB: 320 x 224 and 512 x 448 direct colour (four of
//                         the 512-wide ones in the split-row layout), 320 x 224 and 640 x 480
//                         palettized
//   mkcorpus DIR tiny     one or two of each kind, for a smoke run
//   mkcorpus DIR small N  N direct-colour files of 32 x 32, for the cost per file of long batches
//
// Pixels are smooth gradients with noise from a fixed-seed generator, so every run of the
// generator writes the same bytes. libdg2 encodes them; a word here and there then gets bit 15
// set, as files carry it. The split-row names are given to pictures encoded in the plain layout:
// random pixels are random pixels whichever way they are read.
#include <dg2/dg2.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Kind {
    const char* prefix;
    bool palettized;
    uint16_t width;
    uint16_t height;
    uint32_t count;
};

uint32_t gSeed = 1;

uint32_t nextRandom() {
    gSeed = gSeed * 1664525u + 1013904223u;
    return gSeed >> 8;
}

// A 15-bit colour word: blue in bits 14-10, green 9-5, red 4-0; bit 15 set now and then, as
// files carry it.
uint16_t colourWord(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t salt) {
    uint32_t noise = nextRandom();
    uint32_t blue = (x * 31 / (w ? w : 1) + (noise & 3)) & 31;
    uint32_t green = (y * 31 / (h ? h : 1) + ((noise >> 2) & 3) + salt) & 31;
    uint32_t red = ((x + y) * 31 / (w + h) + ((noise >> 4) & 7)) & 31;
    uint32_t top = (noise >> 7) % 61 == 0 ? 0x8000 : 0;
    return static_cast<uint16_t>(top | blue << 10 | green << 5 | red);
}

// The 8-bit blue, green, red that the words decode to, and which words carry bit 15.
void decodeWords(const std::vector<uint16_t>& words, std::vector<uint8_t>& bgr) {
    std::vector<uint8_t> stored(2 * words.size());
    for (size_t i = 0; i < words.size(); ++i) {
        stored[2 * i] = static_cast<uint8_t>(words[i] >> 8);
        stored[2 * i + 1] = static_cast<uint8_t>(words[i]);
    }
    bgr.resize(3 * words.size());
    dg2_convert_row(stored.data(), bgr.data(), words.size());
}

// Sets bit 15 of the words at offset that have it in words.
void markBit15(std::vector<uint8_t>& file, size_t offset, const std::vector<uint16_t>& words) {
    for (size_t i = 0; i < words.size(); ++i) {
        if (words[i] & 0x8000) {
            file[offset + 2 * i] |= 0x80;
        }
    }
}

std::vector<uint8_t> makePicture(const Kind& kind, uint32_t index) {
    gSeed = 0x9E3779B9u ^ (index * 2654435761u) ^ kind.width;
    uint32_t salt = index & 7;
    std::vector<uint8_t> out(dg2_encoded_size(kind.width, kind.height, kind.palettized));
    size_t written = 0;
    std::vector<uint8_t> bgr;
    if (kind.palettized) {
        std::vector<uint16_t> palette(256);
        for (uint32_t i = 0; i < 256; ++i) {
            palette[i] = colourWord(i, 255 - i, 256, 256, salt);
        }
        std::vector<uint8_t> indices;
        for (uint32_t y = 0; y < kind.height; ++y) {
            for (uint32_t x = 0; x < kind.width; ++x) {
                uint32_t v = (x * 7 + y * 3 + index) / 5 + (nextRandom() & 15);
                indices.push_back(static_cast<uint8_t>(v));
            }
        }
        decodeWords(palette, bgr);
        uint8_t rgb[768];
        for (uint32_t i = 0; i < 256; ++i) {
            rgb[3 * i] = bgr[3 * i + 2];
            rgb[3 * i + 1] = bgr[3 * i + 1];
            rgb[3 * i + 2] = bgr[3 * i];
        }
        dg2_encode_indexed(indices.data(), kind.width, kind.height, kind.width, rgb, out.data(),
                           out.size(), &written);
        markBit15(out, DG2_HEADER_SIZE, palette);
    } else {
        std::vector<uint16_t> words;
        for (uint32_t y = 0; y < kind.height; ++y) {
            for (uint32_t x = 0; x < kind.width; ++x) {
                words.push_back(colourWord(x, y, kind.width, kind.height, salt));
            }
        }
        decodeWords(words, bgr);
        dg2_encode_rgb(bgr.data(), kind.width, kind.height, 3u * kind.width, DG2_BGR8, nullptr,
                       out.data(), out.size(), &written);
        markBit15(out, DG2_HEADER_SIZE, words);
    }
    if (written != out.size()) {
        std::fprintf(stderr, "mkcorpus: the encoder refused a %u x %u picture\n", kind.width,
                     kind.height);
        std::exit(1);
    }
    return out;
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: mkcorpus DIR full|tiny|small N\n");
        return 2;
    }
    std::string dir = argv[1];
    std::string scale = argv[2];
    std::vector<Kind> kinds;
    uint32_t splitRows = 4;
    if (scale == "full") {
        kinds = {{"dc", false, 320, 224, 160},
                 {"hd", false, 512, 448, 138},
                 {"pp", true, 320, 224, 318},
                 {"vg", true, 640, 480, 34}};
    } else if (scale == "tiny") {
        kinds = {{"dc", false, 320, 224, 2},
                 {"hd", false, 512, 448, 2},
                 {"pp", true, 320, 224, 2},
                 {"vg", true, 640, 480, 1}};
        splitRows = 1;
    } else if (scale == "small" && argc == 4) {
        kinds = {{"sm", false, 32, 32, static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10))}};
        splitRows = 0;
    } else {
        std::fprintf(stderr, "mkcorpus: unknown scale %s\n", scale.c_str());
        return 2;
    }
    static const char* kSplitNames[] = {"b00", "b02", "b10", "b36"};
    uint64_t total = 0;
    uint32_t files = 0;
    for (const Kind& kind : kinds) {
        for (uint32_t i = 0; i < kind.count; ++i) {
            char name[32];
            // The first 512-wide pictures take the names of the split-row layout.
            if (kind.width == 512 && i < splitRows) {
                std::snprintf(name, sizeof name, "%s.dg2", kSplitNames[i]);
            } else {
                std::snprintf(name, sizeof name, "%s%05u.dg2", kind.prefix, i);
            }
            std::vector<uint8_t> bytes = makePicture(kind, files);
            if (!writeFile(dir + "/" + name, bytes)) {
                std::fprintf(stderr, "mkcorpus: cannot write %s/%s\n", dir.c_str(), name);
                return 1;
            }
            total += bytes.size();
            ++files;
        }
    }
    std::printf("%u files, %llu bytes in %s\n", files, static_cast<unsigned long long>(total),
                dir.c_str());
    return 0;
}
