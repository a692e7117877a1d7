// The library against dgpeek -c and against the reference decoder of these tests: for every
// sample, every fuzz seed and regression, and a table of generated files of every layout and the
// widths where rows and buffers change, dg2_to_bmp gives the BMP file that dgpeek writes, byte for
// byte, and the decoders give its pixels, which are those the reference reads from the file;
// where dgpeek writes nothing, the library refuses the file too.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <dg2/dg2.h>
#include "dg2_files.h"
#include "reference.h"

using namespace testsupport;

namespace {

struct Case {
    std::string label;
    std::string name;  // the file's name: it decides the split-row layout
    Bytes bytes;
};

// The BMP file dgpeek -c writes for the file, or nothing when it writes none.
std::optional<Bytes> dgpeekBmp(const Case& c) {
    ScratchDir dir("dg2-oracle");
    dir.mkdir("out");
    dir.write(c.name, c.bytes);
    RunResult run = runProgram(dir.path(), {DGPEEK_BINARY, "-c", c.name, "out"});
    EXPECT_EQ(run.status, 0) << c.label;
    std::vector<std::string> written = listFiles(dir / "out");
    if (written.empty()) {
        return std::nullopt;
    }
    EXPECT_EQ(written.size(), 1u) << c.label;
    return readFile(written[0]);
}

void expectRowsUntouched(const Bytes& out, size_t stride, size_t rowBytes, uint32_t height,
                         const std::string& label) {
    for (uint32_t r = 0; r < height; ++r) {
        for (size_t i = rowBytes; i < stride && r * stride + i < out.size(); ++i) {
            ASSERT_EQ(out[r * stride + i], 0xA5) << label << ": row " << r << " past its end";
        }
    }
}

// decode_rgb in all three pixel formats, and decode_indexed, against the BMP's pixels.
void expectDecodesMatch(const Case& c, const dg2_info& info, const Bmp& bmp) {
    ASSERT_TRUE(bmp.valid) << c.label;
    ASSERT_EQ(bmp.width, info.width);
    ASSERT_EQ(bmp.height, info.height);
    bool palettized = info.layout == DG2_LAYOUT_PALETTIZED;
    for (dg2_pixel_format format : {DG2_RGB8, DG2_RGBA8, DG2_BGR8}) {
        size_t channels = format == DG2_RGBA8 ? 4 : 3;
        size_t rowBytes = channels * info.width;
        size_t stride = rowBytes + 5;  // a stride of the caller's, with bytes that must stay
        size_t need =
            info.height == 0 || info.width == 0 ? 0 : (info.height - 1) * stride + rowBytes;
        Bytes out(need, 0xA5);
        ASSERT_EQ(dg2_decode_rgb(c.bytes.data(), c.bytes.size(), c.name.c_str(), format, out.data(),
                                 stride, out.size()),
                  DG2_OK)
            << c.label;
        expectRowsUntouched(out, stride, rowBytes, info.height, c.label);
        for (uint32_t r = 0; r < info.height; ++r) {
            for (uint32_t x = 0; x < info.width; ++x) {
                const uint8_t* bgr =
                    palettized ? &bmp.palette[4 * bmp.rows[r][x]] : &bmp.rows[r][3 * x];
                const uint8_t* got = &out[r * stride + channels * x];
                uint8_t want[4] = {bgr[2], bgr[1], bgr[0], 255};
                if (format == DG2_BGR8) {
                    want[0] = bgr[0];
                    want[2] = bgr[2];
                }
                ASSERT_EQ(Bytes(got, got + channels), Bytes(want, want + channels))
                    << c.label << ": format " << format << ", pixel " << x << " of row " << r;
            }
        }
    }
    Bytes indices(size_t{info.width} * info.height + 1, 0xA5);
    uint8_t palette[768];
    dg2_status indexed = dg2_decode_indexed(c.bytes.data(), c.bytes.size(), indices.data(),
                                            info.width, indices.size(), palette);
    if (!palettized) {
        EXPECT_EQ(indexed, DG2_ELAYOUT) << c.label;
        return;
    }
    ASSERT_EQ(indexed, DG2_OK) << c.label;
    EXPECT_EQ(indices.back(), 0xA5) << c.label << ": written past the last row";
    for (uint32_t r = 0; r < info.height; ++r) {
        ASSERT_EQ(Bytes(indices.begin() + r * info.width, indices.begin() + (r + 1) * info.width),
                  bmp.rows[r])
            << c.label << ": row " << r;
    }
    for (int i = 0; i < 256; ++i) {
        const uint8_t* bgr0 = &bmp.palette[4 * i];
        ASSERT_EQ(Bytes(palette + 3 * i, palette + 3 * i + 3), (Bytes{bgr0[2], bgr0[1], bgr0[0]}))
            << c.label << ": palette entry " << i;
    }
}

// The RGB pixels against the reference's reading of the file.
void expectAsReference(const Case& c, const dg2_info& info, const ReferencePicture& reference) {
    ASSERT_EQ(reference.width, info.width);
    ASSERT_EQ(reference.height, info.height);
    Bytes rgb(reference.rgb.size());
    ASSERT_EQ(dg2_decode_rgb(c.bytes.data(), c.bytes.size(), c.name.c_str(), DG2_RGB8, rgb.data(),
                             3 * size_t{info.width}, rgb.size()),
              DG2_OK);
    ASSERT_TRUE(rgb == reference.rgb) << "the pixels differ from the reference decoder's";
}

void expectSameAsDgpeek(const Case& c) {
    SCOPED_TRACE(c.label);
    std::optional<Bytes> bmp = dgpeekBmp(c);
    ReferencePicture reference = referenceDecode(c.bytes, c.name);
    EXPECT_EQ(reference.shown, bmp.has_value()) << "dgpeek and the reference disagree";
    dg2_info info;
    dg2_status inspected = dg2_inspect(c.bytes.data(), c.bytes.size(), c.name.c_str(), &info);
    EXPECT_EQ(info.size, c.bytes.size());
    size_t written = 1;
    if (!bmp) {
        // dgpeek writes nothing for a file without a header, of an unknown magic, or whose BMP
        // would pass 2^31 - 1 bytes.
        dg2_status status =
            dg2_to_bmp(c.bytes.data(), c.bytes.size(), c.name.c_str(), nullptr, 0, &written);
        EXPECT_TRUE(status == DG2_ESHORT || status == DG2_EMAGIC || status == DG2_ETOOLARGE)
            << dg2_strerror(status);
        EXPECT_EQ(written, 0u);
        if (status == DG2_ETOOLARGE) {
            EXPECT_EQ(inspected, DG2_OK);
            EXPECT_FALSE(info.bmp_fits);
        } else {
            EXPECT_EQ(inspected, status);
            EXPECT_EQ(info.layout, DG2_LAYOUT_UNKNOWN);
        }
        return;
    }
    ASSERT_EQ(inspected, DG2_OK);
    EXPECT_TRUE(info.bmp_fits);
    EXPECT_EQ(info.bmp_size, bmp->size());
    EXPECT_EQ(info.full_size, info.layout == DG2_LAYOUT_PALETTIZED
                                  ? 518 + uint64_t{info.width} * info.height
                                  : 6 + 2 * uint64_t{info.width} * info.height);
    EXPECT_EQ(info.missing, info.full_size > c.bytes.size() ? info.full_size - c.bytes.size() : 0);
    Bytes out(bmp->size() + 16, 0xA5);
    ASSERT_EQ(dg2_to_bmp(c.bytes.data(), c.bytes.size(), c.name.c_str(), out.data(), out.size(),
                         &written),
              DG2_OK);
    ASSERT_EQ(written, bmp->size());
    EXPECT_EQ(out[written], 0xA5) << "written past the BMP's end";
    out.resize(written);
    ASSERT_EQ(out, *bmp) << "the BMP differs from dgpeek's";
    EXPECT_EQ(dg2_to_bmp(c.bytes.data(), c.bytes.size(), c.name.c_str(), out.data(), out.size() - 1,
                         &written),
              DG2_EBUFSIZE);
    expectDecodesMatch(c, info, parseBmp(*bmp));
    expectAsReference(c, info, reference);
}

// Every file of a directory of DG2 files, under a plain name and under a split-row name.
std::vector<Case> corpus(const std::string& dir, bool alsoSplitName) {
    std::vector<Case> cases;
    for (const std::string& path : listFiles(dir)) {
        std::string base = path.substr(path.rfind('/') + 1);
        if (base.size() > 3 && base.substr(base.size() - 3) == ".md") {
            continue;
        }
        cases.push_back({path, "a.dg2", readFile(path)});
        if (alsoSplitName) {
            cases.push_back({path + " as b00.dg2", "b00.dg2", readFile(path)});
        }
    }
    return cases;
}

TEST(Dg2Oracle, SamplesAsDgpeekConvertsThem) {
    std::vector<Case> samples;
    for (const std::string& path : listFiles(SAMPLES_DIR)) {
        if (path.size() > 4 && path.substr(path.size() - 4) == ".dg2") {
            samples.push_back({path, path.substr(path.rfind('/') + 1), readFile(path)});
        }
    }
    ASSERT_GE(samples.size(), 4u);
    for (const Case& c : samples) {
        expectSameAsDgpeek(c);
    }
}

TEST(Dg2Oracle, FuzzCorpusAsDgpeekConvertsIt) {
    std::vector<Case> cases = corpus(FUZZ_DIR "/seeds", true);
    std::vector<Case> found = corpus(FUZZ_DIR "/regressions", true);
    cases.insert(cases.end(), found.begin(), found.end());
    ASSERT_GE(cases.size(), 12u);
    for (const Case& c : cases) {
        expectSameAsDgpeek(c);
    }
}

// Every layout at the widths where something changes: empty rows, one pixel, around the 512 of
// the split layout, the 640 of the screen, and beyond; full files and files cut at each place a
// file can end.
TEST(Dg2Oracle, GeneratedLayoutsWidthsAndCutsAsDgpeekConvertsThem) {
    const uint32_t widths[] = {0, 1, 511, 512, 513, 640, 641, 704};
    const char* const splitNames[] = {"b00.dg2", "B02.DG2", "b10.Dg2", "B36.dg2"};
    uint32_t seed = 1;
    int splitName = 0;
    for (Kind kind : {Kind::Direct, Kind::Split, Kind::Palettized}) {
        for (uint32_t width : widths) {
            const uint32_t height = 3;
            std::string name =
                kind == Kind::Split ? splitNames[splitName++ % 4] : std::string("pic.dg2");
            uint64_t full = fullSize(kind, width, height);
            uint64_t dataStart = kind == Kind::Palettized ? 518 : 6;
            uint64_t rowBytes = kind == Kind::Palettized ? width : 2 * uint64_t{width};
            std::vector<uint64_t> cuts = {
                full, 3, 6, dataStart + rowBytes / 2, dataStart + rowBytes, full - 1};
            if (kind == Kind::Palettized) {
                cuts.push_back(6 + 101);  // inside the palette block
            }
            for (uint64_t cut : cuts) {
                if (cut > full) {
                    continue;
                }
                Case c;
                c.label = name + " " + std::to_string(width) + " x " + std::to_string(height) +
                          " cut to " + std::to_string(cut) + " of " + std::to_string(full);
                c.name = name;
                c.bytes = makeDg2(kind, width, height, seed++, cut);
                expectSameAsDgpeek(c);
            }
        }
    }
}

// Names that look like split-row names and are not: a dot inside the name, a longer name.
TEST(Dg2Oracle, OnlyTheFourNamesSelectTheSplitLayout) {
    uint32_t seed = 900;
    for (const char* name : {"b00.x.dg2", "b001.dg2", "B0.DG2", "b36.dg2", "B10.DG2"}) {
        expectSameAsDgpeek({name, name, makeDg2(Kind::Direct, 512, 2, seed++)});
    }
}

TEST(Dg2Oracle, UnknownMagicsAndRefusedSizesAsDgpeek) {
    Bytes tooLarge = {'D', 'C', 0xFF, 0xFF, 0xFF, 0xFF};  // a BMP of 12.9 GB
    Bytes justOver = {'P', 'P', 0x80, 0x04, 0xFF, 0xFF};  // 32,772 x 65,535: 2,147,714,098 bytes
    Bytes fits = {'D', 'C', 0x00, 0x01, 0xFF, 0xFF};
    for (const Case& c :
         {Case{"XY magic", "a.dg2", {'X', 'Y', 0, 1, 0, 1, 7, 7}},
          Case{"lower-case dc", "a.dg2", {'d', 'c', 0, 1, 0, 1, 7, 7}},
          Case{"DC 65535 x 65535", "a.dg2", tooLarge}, Case{"PP 32772 x 65535", "a.dg2", justOver},
          Case{"DC 1 x 65535, no pixels", "a.dg2", fits}}) {
        expectSameAsDgpeek(c);
    }
}

}  // namespace
